// TEvent, TThread, the current dispatcher and TApplication.
#include "platform/Threads.h"

#include "platform/SysUtils.h"

#include <chrono>
#include <cstdio>

namespace velin {

namespace {

// The current dispatcher, and the lock under which it is read for a TGuiDispatcherUse and under
// which uses are counted, so that a dispatcher cannot be retired between a worker reading the
// pointer and counting its use.
std::atomic<TGuiDispatcher*> gDispatcher{nullptr};
std::mutex& DispatcherLock() {
    static std::mutex* lock = new std::mutex; // never destroyed: workers may outlive statics
    return *lock;
}
std::condition_variable& DispatcherUseEnded() {
    static std::condition_variable* ended = new std::condition_variable;
    return *ended;
}

// Dynamic initialisation runs on the thread that starts the program.
const std::thread::id gMainThread = std::this_thread::get_id();

// How long a GUI-thread WaitFor sleeps between looks when no wake-up comes; wake-ups normally
// end the sleep at once.
constexpr uint32_t kGuiWaitSliceMs = 10;

} // namespace

// ---------------------------------------------------------------------------------------------
// TEvent

TEvent::TEvent(bool ManualReset, bool InitialState) : fSignaled(InitialState), fManualReset(ManualReset) {}

void TEvent::SetEvent() {
    {
        std::lock_guard lock(fMutex);
        fSignaled = true;
    }
    if (fManualReset)
        fCondition.notify_all();
    else
        fCondition.notify_one();
}

void TEvent::ResetEvent() {
    std::lock_guard lock(fMutex);
    fSignaled = false;
}

TWaitResult TEvent::WaitFor(uint32_t TimeoutMs) {
    std::unique_lock lock(fMutex);
    auto signaled = [this] { return fSignaled; };
    if (TimeoutMs == INFINITE) {
        fCondition.wait(lock, signaled);
    } else if (!fCondition.wait_for(lock, std::chrono::milliseconds(TimeoutMs), signaled)) {
        return wrTimeout;
    }
    if (!fManualReset) fSignaled = false;
    return wrSignaled;
}

// ---------------------------------------------------------------------------------------------
// Dispatcher

TGuiDispatcher* GuiDispatcher() noexcept {
    return gDispatcher.load();
}

TGuiDispatcher* SetGuiDispatcher(TGuiDispatcher* Dispatcher) noexcept {
    std::lock_guard lock(DispatcherLock());
    return gDispatcher.exchange(Dispatcher);
}

void TGuiDispatcher::Retire() noexcept {
    std::unique_lock lock(DispatcherLock());
    if (gDispatcher.load() == this) gDispatcher.store(nullptr);
    DispatcherUseEnded().wait(lock, [this] { return fUses == 0; });
}

TGuiDispatcherUse::TGuiDispatcherUse() noexcept
    : fDispatcher([] {
          std::lock_guard lock(DispatcherLock());
          TGuiDispatcher* d = gDispatcher.load();
          if (d != nullptr) ++d->fUses;
          return d;
      }()) {}

TGuiDispatcherUse::~TGuiDispatcherUse() {
    if (fDispatcher == nullptr) return;
    std::lock_guard lock(DispatcherLock());
    if (--fDispatcher->fUses == 0) DispatcherUseEnded().notify_all();
}

bool IsGuiThread() noexcept {
    const TGuiDispatcherUse use;
    if (TGuiDispatcher* d = use.Get()) return d->IsGuiThread();
    return std::this_thread::get_id() == gMainThread;
}

// ---------------------------------------------------------------------------------------------
// TThread

TThread::TThread(bool CreateSuspended) : fCreateSuspended(CreateSuspended) {}

TThread::~TThread() {
    {
        std::lock_guard lock(fMutex);
        // Not started, or a worker deleting its own object (it detached itself first).
        if (!fThread.joinable()) return;
    }
    Terminate();
    WaitUntilFinished();
    std::thread worker;
    {
        std::lock_guard lock(fMutex);
        worker = std::move(fThread);
    }
    worker.join(); // the worker is past Execute; this only collects it
}

void TThread::AfterConstruction() {
    if (!fCreateSuspended) Start();
}

void TThread::Start() {
    std::lock_guard lock(fMutex);
    if (fStarted) throw EThread(u"Cannot call Start on a running or finished thread");
    // The lock is held until fThread is assigned, and Run takes it before touching fThread.
    fThread = std::thread(&TThread::Run, this);
    fThreadID = fThread.get_id();
    fStarted = true;
}

void TThread::Run() {
    try {
        Execute();
    } catch (...) {
        std::lock_guard lock(fMutex);
        fFatalException = std::current_exception();
    }
    bool deleteSelf;
    {
        std::lock_guard lock(fMutex);
        fFinished = true;
        deleteSelf = fFreeOnTerminate;
        if (deleteSelf) {
            fSelfDeleting = true;
            fThread.detach();
        }
    }
    fFinishedCondition.notify_all();
    {
        const TGuiDispatcherUse use;
        if (TGuiDispatcher* d = use.Get()) d->Wake();
    }
    if (deleteSelf) delete this;
}

bool TThread::Started() const {
    std::lock_guard lock(fMutex);
    return fStarted;
}

bool TThread::Finished() const {
    std::lock_guard lock(fMutex);
    return fFinished;
}

bool TThread::FreeOnTerminate() const {
    std::lock_guard lock(fMutex);
    return fFreeOnTerminate;
}

void TThread::SetFreeOnTerminate(bool Value) {
    bool deleteNow;
    {
        std::lock_guard lock(fMutex);
        if (fSelfDeleting) return;
        fFreeOnTerminate = Value;
        // The worker has already passed the point where it looks at the flag.
        deleteNow = Value && fFinished;
    }
    if (deleteNow) delete this;
}

int TThread::WaitFor() {
    {
        std::lock_guard lock(fMutex);
        if (fFreeOnTerminate) throw EThread(u"Cannot wait for a thread that frees itself");
        if (!fStarted) throw EThread(u"Cannot wait for a thread that was never started");
        if (fThreadID == std::this_thread::get_id()) throw EThread(u"A thread cannot wait for itself");
    }
    WaitUntilFinished();
    return ReturnValue();
}

void TThread::WaitUntilFinished() {
    {
        std::lock_guard lock(fMutex);
        if (!fStarted) return;
    }
    TGuiDispatcher* dispatcher = GuiDispatcher();
    if (dispatcher != nullptr && dispatcher->IsGuiThread()) {
        // Serve the worker's synchronised calls until it is done.
        while (!Finished()) {
            dispatcher->ProcessMessages();
            if (Finished()) break;
            dispatcher->WaitForWork(kGuiWaitSliceMs);
        }
        return;
    }
    std::unique_lock lock(fMutex);
    fFinishedCondition.wait(lock, [this] { return fFinished; });
}

int TThread::ReturnValue() const {
    std::lock_guard lock(fMutex);
    return fReturnValue;
}

void TThread::SetReturnValue(int Value) {
    std::lock_guard lock(fMutex);
    fReturnValue = Value;
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard lock(fMutex);
    return fFatalException;
}

std::thread::id TThread::ThreadID() const {
    std::lock_guard lock(fMutex);
    return fThreadID;
}

bool TThread::Synchronize(TThread*, const std::function<void()>& Call) {
    const TGuiDispatcherUse use;
    if (TGuiDispatcher* d = use.Get()) return d->Synchronize(Call);
    if (!IsGuiThread()) throw EThread(u"Synchronize needs a GUI-thread dispatcher");
    Call();
    return true;
}

// ---------------------------------------------------------------------------------------------
// TApplication

void TApplication::Terminate() {
    fTerminated.store(true);
    if (TGuiDispatcher* d = GuiDispatcher()) d->CancelPending();
}

void TApplication::ProcessMessages() {
    TGuiDispatcher* d = GuiDispatcher();
    if (d != nullptr && d->IsGuiThread()) d->ProcessMessages();
}

void TApplication::ShowException(const std::exception& E) noexcept {
    try {
        if (fOnException) {
            fOnException(E);
            return;
        }
        std::string title = Utf16ToUtf8(fTitle);
        if (title.empty())
            std::fprintf(stderr, "%s\n", E.what());
        else
            std::fprintf(stderr, "%s: %s\n", title.c_str(), E.what());
    } catch (...) {
        // Displaying an error must not raise another.
    }
}

TApplication& Application() {
    static TApplication application;
    return application;
}

} // namespace velin
