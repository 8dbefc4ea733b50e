// Worker threads, events, the GUI-thread dispatcher service and the application object.
//
// Threading model: all component data belongs to the GUI thread. A worker reaches it only through
// Synchronize, which hands a call to the current TGuiDispatcher and blocks until the GUI thread has
// run it. The headless back end queues such calls until the GUI thread pumps
// (Application().ProcessMessages()); a windowing back end runs them from its event loop.
#pragma once

#include "platform/Exceptions.h"
#include "platform/SysTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace velin {

// Misuse of a thread object (waiting for itself, starting twice, no dispatcher for Synchronize).
class EThread : public Exception {
public:
    using Exception::Exception;
};

enum TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };
constexpr uint32_t INFINITE = 0xFFFFFFFF;

// An event object. Auto-reset (the default): a wait that sees the event signalled resets it, so
// several SetEvent calls before a wait wake one waiter once. Manual reset: it stays signalled until
// ResetEvent. WaitFor reports wrSignaled or wrTimeout; wrAbandoned and wrError exist for callers
// that test for "anything but signalled" and are never produced here.
class TEvent : public TObject {
public:
    explicit TEvent(bool ManualReset = false, bool InitialState = false);

    void SetEvent();
    void ResetEvent();
    TWaitResult WaitFor(uint32_t TimeoutMs = INFINITE);

private:
    std::mutex fMutex;
    std::condition_variable fCondition;
    bool fSignaled; // guarded by fMutex
    const bool fManualReset;
};

// The service that runs calls on the GUI thread, implemented once per back end.
class TGuiDispatcher {
public:
    virtual ~TGuiDispatcher() = default;

    virtual bool IsGuiThread() const noexcept = 0;
    // Runs Call on the GUI thread and returns when it has run; on the GUI thread itself it runs
    // Call at once. An exception raised by Call is raised again in the caller. Returns false
    // without running Call when the dispatcher refuses: once the application is terminating (and
    // for calls still waiting when it starts to terminate), so that a worker never blocks on a
    // GUI thread that has stopped pumping.
    virtual bool Synchronize(const std::function<void()>& Call) = 0;
    // GUI thread: runs the calls that workers have queued (and a windowing back end's pending
    // events). Returns the number of queued calls run.
    virtual int ProcessMessages() = 0;
    // GUI thread: blocks until a call is queued, Wake is called, or TimeoutMs has passed.
    virtual void WaitForWork(uint32_t TimeoutMs) = 0;
    // Ends a WaitForWork now or, when none is in progress, the next one.
    virtual void Wake() = 0;
    // Releases every worker waiting in Synchronize without running its call (the call returns false).
    virtual void CancelPending() = 0;

protected:
    // For a back end's destructor, once the dispatcher refuses new calls and has released the
    // waiting ones: uninstalls it if it is still current, then blocks until no thread is inside a
    // use of it begun through TGuiDispatcherUse (a worker let go may still be leaving its last
    // call or giving its last wake-up). Afterwards no thread reaches it through the library.
    void Retire() noexcept;

private:
    friend class TGuiDispatcherUse;
    int fUses = 0; // guarded by the module's dispatcher lock
};

// The current dispatcher (null until a back end installs one). SetGuiDispatcher returns the one
// it replaces. The plain pointer is for the GUI thread, which decides when a dispatcher goes;
// another thread holds it through a TGuiDispatcherUse.
TGuiDispatcher* GuiDispatcher() noexcept;
TGuiDispatcher* SetGuiDispatcher(TGuiDispatcher* Dispatcher) noexcept;

// The current dispatcher (or null), kept from being destroyed while the object lives: its
// destructor's Retire waits for the use to end. Hold one only for a call into the dispatcher.
class TGuiDispatcherUse {
public:
    TGuiDispatcherUse() noexcept;
    ~TGuiDispatcherUse();
    TGuiDispatcherUse(const TGuiDispatcherUse&) = delete;
    TGuiDispatcherUse& operator=(const TGuiDispatcherUse&) = delete;

    TGuiDispatcher* Get() const noexcept { return fDispatcher; }

private:
    TGuiDispatcher* const fDispatcher;
};
// With no dispatcher, the GUI thread is the thread that started the program.
bool IsGuiThread() noexcept;

// Installs a dispatcher for a scope and puts the previous one back afterwards.
class TGuiDispatcherScope {
public:
    explicit TGuiDispatcherScope(TGuiDispatcher& Dispatcher) : fPrevious(SetGuiDispatcher(&Dispatcher)) {}
    ~TGuiDispatcherScope() { SetGuiDispatcher(fPrevious); }
    TGuiDispatcherScope(const TGuiDispatcherScope&) = delete;
    TGuiDispatcherScope& operator=(const TGuiDispatcherScope&) = delete;

private:
    TGuiDispatcher* fPrevious;
};

