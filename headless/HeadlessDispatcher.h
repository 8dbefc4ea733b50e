// The headless GUI-thread dispatcher: calls synchronised from workers wait in a queue until the GUI
// thread pumps it, so tests step background work without sleeping.
#pragma once

#include "platform/Threads.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace velin::headless {

// The thread that constructs the dispatcher is its GUI thread. Install it with
// TGuiDispatcherScope (or SetGuiDispatcher); destroying it releases every waiting worker (their
// Synchronize returns false), uninstalls it if it is still current, and waits until the workers
// that reached it through the library (TThread::Synchronize, a thread's end) have left it. A worker
// let go may still run afterwards: it finds no dispatcher. Calls made on the object directly rather
// than through the library must have ended before it is destroyed.
class THeadlessDispatcher : public TGuiDispatcher {
public:
    THeadlessDispatcher();
    ~THeadlessDispatcher() override;
    THeadlessDispatcher(const THeadlessDispatcher&) = delete;
    THeadlessDispatcher& operator=(const THeadlessDispatcher&) = delete;

    bool IsGuiThread() const noexcept override;
    // From a worker: queues Call and blocks until a pump has run it or the queue is cancelled.
    // Refused (false at once) while Application().Terminated().
    bool Synchronize(const std::function<void()>& Call) override;
    int ProcessMessages() override { return Pump(); }
    void WaitForWork(uint32_t TimeoutMs) override;
    void Wake() override;
    void CancelPending() override;

    // GUI thread: runs the calls queued at this moment, in order (calls queued meanwhile wait for
    // the next pump), and returns how many ran. Raises EThread on another thread.
    int Pump();
    int PendingCount() const;

    // Test helper: pumps until Done() holds, waiting up to WaitMs for work between pumps, at most
    // MaxIterations times. Returns whether Done() held.
    bool PumpUntil(const std::function<bool()>& Done, int MaxIterations = 1000, uint32_t WaitMs = 10);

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

} // namespace velin::headless
