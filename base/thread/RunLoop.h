// The event loop of one thread: queued calls, timers and descriptor watches,
// served a turn at a time. Adding work and stop() from any thread; running only
// on the loop's own thread. Owned by its Thread; retain it to keep it longer.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/Block.h"

namespace base {

class Thread;
class Timer;

class RunLoop : public Object {
public:
    // Readiness of a watched file descriptor, as a bit set.
    enum Event : unsigned {
        Readable = 1u,
        Writable = 2u,
        // An error or hang-up on the descriptor. A hang-up also reports
        // Readable when reading was asked for, so that the reader sees the end.
        Error = 4u,
    };
    using WatchId = uint64_t;
    using WatchCallback = std::function<void(unsigned ready)>;

    // The calling thread's run loop. Borrowed, like Thread::current().
    static RunLoop* current();
    // The main thread's run loop, from any thread.
    static RunLoop* main();

    ~RunLoop() override;

    // Queues block to run on this loop's thread in a later turn, in the order
    // queued. Any thread. Returns false (dropping the block) when the loop's
    // thread has finished.
    bool perform(Block block);

    // Schedules timer on this loop (retained until it is invalidated). A timer
    // lives on one loop; adding it to a second one is ignored. Any thread.
    void addTimer(Timer* timer);

    // Calls callback on this loop's thread whenever fd is ready for one of
    // events (Readable, Writable). The loop does not own fd: remove the watch
    // before closing it. A descriptor closed while watched reports Error once
    // and its watch is dropped. Any thread.
    WatchId addWatch(int fd, unsigned events, WatchCallback callback);
    // Changes what a watch waits for; 0 pauses it.
    void updateWatch(WatchId id, unsigned events);
    // On the loop's thread, no further callback of the watch starts after
    // this returns. From another thread, one the loop has already taken up
    // may still start (waiting for it could deadlock a caller holding a lock
    // the callback takes): callbacks check their owner's state, as through a
    // weak reference.
    void removeWatch(WatchId id);

    // One turn on the loop's thread: waits up to maxWait seconds for a timer,
    // a queued call or a ready descriptor (not at all when something is
    // already due or stop() is pending), then fires due timers, runs the calls
    // queued before the turn, and serves ready descriptors, all inside a fresh
    // autorelease pool drained at the end. Returns whether anything ran.
    bool runOnce(double maxWait);
    // Turns until deadline passes or stop() is called. Returns true when
    // stopped, false at the deadline.
    bool runUntil(TimePoint deadline);
    // The same with a time-out in seconds.
    bool runFor(double seconds) { return runUntil(timeAfter(seconds)); }
    // Turns until stop() is called.
    void run() { runUntil(TimePoint::max()); }
    // Makes the innermost run()/runUntil() of this loop return after its
    // current turn; when none is running, the next one returns at once.
    // Any thread.
    void stop();

    [[nodiscard]] bool isRunning() const { return _runDepth.load() > 0; }
    // The thread the loop belongs to (null once that thread has finished).
    [[nodiscard]] Thread* thread() const { return _thread.load(); }

private:
    friend class Thread;
    friend class Timer;
    friend struct RunLoopWakeProbe;  // tests look at whether a wake-up is pending
    explicit RunLoop(Thread* thread);

    struct Watch {
        int fd;
        unsigned events;
        std::shared_ptr<WatchCallback> callback;
    };

    // Writes the wake descriptor unless a write is already waiting for the
    // loop: one wake-up stands for every change made before the loop takes it.
    void wake();
    // Called by Timer when it is invalidated or its fire date changes.
    void removeTimer(Timer* timer);
    void timerChanged(TimePoint fireDate);
    // Called by Thread when its thread ends: queued calls and timers are
    // dropped, since nothing will serve them any more.
    void detachFromThread();
    bool takeStop();

    std::atomic<Thread*> _thread;  // Borrowed; the thread owns us.
    int _wakeFd = -1;
    // Set by the write that wakes the loop, cleared once the loop has read it.
    std::atomic<bool> _wakePending{false};
    std::atomic<int> _runDepth{0};  // Changed only on the loop's thread.

    mutable std::mutex _mutex;
    // Guarded by _mutex:
    std::deque<Block> _performs;
    std::vector<Ref<Timer>> _timers;
    std::map<WatchId, Watch> _watches;
    WatchId _nextWatch = 1;
    bool _stopRequested = false;
    bool _detached = false;
    // When the loop looks at its timers again without being woken: the end of the wait it chose
    // last (it chooses the next one with every timer it then has). A timer due no earlier needs
    // no wake-up; before the first wait every timer wakes it.
    TimePoint _wakeBy = TimePoint::max();
};

}  // namespace base
