// TveFormatThread, the heartbeat of background formatting: each signal of its event makes the GUI
// thread handle the editor's VEUpdateBkg message once.
#pragma once

#include "platform/Messages.h"
#include "platform/Threads.h"

#include <memory>

namespace velin {

class TComponent;

// Lays out one chunk of the pending paragraphs; sent with both parameters 0.
inline constexpr uint32_t VEUpdateBkg = WM_USER + 1;

// One per editor in background mode, created running with TThread::Create<TveFormatThread>(Memo).
// The worker only waits on FormatEvent, tests Terminated and makes a synchronised call; the call
// runs on the GUI thread and sends VEUpdateBkg to the editor when the editor is still attached and
// its window exists (a component that is not a windowed control has none). Several signals before
// the worker wakes give one message, since the event resets itself when the wait returns.
//
// All members but Execute belong to the GUI thread. The editor signals FormatEvent and lets the
// thread go with PutToEnd, after which it must not touch the object again.
class TveFormatThread : public TThread {
public:
    explicit TveFormatThread(TComponent* AMemo);
    // Ends a thread still running (terminates, wakes and waits for it), then frees the event.
    ~TveFormatThread() override;

    // Auto-reset, created non-signalled. Valid until PutToEnd.
    TEvent* FormatEvent() const noexcept { return fFormatEvent.get(); }

    // Detaches the editor, so that no VEUpdateBkg reaches it any more, and ends the thread. With
    // Final, or while the application is terminating, it waits for the thread to end and frees it;
    // otherwise it returns at once and the thread frees itself when its loop ends.
    void PutToEnd(bool Final);

protected:
    void Execute() override;

private:
    void UpdateChunck();

    TComponent* fMemo; // read and cleared on the GUI thread only
    const std::unique_ptr<TEvent> fFormatEvent;
};

} // namespace velin
