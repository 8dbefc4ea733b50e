// Worker threads, events and the headless GUI-thread dispatcher.
#include "platform/Threads.h"
#include "headless/HeadlessDispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace velin;
using velin::headless::THeadlessDispatcher;

namespace {

std::atomic<int> gLiveThreads{0};

// A thread whose body is a callable; counts live objects so self-freeing can be observed.
class TLambdaThread : public TThread {
public:
    using TBody = std::function<void(TLambdaThread&)>;
    TLambdaThread(bool CreateSuspended, TBody Body) : TThread(CreateSuspended), fBody(std::move(Body)) {
        ++gLiveThreads;
    }
    ~TLambdaThread() override {
        // fBody dies before the base destructor runs, so the thread must be over by then.
        Terminate();
        if (Started() && !Finished()) WaitFor();
        --gLiveThreads;
    }
    using TThread::SetReturnValue;

protected:
    void Execute() override { fBody(*this); }

private:
    TBody fBody;
};

class ThreadTest : public ::testing::Test {
protected:
    void TearDown() override { Application().ClearTerminated(); }

    THeadlessDispatcher fDispatcher;
    TGuiDispatcherScope fInstalled{fDispatcher};
};

} // namespace

TEST_F(ThreadTest, SynchronizeRunsOnTheGuiThreadWhenPumped) {
    std::atomic<bool> ran{false};
    std::thread::id ranOn;
    TLambdaThread worker(true, [&](TLambdaThread& self) {
        self.Synchronize([&] {
            ranOn = std::this_thread::get_id();
            ran = true;
        });
    });
    worker.Start();
    // Wait until the call is queued, without pumping: it must not run by itself.
    for (int i = 0; i < 1000 && fDispatcher.PendingCount() == 0; ++i) fDispatcher.WaitForWork(10);
    ASSERT_EQ(fDispatcher.PendingCount(), 1);
    EXPECT_FALSE(ran);

    EXPECT_EQ(fDispatcher.Pump(), 1);
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_NE(worker.ThreadID(), std::this_thread::get_id());
    worker.WaitFor();
    EXPECT_FALSE(worker.FatalException());
}

