// The background formatting thread's loop, its synchronised call and its two ways of ending.
#include "support/FormatThread.h"

#include "platform/Controls.h"

namespace velin {

TveFormatThread::TveFormatThread(TComponent* AMemo)
    : TThread(false), fMemo(AMemo), fFormatEvent(std::make_unique<TEvent>(false, false)) {}

TveFormatThread::~TveFormatThread() {
    // Execute uses fFormatEvent, which goes before the base destructor would stop the worker.
    if (Started() && !Finished()) {
        Terminate();
        fFormatEvent->SetEvent();
        WaitFor();
    }
}

void TveFormatThread::Execute() {
    while (!Terminated()) {
        if (fFormatEvent->WaitFor(INFINITE) != wrSignaled || Terminated()) break;
        // Refused while the application terminates; PutToEnd then ends the loop.
        Synchronize([this] { UpdateChunck(); });
    }
}

void TveFormatThread::UpdateChunck() {
    auto* window = dynamic_cast<TWinControl*>(fMemo);
    if (window == nullptr || !window->HandleAllocated()) return;
    try {
        window->Perform(VEUpdateBkg, 0, 0);
    } catch (const std::exception& e) {
        // The call runs from the GUI thread's message processing: report there, as for any
        // message, rather than ending the worker with the exception.
        Application().ShowException(e);
    }
}

void TveFormatThread::PutToEnd(bool Final) {
    fMemo = nullptr;
    const bool wait = Final || Application().Terminated();
    Terminate();
    // Signal before self-freeing is enabled: once it is, the worker may free the object (and its
    // event) at any moment.
    fFormatEvent->SetEvent();
    if (wait) {
        WaitFor(); // on the GUI thread this serves a synchronised call still waiting
        delete this;
    } else {
        SetFreeOnTerminate(true); // frees the object now when the worker has already ended
    }
}

} // namespace velin
