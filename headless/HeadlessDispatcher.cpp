// THeadlessDispatcher.
#include "headless/HeadlessDispatcher.h"

#include <chrono>

namespace velin::headless {

THeadlessDispatcher::THeadlessDispatcher() : fGuiThread(std::this_thread::get_id()) {}

THeadlessDispatcher::~THeadlessDispatcher() {
    {
        std::lock_guard lock(fMutex);
        fClosed = true;
    }
    CancelPending();
    // Uninstalls only if still current (a scope that installed another one keeps it), and waits
    // for the workers released above, and any other still inside a call, to leave.
    Retire();
}

bool THeadlessDispatcher::IsGuiThread() const noexcept {
    return std::this_thread::get_id() == fGuiThread;
}

bool THeadlessDispatcher::Synchronize(const std::function<void()>& Call) {
    if (IsGuiThread()) {
        Call();
        return true;
    }
    TPendingCall pending;
    pending.Call = &Call;
    {
        std::unique_lock lock(fMutex);
        // Checked under the lock that CancelPending takes, so a call is either refused here or
        // queued before the cancellation and released by it.
        if (fClosed || Application().Terminated()) return false;
        fQueue.push_back(&pending);
        fWorkArrived.notify_all();
        fCallDone.wait(lock, [&] { return pending.Done; });
    }
    if (pending.Error) std::rethrow_exception(pending.Error);
    return pending.Ran;
}

int THeadlessDispatcher::Pump() {
    if (!IsGuiThread()) throw EThread(u"The headless dispatcher is pumped on its GUI thread only");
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

int THeadlessDispatcher::PendingCount() const {
    std::lock_guard lock(fMutex);
    return int(fQueue.size());
}

void THeadlessDispatcher::WaitForWork(uint32_t TimeoutMs) {
    std::unique_lock lock(fMutex);
    fWorkArrived.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                          [this] { return !fQueue.empty() || fWakePending; });
    fWakePending = false;
}

void THeadlessDispatcher::Wake() {
    {
        std::lock_guard lock(fMutex);
        fWakePending = true;
    }
    fWorkArrived.notify_all();
}

void THeadlessDispatcher::CancelPending() {
    {
        std::lock_guard lock(fMutex);
        for (TPendingCall* pending : fQueue) pending->Done = true;
        fQueue.clear();
    }
    fCallDone.notify_all();
}

bool THeadlessDispatcher::PumpUntil(const std::function<bool()>& Done, int MaxIterations, uint32_t WaitMs) {
    for (int i = 0; i < MaxIterations; ++i) {
        if (Done()) return true;
        Pump();
        if (Done()) return true;
        WaitForWork(WaitMs);
    }
    return Done();
}

} // namespace velin::headless