// A worker thread running Execute once.
//
// Starting: a thread created suspended runs when Start is called. One created not suspended starts
// as soon as it is fully constructed, which C++ can only do from outside the constructor: create it
// with TThread::Create<T>(args...). (A thread object built any other way runs on Start.)
//
// Ending: Execute should return soon after Terminated() turns true. An exception escaping Execute
// ends the thread and is kept in FatalException. With FreeOnTerminate the thread deletes its object
// after Execute returns (on the worker, or, when the flag is set after the end, at once in
// SetFreeOnTerminate); the object must not be touched after FreeOnTerminate is set on a running
// thread. Otherwise the owner deletes it (never its own Execute); the destructor terminates the
// thread and waits for it.
// A derived class whose Execute uses the derived class's own members must end the thread in its
// own destructor (Terminate, wake it, WaitFor), since those members are gone by the time the
// base destructor runs.
//
// WaitFor called on the GUI thread keeps running synchronised calls while it waits, so a worker
// blocked in Synchronize cannot deadlock it.
class TThread : public TObject {
public:
    explicit TThread(bool CreateSuspended);
    ~TThread() override;

    template <class T, class... Args>
    static T* Create(Args&&... args) {
        T* thread = new T(std::forward<Args>(args)...);
        thread->AfterConstruction();
        return thread;
    }

    // Raises EThread when the thread was started before.
    void Start();
    void Terminate() noexcept { fTerminated.store(true); }
    bool Terminated() const noexcept { return fTerminated.load(); }
    bool Started() const;
    bool Finished() const;

    bool FreeOnTerminate() const;
    void SetFreeOnTerminate(bool Value);

    // Blocks until Execute has returned and gives ReturnValue. Raises EThread for a thread that
    // frees itself, was never started, or is the calling thread.
    int WaitFor();
    int ReturnValue() const;
    std::exception_ptr FatalException() const;
    std::thread::id ThreadID() const;

    // Runs Call on the GUI thread through the current dispatcher and waits for it; see
    // TGuiDispatcher::Synchronize. Raises EThread from a worker when no dispatcher is installed.
    bool Synchronize(const std::function<void()>& Call) { return Synchronize(this, Call); }
    static bool Synchronize(TThread* Thread, const std::function<void()>& Call);

protected:
    virtual void Execute() = 0;
    void SetReturnValue(int Value);

private:
    void AfterConstruction();
    void Run();
    void WaitUntilFinished();

    std::atomic<bool> fTerminated{false};
    const bool fCreateSuspended;
    mutable std::mutex fMutex;
    std::condition_variable fFinishedCondition;
    // Guarded by fMutex:
    std::thread fThread; // assigned once, by Start
    std::thread::id fThreadID;
    bool fStarted = false;
    bool fFinished = false; // Execute has returned
    bool fFreeOnTerminate = false;
    bool fSelfDeleting = false; // the worker has taken over deleting the object
    int fReturnValue = 0;
    std::exception_ptr fFatalException;
};

// The application object: terminating flag, message processing, title, exception display.
// Title and the exception handler belong to the GUI thread; Terminated may be read anywhere.
class TApplication : public TObject {
public:
    using TExceptionHandler = std::function<void(const std::exception&)>;

    bool Terminated() const noexcept { return fTerminated.load(); }
    // Marks the application as terminating and releases workers waiting in Synchronize.
    void Terminate();
    // Undoes Terminate, for a program (or a test) that runs its main loop again.
    void ClearTerminated() noexcept { fTerminated.store(false); }

    // Runs what is pending on the GUI thread: the calls workers have synchronised. Does nothing
    // on another thread or without a dispatcher.
    void ProcessMessages();

    const UnicodeString& Title() const noexcept { return fTitle; }
    void SetTitle(const UnicodeString& Value) { fTitle = Value; }

    // Shows an exception to the user: through the handler when one is set, otherwise as one line
    // on standard error ("Title: message", or just the message without a title). Never raises; an
    // exception from the handler is dropped.
    void ShowException(const std::exception& E) noexcept;
    void SetOnException(TExceptionHandler Handler) { fOnException = std::move(Handler); }

private:
    std::atomic<bool> fTerminated{false};
    UnicodeString fTitle;
    TExceptionHandler fOnException;
};

TApplication& Application();

} // namespace velin