TEST_F(ThreadTest, ApplicationProcessMessagesPumpsAndGuiThreadCallsRunAtOnce) {
    std::atomic<int> calls{0};
    TLambdaThread worker(false, [&](TLambdaThread& self) { self.Synchronize([&] { ++calls; }); });
    worker.Start();
    for (int i = 0; i < 1000 && calls == 0; ++i) {
        Application().ProcessMessages();
        fDispatcher.WaitForWork(10);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(TThread::Synchronize(nullptr, [&] { ++calls; })); // on the GUI thread: at once
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(IsGuiThread());
}

TEST(Event, AutoResetCollapsesSignalsAndManualResetStays) {
    TEvent autoReset;
    EXPECT_EQ(autoReset.WaitFor(0), wrTimeout);
    autoReset.SetEvent();
    autoReset.SetEvent();
    EXPECT_EQ(autoReset.WaitFor(0), wrSignaled);
    EXPECT_EQ(autoReset.WaitFor(5), wrTimeout);

    TEvent manual(true, true);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    EXPECT_EQ(manual.WaitFor(0), wrSignaled);
    manual.ResetEvent();
    EXPECT_EQ(manual.WaitFor(5), wrTimeout);
}

// The background-formatting pattern: a worker that sleeps on an auto-reset event and makes one
// synchronised call per wake-up. Two signals given while it is busy cause one more call, not two.
TEST_F(ThreadTest, TwoSignalsBeforeTheWorkerWakesGiveOneCall) {
    auto event = std::make_shared<TEvent>();
    int chunks = 0; // touched on the GUI thread only
    TLambdaThread worker(true, [event, &chunks](TLambdaThread& self) {
        while (event->WaitFor() == wrSignaled && !self.Terminated()) self.Synchronize([&] { ++chunks; });
    });
    worker.Start();

    event->SetEvent();
    // The worker is now held in its first synchronised call, so it cannot see the next signals
    // one by one.
    for (int i = 0; i < 1000 && fDispatcher.PendingCount() == 0; ++i) fDispatcher.WaitForWork(10);
    ASSERT_EQ(fDispatcher.PendingCount(), 1);
    event->SetEvent();
    event->SetEvent();
    ASSERT_TRUE(fDispatcher.PumpUntil([&] { return chunks == 2; }));
    fDispatcher.PumpUntil([] { return false; }, 5, 5);
    EXPECT_EQ(chunks, 2);

    worker.Terminate();
    event->SetEvent();
    worker.WaitFor();
}

TEST_F(ThreadTest, AThreadThatFreesItselfLeavesNothingBehind) {
    ASSERT_EQ(gLiveThreads, 0);
    // Set before the start: the worker deletes its object after Execute.
    auto* early = new TLambdaThread(true, [](TLambdaThread&) {});
    early->SetFreeOnTerminate(true);
    early->Start();

    // Set while the worker waits: the shared event outlives the object that signals it.
    auto event = std::make_shared<TEvent>();
    auto* waiting = TThread::Create<TLambdaThread>(false, [event](TLambdaThread&) { event->WaitFor(); });
    waiting->Terminate();
    event->SetEvent();
    waiting->SetFreeOnTerminate(true);

    // Set after the end: the object is freed at once.
    auto* late = TThread::Create<TLambdaThread>(false, [](TLambdaThread& self) { self.SetReturnValue(7); });
    EXPECT_EQ(late->WaitFor(), 7);
    late->SetFreeOnTerminate(true);

    EXPECT_TRUE(fDispatcher.PumpUntil([] { return gLiveThreads == 0; }));
}

TEST_F(ThreadTest, WaitForOnTheGuiThreadServesTheWorkersCalls) {
    int calls = 0;
    TLambdaThread worker(false, [&](TLambdaThread& self) {
        for (int i = 0; i < 3; ++i) self.Synchronize([&] { ++calls; });
    });
    worker.Start();
    worker.WaitFor(); // would deadlock if it did not pump
    EXPECT_EQ(calls, 3);
}

TEST_F(ThreadTest, ExceptionsEndTheThreadAndAreKept) {
    TLambdaThread failing(false, [](TLambdaThread&) { throw std::runtime_error("worker failed"); });
    failing.Start();
    failing.WaitFor();
    ASSERT_TRUE(failing.FatalException());
    try {
        std::rethrow_exception(failing.FatalException());
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "worker failed");
    }

    // An exception in the synchronised call is raised again in the worker.
    TLambdaThread syncFailing(false,
                              [](TLambdaThread& self) { self.Synchronize([] { throw EListError(); }); });
    syncFailing.Start();
    syncFailing.WaitFor();
    EXPECT_THROW(std::rethrow_exception(syncFailing.FatalException()), EListError);
}

TEST_F(ThreadTest, TerminatingReleasesAndRefusesSynchronisedCalls) {
    std::atomic<int> results{0}; // bit 0: first call returned false; bit 1: second call refused
    bool ran = false;
    TLambdaThread worker(false, [&](TLambdaThread& self) {
        if (!self.Synchronize([&] { ran = true; })) results |= 1;
        if (!self.Synchronize([&] { ran = true; })) results |= 2;
    });
    worker.Start();
    for (int i = 0; i < 1000 && fDispatcher.PendingCount() == 0; ++i) fDispatcher.WaitForWork(10);
    ASSERT_EQ(fDispatcher.PendingCount(), 1);

    Application().Terminate(); // the GUI thread stops pumping here
    EXPECT_TRUE(Application().Terminated());
    worker.WaitFor();
    EXPECT_EQ(results, 3);
    EXPECT_FALSE(ran);
}

