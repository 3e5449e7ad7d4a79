// A timer that calls a block, or a member function of its target, on the run
// loop it is scheduled on, once or at a fixed interval. Any thread; the run
// loop retains the timer while it is valid and the timer retains its target.
#pragma once

#include <concepts>
#include <memory>
#include <mutex>
#include <type_traits>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/Block.h"
#include "base/thread/RunLoop.h"

namespace base {

class Timer : public Object {
public:
    using TimerBlock = std::function<void(Timer*)>;

    // A timer scheduled on the current thread's run loop, first firing
    // seconds from now. An interval of 0 or less is taken as 0.1 ms.
    static Ref<Timer> scheduledTimerWithTimeInterval(double seconds, bool repeats, TimerBlock block);
    // The same calling (target->*method)(timer) or (target->*method)(); the
    // timer keeps target alive until it is invalidated.
    template <class T, class M>
        requires std::derived_from<T, Object> && std::is_member_function_pointer_v<M>
    static Ref<Timer> scheduledTimerWithTimeInterval(double seconds, T* target, M method, bool repeats) {
        Ref<Timer> timer = timerWithTimeInterval(seconds, target, method, repeats);
        timer->scheduleOnCurrentRunLoop();
        return timer;
    }
    // Timers not yet scheduled: hand them to RunLoop::addTimer.
    static Ref<Timer> timerWithTimeInterval(double seconds, bool repeats, TimerBlock block);
    template <class T, class M>
        requires std::derived_from<T, Object> && std::is_member_function_pointer_v<M>
    static Ref<Timer> timerWithTimeInterval(double seconds, T* target, M method, bool repeats) {
        TimerBlock block = [target, method](Timer* timer) {
            if constexpr (std::is_invocable_v<M, T*, Timer*>) {
                (target->*method)(timer);
            } else {
                (target->*method)();
            }
        };
        Ref<Timer> timer = timerWithTimeInterval(seconds, repeats, std::move(block));
        timer->_target = Ref<Object>(target);
        return timer;
    }

    Timer(double seconds, bool repeats, TimerBlock block);

    // Calls the block now, on the calling thread. A one-shot timer is then
    // invalidated; a repeating one keeps its schedule.
    void fire();
    // Stops the timer for good and lets go of its block and target. Any
    // thread; a firing already under way on the loop's thread completes.
    void invalidate();
    [[nodiscard]] bool isValid() const;
    [[nodiscard]] bool repeats() const { return _repeats; }
    [[nodiscard]] double timeInterval() const { return _interval; }
    // When the timer fires next. A repeating timer keeps its phase: each
    // firing is scheduled one interval after the previous scheduled one,
    // skipping those missed while the thread was busy.
    [[nodiscard]] TimePoint fireDate() const;
    void setFireDate(TimePoint date);

private:
    friend class RunLoop;
    void scheduleOnCurrentRunLoop();
    // On the loop's thread, when due at now: fires and reschedules. False when it did not fire.
    bool fireFromRunLoop(TimePoint now);
    // When the loop should next fire us: never while it is inside our block (a turn run from there).
    [[nodiscard]] TimePoint nextLoopFireDate() const;

    const double _interval;
    const bool _repeats;
    const uint64_t _order;  // breaks ties between timers due at the same time

    mutable std::mutex _mutex;
    // Guarded by _mutex:
    std::shared_ptr<const TimerBlock> _block;
    Ref<Object> _target;
    TimePoint _fireDate;
    bool _valid = true;
    bool _firing = false;  // the loop is inside our block
    Ref<RunLoop> _runLoop;  // The loop we are on; it holds us while we are valid.
};

}  // namespace base
