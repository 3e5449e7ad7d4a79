// Timers that call a member function or a block of a target at an interval, a
// number of times, after an optional delay. Main thread only. Owned by the
// scheduler that runs them; a timer does not retain its target.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/core/Ref.h"
#include "engine/timing/GXSelector.h"

class GXScheduler;

// The repeat count of a timer or action that runs for ever.
inline constexpr uint32_t kGXRepeatForever = 4294967294u;

class GXTimer : public base::Object {
public:
    // interval and delay in seconds; fires repeat + 1 times (for ever with kGXRepeatForever).
    void setupTimerWithInterval(float interval, uint32_t repeat, float delay);
    // The first call only starts the timer; later calls accumulate dt and fire
    // at most once each.
    void update(float dt);
    virtual void trigger() {}
    // Unschedules the timer from the scheduler that runs it.
    virtual void cancel() {}

    [[nodiscard]] float interval() const { return _interval; }
    void setInterval(float interval) { _interval = interval; }
    // The scheduler that runs this timer and that cancel() reaches.
    void setScheduler(GXScheduler* scheduler);

protected:
    float _interval = 0;
    float _elapsed = -1;  // -1: not started
    bool _runForever = false;
    bool _useDelay = false;
    uint32_t _nTimesExecuted = 0;
    uint32_t _repeat = 0;
    float _delay = 0;
    base::Weak<GXScheduler> _scheduler;
};

class GXTimerTargetSelector : public GXTimer {
public:
    static base::Ref<GXTimerTargetSelector> timerWithTarget(base::Object* target, GXSelector selector,
                                                            float interval = 0);
    bool initWithTarget(base::Object* target, GXSelector selector);
    bool initWithTarget(base::Object* target, GXSelector selector, float interval, uint32_t repeat, float delay);

    // Calls the selector with the time accumulated at the moment of firing.
    void trigger() override;
    void cancel() override;
    [[nodiscard]] GXSelector selector() const { return _selector; }
    [[nodiscard]] base::Object* target() const { return _target; }
    [[nodiscard]] std::string description() const override;

private:
    base::Object* _target = nullptr;
    GXSelector _selector = nullptr;
};

class GXTimerBlock : public GXTimer {
public:
    // Receives the time accumulated at the moment of firing, in seconds.
    using Block = std::function<void(float)>;

    static base::Ref<GXTimerBlock> timerWithTarget(base::Object* target, float interval, const std::string& key,
                                                   Block block);
    bool initWithTarget(base::Object* target, float interval, uint32_t repeat, float delay, const std::string& key,
                        Block block);

    void trigger() override;
    void cancel() override;
    [[nodiscard]] const std::string& key() const { return _key; }
    [[nodiscard]] base::Object* target() const { return _target; }
    [[nodiscard]] std::string description() const override;

private:
    Block _block;
    std::string _key;
    base::Object* _target = nullptr;
};
