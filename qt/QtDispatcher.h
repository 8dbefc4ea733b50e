// The GUI-thread dispatcher on Qt's event loop: a worker's Synchronize posts an event to the GUI
// thread and waits until the event loop has run its call (or the dispatcher refuses: the
// application terminating, Qt closing down, or the dispatcher going).
#pragma once

#include "platform/Threads.h"

#include <QPointer>

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class QObject;

namespace velin::qt {

// Construct it on the GUI thread (the thread of the QCoreApplication) and install it with
// SetGuiDispatcher or TGuiDispatcherScope. When Qt's application is about to quit, the library's
// application is marked terminating, which releases the waiting workers.
class TQtDispatcher : public TGuiDispatcher {
public:
    TQtDispatcher();
    ~TQtDispatcher() override;
    TQtDispatcher(const TQtDispatcher&) = delete;
    TQtDispatcher& operator=(const TQtDispatcher&) = delete;

    bool IsGuiThread() const noexcept override;
    bool Synchronize(const std::function<void()>& Call) override;
    // Runs Qt's pending events and the calls queued at this moment.
    int ProcessMessages() override;
    void WaitForWork(uint32_t TimeoutMs) override;
    void Wake() override;
    void CancelPending() override;
    int PendingCount() const;

private:
    struct TPendingCall {
        const std::function<void()>* Call;
        bool Done = false;
        bool Ran = false;
        std::exception_ptr Error;
    };
    // GUI thread: runs the calls queued now, in order.
    int RunQueued();

    const std::thread::id fGuiThread;
    QPointer<QObject> fReceiver; // lives on the GUI thread; the posted calls are its events
    mutable std::mutex fMutex;
    std::condition_variable fCallDone;
    std::condition_variable fWorkArrived;
    // Guarded by fMutex:
    std::deque<TPendingCall*> fQueue;
    bool fWakePending = false;
    bool fClosed = false;
};

} // namespace velin::qt
