// THeadlessDispatcher.
#include "headless/HeadlessDispatcher.h"

namespace velin::headless {

// Runs the calls queued for the GUI thread, one batch per Pump; PumpUntil alternates testing,
// pumping and waiting.
int THeadlessDispatcher::Pump() {
    if (!IsGuiThread()) throw EThread(u"The headless dispatcher is pumped on its GUI thread only");
    return RunQueued();
}

bool THeadlessDispatcher::PumpUntil(const std::function<bool()>& Done, int MaxIterations, uint32_t WaitMs) {
    for (int i = 0; i < MaxIterations; ++i) {
        if (Done()) return true;
        Pump();
        if (Done()) return true;
        WaitForWork(WaitMs);
    }
    // With MaxIterations at zero, this is the only test.
    return Done();
}

} // namespace velin::headless
