// The headless GUI-thread dispatcher: calls synchronised from workers wait in a queue until the GUI
// thread pumps it, so tests step background work without sleeping.
#pragma once

#include "platform/QueuedDispatcher.h"

#include <functional>

namespace velin::headless {

// The thread that constructs the dispatcher is its GUI thread. Install it with
// TGuiDispatcherScope (or SetGuiDispatcher); destroying it releases every waiting worker (their
// Synchronize returns false), uninstalls it if it is still current, and waits until the workers
// that reached it through the library (TThread::Synchronize, a thread's end) have left it. A worker
// let go may still run afterwards: it finds no dispatcher. Calls made on the object directly rather
// than through the library must have ended before it is destroyed.
class THeadlessDispatcher : public TQueuedGuiDispatcher {
public:
    ~THeadlessDispatcher() override { Close(); }

    int ProcessMessages() override { return Pump(); }

    // GUI thread: runs the calls queued at this moment, in order (calls queued meanwhile wait for
    // the next pump), and returns how many ran. Raises EThread on another thread.
    int Pump();

    // Test helper: pumps until Done() holds, waiting up to WaitMs for work between pumps, at most
    // MaxIterations times. Returns whether Done() held.
    bool PumpUntil(const std::function<bool()>& Done, int MaxIterations = 1000, uint32_t WaitMs = 10);
};

} // namespace velin::headless
