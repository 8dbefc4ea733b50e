// A GUI-thread dispatcher whose synchronised calls wait in a queue until the GUI thread runs them:
// the common part of the back ends' dispatchers, which differ only in how the GUI thread learns of
// a queued call and when it runs the queue.
#pragma once

#include "platform/Threads.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace velin {

// The thread that constructs the dispatcher is its GUI thread. A derived class's destructor calls
// Close() first: it releases every waiting worker (their Synchronize returns false), uninstalls the
// dispatcher if it is still current, and waits until the workers that reached it through the
// library (TThread::Synchronize, a thread's end) have left it.
class TQueuedGuiDispatcher : public TGuiDispatcher {
public:
    TQueuedGuiDispatcher();
    TQueuedGuiDispatcher(const TQueuedGuiDispatcher&) = delete;
    TQueuedGuiDispatcher& operator=(const TQueuedGuiDispatcher&) = delete;

    bool IsGuiThread() const noexcept override;
    // From a worker: queues Call and blocks until the GUI thread has run it or the queue is
    // cancelled. Refused (false at once) while Application().Terminated() or Refuses().
    bool Synchronize(const std::function<void()>& Call) override;
    void WaitForWork(uint32_t TimeoutMs) override;
    void Wake() override;
    void CancelPending() override;
    int PendingCount() const;

protected:
    // GUI thread: runs the calls queued at this moment, in order (calls queued meanwhile wait for
    // the next run), and returns how many ran.
    int RunQueued();
    // Refuses everything from now on, releases the waiting workers and retires the dispatcher.
    void Close() noexcept;
    // Called under the queue's lock after a call was queued, to tell the GUI thread.
    virtual void Queued() {}
    // Extra reasons of the back end to refuse a call, asked under the queue's lock.
    virtual bool Refuses() const { return false; }

private:
    // Lives on the waiting worker's stack until Done is set.
    struct TPendingCall {
        const std::function<void()>* Call;
        bool Done = false;
        bool Ran = false;
        std::exception_ptr Error;
    };

    const std::thread::id fGuiThread;
    mutable std::mutex fMutex;
    std::condition_variable fCallDone;    // workers wait for their call
    std::condition_variable fWorkArrived; // the GUI thread waits in WaitForWork
    // Guarded by fMutex:
    std::deque<TPendingCall*> fQueue;
    bool fWakePending = false;
    bool fClosed = false; // being destroyed: refuse everything
};

} // namespace velin
