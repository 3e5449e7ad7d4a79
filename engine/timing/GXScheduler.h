// The engine's clock: per-frame update targets ordered by priority, and selector
// and block timers per target, all pausable and removable from inside their own
// callbacks. Main thread only. Owned by the director; retains every scheduled target.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "base/core/Ref.h"
#include "engine/timing/GXSelector.h"
#include "engine/timing/GXTimer.h"

// The priority of the action manager: before every other update target.
inline constexpr int32_t kGXPrioritySystem = std::numeric_limits<int32_t>::min();

struct GXUpdateListEntry;
struct GXUpdateHashEntry;
struct GXTimerHashEntry;
template <class Entry>
struct GXSchedulerWalk;

class GXScheduler : public base::Object {
public:
    GXScheduler() = default;
    ~GXScheduler() override;

    // Multiplies every delta time; 1.0.
    [[nodiscard]] float timeScale() const { return _timeScale; }
    void setTimeScale(float timeScale) { _timeScale = timeScale; }
    // While true, update() does nothing.
    [[nodiscard]] bool isPaused() const { return _paused; }

    // Per-frame update: target->update(dt) every tick. Negative priorities run
    // first, then 0, then positive; equal priorities in order of registration.
    // A target already scheduled keeps its priority and paused flag (an entry
    // unscheduled during this tick is revived).
    template <class T>
    void scheduleUpdateForTarget(T* target, int32_t priority, bool paused) {
        scheduleUpdateForTarget(target, gxSelector(&T::update), priority, paused);
    }
    void scheduleUpdateForTarget(base::Object* target, GXSelector update, int32_t priority, bool paused);
    void unscheduleUpdateForTarget(const base::Object* target);

    // Timers, for ever with no delay. Scheduling the same target and selector
    // (or block key) again only changes the interval (seconds).
    void scheduleSelector(GXSelector selector, base::Object* target, float interval, bool paused);
    void scheduleSelector(GXSelector selector, base::Object* target, float interval, uint32_t repeat, float delay,
                          bool paused);
    void scheduleBlockForKey(const std::string& key, base::Object* target, float interval, uint32_t repeat,
                             float delay, bool paused, GXTimerBlock::Block block);
    void unscheduleSelector(GXSelector selector, base::Object* target);
    void unscheduleBlockForKey(const std::string& key, base::Object* target);
    // That very timer of the target, while it is scheduled (a counted timer's end): one unscheduled
    // during its own last firing leaves a timer scheduled afresh under its selector or key alone.
    void unscheduleTimer(const GXTimer* timer, base::Object* target);

    // Timers and the update entry of the target.
    void unscheduleAllForTarget(base::Object* target);
    void unscheduleAll();
    // Every timer (and the update entry of every target with timers), then the
    // other update entries whose priority is at least minPriority.
    void unscheduleAllWithMinPriority(int32_t minPriority);

    // Older names (the shared one is the shared director's scheduler).
    static GXScheduler* sharedScheduler();
    void scheduleSelectorPausedRepeatDelay(GXSelector selector, base::Object* target, float interval, bool paused,
                                           uint32_t repeat, float delay)
    {
        scheduleSelector(selector, target, interval, repeat, delay, paused);
    }
    void unscheduleAllSelectorsForTarget(base::Object* target) { unscheduleAllForTarget(target); }
    void unscheduleAllSelectorsWithMinPriority(int32_t minPriority) { unscheduleAllWithMinPriority(minPriority); }
    void unscheduleAllSelectors() { unscheduleAll(); }

    void pauseTarget(base::Object* target);
    void resumeTarget(base::Object* target);
    [[nodiscard]] bool isTargetPaused(base::Object* target) const;
    GXTargetSet pauseAllTargets();
    GXTargetSet pauseAllTargetsWithMinPriority(int32_t minPriority);
    void resumeTargets(const GXTargetSet& targets);

    // One tick: update targets, then the timers of each target in the order in
    // which their first timer was scheduled. dt in seconds, before time scale.
    void update(float dt);

    [[nodiscard]] std::string description() const override;

private:
    void priorityIn(GXUpdateListEntry** list, base::Object* target, GXSelector update, int32_t priority,
                    bool paused);
    void appendIn(GXUpdateListEntry** list, base::Object* target, GXSelector update, bool paused);
    // A list entry not yet linked into the list, and its hash entry (target retained).
    GXUpdateListEntry* newUpdateEntry(GXUpdateListEntry** list, base::Object* target, GXSelector update,
                                      int32_t priority, bool paused);
    void removeHashElement(GXTimerHashEntry* element);
    void removeUpdateFromHash(GXUpdateListEntry* entry);
    GXTimerHashEntry* timerEntryForTarget(base::Object* target, bool paused);
    void unscheduleTimerAt(GXTimerHashEntry* element, uint32_t index);
    template <class Timer, class Match>
    void unscheduleFirstTimer(base::Object* target, Match match);
    void salvageCurrentTimer(GXTimerHashEntry* element);
    template <class Pred>
    void unscheduleUpdatesWhere(Pred pred);

    // Walks under way over the timer entries and over the update lists, innermost first.
    GXSchedulerWalk<GXTimerHashEntry>* _timerWalks = nullptr;
    GXSchedulerWalk<GXUpdateListEntry>* _updateWalks = nullptr;
    float _timeScale = 1.0f;
    GXUpdateListEntry* _updatesNeg = nullptr;
    GXUpdateListEntry* _updates0 = nullptr;
    GXUpdateListEntry* _updatesPos = nullptr;
    GXUpdateHashEntry* _hashForUpdates = nullptr;
    GXTimerHashEntry* _hashForTimers = nullptr;
    GXTimerHashEntry* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
    bool _updateHashLocked = false;
    bool _paused = false;
};
