// TQueuedGuiDispatcher.
#include "platform/QueuedDispatcher.h"

#include <chrono>

namespace velin {

TQueuedGuiDispatcher::TQueuedGuiDispatcher() : fGuiThread(std::this_thread::get_id()) {}

void TQueuedGuiDispatcher::Close() noexcept {
    {
        std::lock_guard lock(fMutex);
        fClosed = true;
    }
    CancelPending();
    // Uninstalls only if still current (a scope that installed another one keeps it), and waits
    // for the workers released above, and any other still inside a call, to leave.
    Retire();
}

bool TQueuedGuiDispatcher::IsGuiThread() const noexcept {
    return std::this_thread::get_id() == fGuiThread;
}

bool TQueuedGuiDispatcher::Synchronize(const std::function<void()>& Call) {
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
        if (fClosed || Application().Terminated() || Refuses()) return false;
        fQueue.push_back(&pending);
        fWorkArrived.notify_all();
        Queued();
        fCallDone.wait(lock, [&] { return pending.Done; });
    }
    if (pending.Error) std::rethrow_exception(pending.Error);
    return pending.Ran;
}

int TQueuedGuiDispatcher::RunQueued() {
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

int TQueuedGuiDispatcher::PendingCount() const {
    std::lock_guard lock(fMutex);
    return int(fQueue.size());
}

void TQueuedGuiDispatcher::WaitForWork(uint32_t TimeoutMs) {
    std::unique_lock lock(fMutex);
    fWorkArrived.wait_for(lock, std::chrono::milliseconds(TimeoutMs),
                          [this] { return !fQueue.empty() || fWakePending; });
    fWakePending = false;
}

void TQueuedGuiDispatcher::Wake() {
    {
        std::lock_guard lock(fMutex);
        fWakePending = true;
    }
    fWorkArrived.notify_all();
}

void TQueuedGuiDispatcher::CancelPending() {
    {
        std::lock_guard lock(fMutex);
        for (TPendingCall* pending : fQueue) pending->Done = true;
        fQueue.clear();
    }
    fCallDone.notify_all();
}

} // namespace velin
