// TQtDispatcher.
#include "qt/QtDispatcher.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

#include <chrono>

namespace velin::qt {

TQtDispatcher::TQtDispatcher() : fGuiThread(std::this_thread::get_id()) {
    auto* receiver = new QObject(QCoreApplication::instance());
    fReceiver = receiver;
    if (QCoreApplication::instance() != nullptr)
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, receiver,
                         [] { Application().Terminate(); });
}

TQtDispatcher::~TQtDispatcher() {
    {
        std::lock_guard lock(fMutex);
        fClosed = true;
    }
    CancelPending();
    Retire();
    delete fReceiver.data();
}

bool TQtDispatcher::IsGuiThread() const noexcept {
    return std::this_thread::get_id() == fGuiThread;
}

bool TQtDispatcher::Synchronize(const std::function<void()>& Call) {
    if (IsGuiThread()) {
        Call();
        return true;
    }
    TPendingCall pending;
    pending.Call = &Call;
    {
        std::unique_lock lock(fMutex);
        if (fClosed || Application().Terminated() || QCoreApplication::closingDown()) return false;
        fQueue.push_back(&pending);
        fWorkArrived.notify_all();
        // Posting is thread-safe; the receiver cannot go while a call waits under fMutex's watch:
        // the destructor cancels (under the lock) before it deletes the receiver.
        if (QObject* receiver = fReceiver.data())
            QMetaObject::invokeMethod(
                receiver, [this] { RunQueued(); }, Qt::QueuedConnection);
        fCallDone.wait(lock, [&] { return pending.Done; });
    }
    if (pending.Error) std::rethrow_exception(pending.Error);
    return pending.Ran;
}

int TQtDispatcher::RunQueued() {
    std::deque<TPendingCall*> batch;
    {
        std::lock_guard lock(fMutex);
        batch.swap(fQueue);
    }
    for (TPendingCall* pending : batch) {
        std::exception_ptr error;
        try {
            (*pending->Call)();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(fMutex);
            pending->Error = error;
            pending->Ran = true;
            pending->Done = true; // from here on the worker may return and free *pending
        }
        fCallDone.notify_all();
    }
    return int(batch.size());
}

int TQtDispatcher::ProcessMessages() {
    if (!IsGuiThread()) return 0;
    QCoreApplication::processEvents();
    return RunQueued();
}

int TQtDispatcher::PendingCount() const {
    std::lock_guard lock(fMutex);
    return int(fQueue.size());
}

void TQtDispatcher::WaitForWork(uint32_t TimeoutMs) {
    std::unique_lock lock(fMutex);
    fWorkArrived.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                          [this] { return !fQueue.empty() || fWakePending; });
    fWakePending = false;
}

void TQtDispatcher::Wake() {
    {
        std::lock_guard lock(fMutex);
        fWakePending = true;
    }
    fWorkArrived.notify_all();
}

void TQtDispatcher::CancelPending() {
    {
        std::lock_guard lock(fMutex);
        for (TPendingCall* pending : fQueue) pending->Done = true;
        fQueue.clear();
    }
    fCallDone.notify_all();
}

} // namespace velin::qt
