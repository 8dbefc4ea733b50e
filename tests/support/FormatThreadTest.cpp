// The background formatting thread stepped through the headless GUI-thread queue: collapsed
// signals, the two ways of letting it go, shutdown, and the window life cycle of its editor.
#include "support/FormatThread.h"

#include "headless/HeadlessBackEnd.h"
#include "headless/HeadlessDispatcher.h"
#include "platform/Controls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace velin;
using velin::headless::InstallHeadlessBackEnd;
using velin::headless::THeadlessDispatcher;

namespace {

// Reports its own destruction, so that self-freeing can be observed from the GUI thread.
class TTrackedFormatThread : public TveFormatThread {
public:
    TTrackedFormatThread(TComponent* AMemo, std::atomic<int>* Freed)
        : TveFormatThread(AMemo), fFreed(Freed) {}
    ~TTrackedFormatThread() override { ++*fFreed; }

private:
    std::atomic<int>* fFreed;
};

// Stands in for the editor: counts VEUpdateBkg, and keeps a format thread while its window
// exists, as an editor in background mode does.
class TChunkProbe : public TCustomControl {
public:
    explicit TChunkProbe(std::atomic<int>* Freed) : TCustomControl(nullptr), fFreed(Freed) {}
    ~TChunkProbe() override { DestroyHandle(); }

    int Chunks = 0;
    bool RaiseOnNextChunk = false;
    TveFormatThread* Thread = nullptr;

protected:
    void CreateHandle() override {
        TCustomControl::CreateHandle();
        Thread = TThread::Create<TTrackedFormatThread>(this, fFreed);
    }
    void DestroyWindowHandle() override {
        if (Thread != nullptr) std::exchange(Thread, nullptr)->PutToEnd(false);
        TCustomControl::DestroyWindowHandle();
    }
    void Dispatch(TMessage& Message) override {
        if (Message.Msg != VEUpdateBkg) return TCustomControl::Dispatch(Message);
        EXPECT_EQ(0u, Message.WParam);
        EXPECT_EQ(0, Message.LParam);
        ++Chunks;
        if (std::exchange(RaiseOnNextChunk, false)) throw std::runtime_error("chunk failed");
    }

private:
    std::atomic<int>* fFreed;
};

class FormatThreadTest : public ::testing::Test {
protected:
    void SetUp() override { InstallHeadlessBackEnd().Reset(); }
    void TearDown() override {
        Application().ClearTerminated();
        Application().SetOnException(nullptr);
    }

    // Without pumping: the worker has woken and waits in its synchronised call.
    void WaitUntilQueued(int Count = 1) {
        for (int i = 0; i < 1000 && fDispatcher.PendingCount() < Count; ++i) fDispatcher.WaitForWork(10);
        ASSERT_EQ(Count, fDispatcher.PendingCount());
    }
    // Pumps for a while and reports whether the probe received more than Chunks messages.
    bool MoreChunksArrive(const TChunkProbe& Probe, int Chunks) {
        return fDispatcher.PumpUntil([&] { return Probe.Chunks > Chunks; }, 10, 5);
    }

    THeadlessDispatcher fDispatcher;
    TGuiDispatcherScope fInstalled{fDispatcher};
    std::atomic<int> fFreed{0};
};

} // namespace

TEST_F(FormatThreadTest, SignalsBeforeTheWorkerWakesCollapseIntoOneMessage) {
    TChunkProbe probe(&fFreed);
    probe.HandleNeeded();
    TveFormatThread* thread = probe.Thread;
    thread->FormatEvent()->SetEvent();
    WaitUntilQueued();
    // The worker is busy with the first signal: these two wait for it together.
    thread->FormatEvent()->SetEvent();
    thread->FormatEvent()->SetEvent();
    EXPECT_EQ(1, fDispatcher.Pump());
    EXPECT_EQ(1, probe.Chunks);
    ASSERT_TRUE(fDispatcher.PumpUntil([&] { return probe.Chunks == 2; }));
    EXPECT_FALSE(MoreChunksArrive(probe, 2));
    probe.Thread = nullptr;
    thread->PutToEnd(true);
    EXPECT_EQ(1, fFreed);
}

TEST_F(FormatThreadTest, LettingGoWithoutWaitingReturnsAtOnceAndNoMessageFollows) {
    TChunkProbe probe(&fFreed);
    probe.HandleNeeded();
    TveFormatThread* thread = std::exchange(probe.Thread, nullptr);
    thread->FormatEvent()->SetEvent();
    WaitUntilQueued();
    thread->PutToEnd(false);
    // Nothing was pumped, so the worker still waits in its call: PutToEnd did not wait for it.
    EXPECT_EQ(1, fDispatcher.PendingCount());
    EXPECT_EQ(0, fFreed);
    ASSERT_TRUE(fDispatcher.PumpUntil([&] { return fFreed == 1; }));
    EXPECT_EQ(0, probe.Chunks);
    EXPECT_EQ(0, fDispatcher.PendingCount());

    // The same for a thread that sleeps on its event when it is let go.
    auto* idle = TThread::Create<TTrackedFormatThread>(&probe, &fFreed);
    idle->PutToEnd(false);
    ASSERT_TRUE(fDispatcher.PumpUntil([&] { return fFreed == 2; }));
    EXPECT_EQ(0, probe.Chunks);
}

