// TQtDispatcher.
#include "qt/QtDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

namespace velin::qt {

TQtDispatcher::TQtDispatcher() {
    auto* receiver = new QObject(QCoreApplication::instance());
    fReceiver = receiver;
    if (QCoreApplication::instance() != nullptr)
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, receiver,
                         [] { Application().Terminate(); });
}

TQtDispatcher::~TQtDispatcher() {
    Close();
    delete fReceiver.data();
}

void TQtDispatcher::Queued() {
    // Posting is thread-safe; the receiver cannot go while a call waits under the queue's lock: the
    // destructor cancels (under the lock) before it deletes the receiver.
    if (QObject* receiver = fReceiver.data())
        QMetaObject::invokeMethod(
            receiver, [this] { RunQueued(); }, Qt::QueuedConnection);
}

bool TQtDispatcher::Refuses() const {
    return QCoreApplication::closingDown();
}

int TQtDispatcher::ProcessMessages() {
    if (!IsGuiThread()) return 0;
    QCoreApplication::processEvents();
    return RunQueued();
}

} // namespace velin::qt
