// The GUI-thread dispatcher on Qt's event loop: a worker's Synchronize runs on the GUI thread
// while the event loop runs, and is refused once the application terminates.
#include "QtApp.h"

#include "platform/Threads.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace velin;
using namespace velin::qt;

namespace {

// Runs a worker whose Synchronize calls record in atomics how often they ran, and whether one ran
// off the GUI thread or was refused. One test turns the Qt event loop meanwhile, another
// terminates the application first; that flag is application-wide, so the tests clear it. The
// destructor waits for a started thread, because its lambda uses the members.
class TSyncWorker : public TThread {
public:
    TSyncWorker() : TThread(true) {}
    ~TSyncWorker() override {
        Terminate();
        if (Started()) WaitFor();
    }
    std::atomic<int> Ran{0};
    std::atomic<bool> OnGui{true};
    std::atomic<bool> Refused{false};
    int Calls = 3;

protected:
    void Execute() override {
        for (int i = 0; i < Calls; ++i)
            if (!Synchronize([this] {
                    if (!IsGuiThread()) OnGui = false;
                    ++Ran;
                }))
                Refused = true;
    }
};

TEST(QtDispatcherThread, SynchronizeRunsOnTheEventLoop) {
    test::QtBackEnd();
    Application().ClearTerminated();
    TSyncWorker worker;
    worker.Start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (worker.Finished()) loop.quit();
    });
    poll.start(5);
    // Ends the loop after 10 seconds even if the worker hangs, so that the check below can fail.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(worker.Ran.load(), 3);
    EXPECT_TRUE(worker.OnGui.load());
    EXPECT_FALSE(worker.Refused.load());
}

TEST(QtDispatcherThread, TerminatingReleasesTheWorker) {
    test::QtBackEnd();
    Application().Terminate();
    TSyncWorker worker;
    worker.Start();
    // No event loop turns here, so a Synchronize that waited for the GUI thread would block both
    // threads for good.
    worker.WaitFor();
    EXPECT_EQ(worker.Ran.load(), 0);
    EXPECT_TRUE(worker.Refused.load());
    Application().ClearTerminated();
}

TEST(QtDispatcherThread, GuiThreadCallsRunAtOnce) {
    test::QtBackEnd();
    int ran = 0;
    EXPECT_TRUE(TThread::Synchronize(nullptr, [&] { ++ran; }));
    EXPECT_EQ(ran, 1);
}

} // namespace