TEST_F(ThreadTest, MisuseIsReported) {
    TLambdaThread never(true, [](TLambdaThread&) {});
    EXPECT_THROW(never.WaitFor(), EThread);
    TLambdaThread once(true, [](TLambdaThread&) {});
    once.Start();
    EXPECT_THROW(once.Start(), EThread);
    once.WaitFor();
}

TEST(Application, ShowsExceptionsThroughItsHandlerOrOnStandardError) {
    TApplication app;
    app.SetTitle(u"Pad");
    ::testing::internal::CaptureStderr();
    app.ShowException(EListError());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Pad: List index out of bounds\n");

    std::string shown;
    app.SetOnException([&](const std::exception& e) {
        shown = e.what();
        throw std::runtime_error("handler failed"); // dropped: displaying must not raise
    });
    app.ShowException(EConvertError(u"bad"));
    EXPECT_EQ(shown, "bad");
}

namespace {

// A dispatcher whose worker calls take a while to leave once released, as a call does that is
// still on its way out when the dispatcher is destroyed. Records how many calls were still inside
// when its destructor finished retiring it.
class TSlowExitDispatcher : public TGuiDispatcher {
public:
    explicit TSlowExitDispatcher(int* InsideWhenRetired) : fInsideWhenRetired(InsideWhenRetired) {}
    ~TSlowExitDispatcher() override {
        {
            std::lock_guard lock(fMutex);
            fClosed = true;
        }
        fChanged.notify_all();
        Retire();
        *fInsideWhenRetired = fInside.load();
    }

    bool IsGuiThread() const noexcept override { return std::this_thread::get_id() == fGuiThread; }
    bool Synchronize(const std::function<void()>& Call) override {
        if (IsGuiThread()) {
            Call();
            return true;
        }
        ++fInside;
        {
            std::unique_lock lock(fMutex);
            fQueued = true;
            fChanged.notify_all();
            fChanged.wait(lock, [this] { return fClosed; });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        --fInside;
        return false;
    }
    int ProcessMessages() override { return 0; }
    void WaitForWork(uint32_t TimeoutMs) override {
        std::unique_lock lock(fMutex);
        fChanged.wait_for(lock, std::chrono::milliseconds(TimeoutMs), [this] { return fQueued; });
    }
    void Wake() override { fChanged.notify_all(); }
    void CancelPending() override {}

    bool Queued() {
        std::lock_guard lock(fMutex);
        return fQueued;
    }

private:
    const std::thread::id fGuiThread = std::this_thread::get_id();
    int* const fInsideWhenRetired;
    std::atomic<int> fInside{0};
    std::mutex fMutex;
    std::condition_variable fChanged;
    bool fQueued = false; // guarded by fMutex
    bool fClosed = false; // guarded by fMutex
};

} // namespace

TEST(ThreadDispatcherEnd, DestroyingADispatcherWaitsForTheWorkersStillInsideIt) {
    TGuiDispatcher* const previous = GuiDispatcher();
    int insideWhenRetired = -1;
    auto dispatcher = std::make_unique<TSlowExitDispatcher>(&insideWhenRetired);
    SetGuiDispatcher(dispatcher.get());
    bool synchronized = true;
    TLambdaThread worker(false, [&](TLambdaThread&) { synchronized = TThread::Synchronize(nullptr, [] {}); });
    worker.Start();
    for (int i = 0; i < 500 && !dispatcher->Queued(); ++i) dispatcher->WaitForWork(10);
    ASSERT_TRUE(dispatcher->Queued());
    dispatcher.reset();
    EXPECT_EQ(0, insideWhenRetired);
    EXPECT_EQ(nullptr, GuiDispatcher()); // retiring uninstalled it
    worker.WaitFor();                    // its end finds no dispatcher to wake
    EXPECT_FALSE(synchronized);
    SetGuiDispatcher(previous);
}
