// The GUI-thread dispatcher on Qt's event loop: a worker's Synchronize posts an event to the GUI
// thread and waits until the event loop has run its call (or the dispatcher refuses: the
// application terminating, Qt closing down, or the dispatcher going).
#pragma once

#include "platform/QueuedDispatcher.h"

#include <QPointer>

class QObject;

namespace velin::qt {

// Construct it on the GUI thread (the thread of the QCoreApplication) and install it with
// SetGuiDispatcher or TGuiDispatcherScope. When Qt's application is about to quit, the library's
// application is marked terminating, which releases the waiting workers.
class TQtDispatcher : public TQueuedGuiDispatcher {
public:
    TQtDispatcher();
    ~TQtDispatcher() override;

    // Runs Qt's pending events and the calls queued at this moment.
    int ProcessMessages() override;

protected:
    void Queued() override;
    bool Refuses() const override;

private:
    QPointer<QObject> fReceiver; // lives on the GUI thread; the posted calls are its events
};

} // namespace velin::qt