TEST_F(FormatThreadTest, LettingGoForGoodReturnsAfterTheThreadEndedAndWasFreed) {
    TChunkProbe probe(&fFreed);
    probe.HandleNeeded();
    TveFormatThread* thread = std::exchange(probe.Thread, nullptr);
    thread->FormatEvent()->SetEvent();
    WaitUntilQueued();
    thread->PutToEnd(true); // serves the waiting call itself, which finds the editor gone
    EXPECT_EQ(1, fFreed);
    EXPECT_EQ(0, probe.Chunks);
    EXPECT_EQ(0, fDispatcher.PendingCount());
}

TEST_F(FormatThreadTest, WhileTheApplicationTerminatesLettingGoWaitsForTheEnd) {
    TChunkProbe probe(&fFreed);
    probe.HandleNeeded();
    TveFormatThread* thread = std::exchange(probe.Thread, nullptr);
    thread->FormatEvent()->SetEvent();
    WaitUntilQueued();
    Application().Terminate(); // releases the waiting call without running it; no pumping follows
    thread->PutToEnd(false);
    EXPECT_EQ(1, fFreed);
    EXPECT_EQ(0, probe.Chunks);
}

TEST_F(FormatThreadTest, TheThreadComesAndGoesWithTheWindow) {
    TChunkProbe probe(&fFreed);
    EXPECT_EQ(nullptr, probe.Thread);
    probe.HandleNeeded();
    ASSERT_NE(nullptr, probe.Thread);
    probe.Thread->FormatEvent()->SetEvent();
    ASSERT_TRUE(fDispatcher.PumpUntil([&] { return probe.Chunks == 1; }));

    probe.DestroyHandle();
    EXPECT_EQ(nullptr, probe.Thread);
    ASSERT_TRUE(fDispatcher.PumpUntil([&] { return fFreed == 1; }));

    probe.HandleNeeded(); // a new window, a new thread
    ASSERT_NE(nullptr, probe.Thread);
    probe.Thread->FormatEvent()->SetEvent();
    ASSERT_TRUE(fDispatcher.PumpUntil([&] { return probe.Chunks == 2; }));
    std::exchange(probe.Thread, nullptr)->PutToEnd(true);
    EXPECT_EQ(2, fFreed);
}

TEST_F(FormatThreadTest, AnEditorWithoutAWindowGetsNoMessage) {
    TChunkProbe probe(&fFreed);
    auto* thread = TThread::Create<TTrackedFormatThread>(&probe, &fFreed);
    thread->FormatEvent()->SetEvent();
    WaitUntilQueued();
    EXPECT_EQ(1, fDispatcher.Pump());
    EXPECT_EQ(0, probe.Chunks);
    thread->PutToEnd(true);
    EXPECT_EQ(1, fFreed);
}

TEST_F(FormatThreadTest, AFailingChunkIsReportedAndTheHeartbeatGoesOn) {
    std::string shown;
    Application().SetOnException([&](const std::exception& e) { shown = e.what(); });
    TChunkProbe probe(&fFreed);
    probe.HandleNeeded();
    probe.RaiseOnNextChunk = true;
    probe.Thread->FormatEvent()->SetEvent();
    ASSERT_TRUE(fDispatcher.PumpUntil([&] { return probe.Chunks == 1; }));
    EXPECT_EQ("chunk failed", shown);
    probe.Thread->FormatEvent()->SetEvent();
    ASSERT_TRUE(fDispatcher.PumpUntil([&] { return probe.Chunks == 2; }));
    std::exchange(probe.Thread, nullptr)->PutToEnd(true);
    EXPECT_EQ(1, fFreed);
}

// The worker may end and free itself the moment it is allowed to; letting it go just as it comes
// back from a chunk (the narrowest window) must never touch the freed thread.
TEST_F(FormatThreadTest, LettingGoRightAfterAChunkNeverTouchesTheFreedThread) {
    TChunkProbe probe(&fFreed);
    probe.HandleNeeded();
    std::exchange(probe.Thread, nullptr)->PutToEnd(true);
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        auto* thread = TThread::Create<TTrackedFormatThread>(&probe, &fFreed);
        thread->FormatEvent()->SetEvent();
        WaitUntilQueued();
        fDispatcher.Pump();
        thread->PutToEnd(false);
    }
    ASSERT_TRUE(fDispatcher.PumpUntil([&] { return fFreed == kRounds + 1; }));
    EXPECT_EQ(kRounds, probe.Chunks);
}

// At the application's end the dispatcher goes while a thread that was let go may still be leaving
// its last synchronised call: the dispatcher waits for it, and the thread, finding no dispatcher
// afterwards, still ends and frees itself.
TEST(FormatThreadShutdown, AThreadLetGoOutlivesTheDispatcherAndFreesItself) {
    TGuiDispatcher* const previous = GuiDispatcher();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> freed{0};
        auto dispatcher = std::make_unique<THeadlessDispatcher>();
        SetGuiDispatcher(dispatcher.get());
        TveFormatThread* thread = TThread::Create<TTrackedFormatThread>(nullptr, &freed);
        thread->FormatEvent()->SetEvent();
        for (int i = 0; i < 500 && dispatcher->PendingCount() == 0; ++i) dispatcher->WaitForWork(10);
        ASSERT_EQ(1, dispatcher->PendingCount());
        thread->PutToEnd(false);
        dispatcher.reset();
        EXPECT_EQ(nullptr, GuiDispatcher());
        for (int i = 0; i < 500 && freed == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(1, freed);
    }
    SetGuiDispatcher(previous);
}
