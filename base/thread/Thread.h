// A thread of the process with its own run loop, and running blocks on it.
// Any thread; each thread's object lives while the thread runs or someone
// holds a Ref to it. The main thread is the process's first thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/Block.h"

namespace base {

class RunLoop;

class Thread : public Object {
public:
    using ObjectBlock = std::function<void(Object*)>;

    // The object of the calling thread, made on first use for threads that
    // base did not start (std::thread, the process's first thread). Borrowed:
    // valid while the thread runs; retain it to keep it longer.
    static Thread* current();
    // The main thread: the process's first thread unless markMainThread()
    // chose another. Callable from any thread, before the main thread has
    // touched base.
    static Thread* mainThread();
    // Whether the calling thread is the main thread.
    static bool isMainThread();
    // Makes the calling thread the main thread. Optional: only a program
    // whose main run loop is not on the process's first thread needs it, and
    // it must call this before any other thread asks for the main thread.
    // Returns false (and changes nothing) when another thread was already
    // handed out as the main one.
    static bool markMainThread();

    // Starts a thread that runs body and then exits. The returned object
    // can be used to perform blocks on it while its run loop runs.
    static Ref<Thread> detachNewThread(Block body);
    // Starts a thread that only runs its run loop, until the loop is
    // stopped; work reaches it through performBlock or its run loop.
    static Ref<Thread> detachRunLoopThread(std::string name);

    // A thread not yet started; start() runs body on it.
    explicit Thread(Block body);
    ~Thread() override;
    // Starts the thread once; later calls do nothing. Throws std::system_error
    // when the system refuses a new thread (the object can then start again).
    void start();

    [[nodiscard]] std::string name() const;
    // Names the thread; the system sees the first 15 bytes once the thread
    // runs (at once when called on the thread itself).
    void setName(std::string name);

    [[nodiscard]] bool isMain() const;
    [[nodiscard]] bool isExecuting() const { return _state.load() == State::Running; }
    [[nodiscard]] bool isFinished() const { return _state.load() == State::Finished; }

    // This thread's run loop, which exists as soon as the object does.
    [[nodiscard]] RunLoop* runLoop() const { return _runLoop.get(); }

    // Runs block on this thread in a later turn of its run loop. With wait,
    // the caller blocks until the block has run; a caller already on this
    // thread runs it at once. Returns false when the thread has finished
    // (or finishes before it got to the block): the block did not run.
    bool performBlock(Block block, bool wait = false);
    // The same with one object, kept alive until the block has run.
    bool performBlock(ObjectBlock block, Ref<Object> object, bool wait);

    [[nodiscard]] std::string description() const override;

private:
    enum class State { Idle, Running, Finished };
    struct Adopted {};
    Thread(Adopted, bool main);

    friend class ThreadRegistry;
    void bindToCallingThread();
    void finish();
    static void entry(Ref<Thread> self);

    Block _body;
    Ref<RunLoop> _runLoop;
    std::atomic<State> _state{State::Idle};
    std::atomic<int> _tid{0};  // the system's id of the thread, once known
    const bool _main = false;

    mutable std::mutex _mutex;
    std::string _name;  // Guarded by _mutex.
};

}  // namespace base
