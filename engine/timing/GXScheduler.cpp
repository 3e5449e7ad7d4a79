#include "engine/timing/GXScheduler.h"

#include <uthash.h>
#include <utlist.h>

#include <cstdio>

#include "engine/scene/GXArray.h"

struct GXUpdateListEntry {
    GXUpdateListEntry* prev = nullptr;
    GXUpdateListEntry* next = nullptr;
    GXSelector update = nullptr;  // the target's update, looked up once
    base::Object* target = nullptr;
    int32_t priority = 0;
    bool paused = false;
    bool markedForDeletion = false;
};

struct GXUpdateHashEntry {
    GXUpdateListEntry** list = nullptr;
    GXUpdateListEntry* entry = nullptr;
    base::Object* target = nullptr;  // retained; the hash key
    UT_hash_handle hh;
};

struct GXTimerHashEntry {
    gxArray* timers = nullptr;
    base::Object* target = nullptr;  // retained; the hash key
    uint32_t timerIndex = 0;
    GXTimer* currentTimer = nullptr;
    bool currentTimerSalvaged = false;
    bool paused = false;
    UT_hash_handle hh;
};

// A walk under way over timer entries or update list entries: the one it goes to next. Releasing a
// removed entry's target may end it, and its end may unschedule that next one; the removal then moves
// `next` on. Registered while it lasts (walks nest when a callback or an end unschedules all).
template <class Entry>
struct GXSchedulerWalk {
    GXSchedulerWalk(GXSchedulerWalk*& walks, Entry* first) : next(first), outer(walks), _walks(walks) { walks = this; }
    ~GXSchedulerWalk() { _walks = outer; }
    GXSchedulerWalk(const GXSchedulerWalk&) = delete;
    GXSchedulerWalk& operator=(const GXSchedulerWalk&) = delete;

    Entry* next;
    GXSchedulerWalk* const outer;

private:
    GXSchedulerWalk*& _walks;
};

namespace {

// Before `removed` is freed: a walk about to reach it goes to `after` instead.
template <class Entry>
void passOver(GXSchedulerWalk<Entry>* walks, const Entry* removed, Entry* after) {
    for (; walks; walks = walks->outer) {
        if (walks->next == removed) walks->next = after;
    }
}

GXTimer* timerAt(const GXTimerHashEntry* element, uint32_t index) {
    return static_cast<GXTimer*>(element->timers->items[index]);
}

// The first timer of that kind for which match answers true, or null.
template <class Timer, class Match>
Timer* findTimer(const GXTimerHashEntry* element, Match match) {
    for (uint32_t i = 0; i < element->timers->count; ++i) {
        auto* timer = dynamic_cast<Timer*>(timerAt(element, i));
        if (timer && match(timer)) return timer;
    }
    return nullptr;
}

}  // namespace

GXScheduler::~GXScheduler() { unscheduleAll(); }

std::string GXScheduler::description() const {
    char rest[64];
    std::snprintf(rest, sizeof rest, " = %p | timeScale = %0.2f >", static_cast<const void*>(this), _timeScale);
    return "<" + className() + rest;
}

GXTimerHashEntry* GXScheduler::timerEntryForTarget(base::Object* target, bool paused) {
    GXTimerHashEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (!element) {
        element = new GXTimerHashEntry;
        element->target = target;
        target->retain();
        HASH_ADD_PTR(_hashForTimers, target, element);
        // An existing entry keeps its own paused flag.
        element->paused = paused;
    }
    if (!element->timers) element->timers = objectArrayNew(10);
    return element;
}

void GXScheduler::scheduleSelector(GXSelector selector, base::Object* target, float interval, bool paused) {
    scheduleSelector(selector, target, interval, kGXRepeatForever, 0, paused);
}

void GXScheduler::scheduleSelector(GXSelector selector, base::Object* target, float interval, uint32_t repeat,
                                   float delay, bool paused) {
    if (!selector || !target) return;
    GXTimerHashEntry* element = timerEntryForTarget(target, paused);
    const auto same = [selector](const GXTimerTargetSelector* t) { return t->selector() == selector; };
    if (GXTimer* timer = findTimer<GXTimerTargetSelector>(element, same)) {
        timer->setInterval(interval);
        return;
    }
    auto timer = base::make<GXTimerTargetSelector>();
    timer->initWithTarget(target, selector, interval, repeat, delay);
    timer->setScheduler(this);
    objectArrayAppendWithResize(element->timers, timer.get());
}

void GXScheduler::scheduleBlockForKey(const std::string& key, base::Object* target, float interval, uint32_t repeat,
                                      float delay, bool paused, GXTimerBlock::Block block) {
    if (!block || !target) return;
    GXTimerHashEntry* element = timerEntryForTarget(target, paused);
    const auto same = [&key](const GXTimerBlock* t) { return t->key() == key; };
    if (GXTimer* timer = findTimer<GXTimerBlock>(element, same)) {
        timer->setInterval(interval);
        return;
    }
    auto timer = base::make<GXTimerBlock>();
    timer->initWithTarget(target, interval, repeat, delay, key, std::move(block));
    timer->setScheduler(this);
    objectArrayAppendWithResize(element->timers, timer.get());
}

void GXScheduler::salvageCurrentTimer(GXTimerHashEntry* element) {
    // The running timer must outlive its own firing; update() releases it.
    if (element->currentTimer && !element->currentTimerSalvaged) {
        element->currentTimer->retain();
        element->currentTimerSalvaged = true;
    }
}

void GXScheduler::unscheduleTimerAt(GXTimerHashEntry* element, uint32_t index) {
    // Let go last, once the entry is settled: its end (its block's) may unschedule a sibling.
    const base::Ref<GXTimer> held(timerAt(element, index));
    if (held.get() == element->currentTimer) salvageCurrentTimer(element);
    objectArrayRemoveAt(element->timers, index);
    // Keeps the running loop from skipping the timer that moved into this slot (the unsigned index
    // may wrap to the maximum, before the first slot; the loop's increment wraps it back). Wrapped,
    // it stands before every slot: a later removal leaves it.
    if (element->timerIndex != UINT32_MAX && element->timerIndex >= index) --element->timerIndex;
    if (element->timers->count == 0) {
        if (_currentTarget == element) {
            _currentTargetSalvaged = true;
        } else {
            removeHashElement(element);
        }
    }
}

template <class Timer, class Match>
void GXScheduler::unscheduleFirstTimer(base::Object* target, Match match) {
    GXTimerHashEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (!element) return;
    if (GXTimer* timer = findTimer<Timer>(element, match)) {
        unscheduleTimerAt(element, objectArrayIndexOf(element->timers, timer));
    }
}

void GXScheduler::unscheduleSelector(GXSelector selector, base::Object* target) {
    if (!selector || !target) return;
    unscheduleFirstTimer<GXTimerTargetSelector>(
        target, [selector](const GXTimerTargetSelector* t) { return t->selector() == selector; });
}

void GXScheduler::unscheduleBlockForKey(const std::string& key, base::Object* target) {
    if (!target) return;
    unscheduleFirstTimer<GXTimerBlock>(target, [&key](const GXTimerBlock* t) { return t->key() == key; });
}

void GXScheduler::unscheduleTimer(const GXTimer* timer, base::Object* target) {
    if (!timer || !target) return;
    unscheduleFirstTimer<GXTimer>(target, [timer](const GXTimer* t) { return t == timer; });
}

void GXScheduler::removeHashElement(GXTimerHashEntry* element) {
    passOver(_timerWalks, element, static_cast<GXTimerHashEntry*>(element->hh.next));
    HASH_DEL(_hashForTimers, element);
    objectArrayFree(element->timers);
    base::Object* target = element->target;
    delete element;
    // Last: releasing the target may run its destructor, which may call back in.
    target->release();
}

void GXScheduler::priorityIn(GXUpdateListEntry** list, base::Object* target, GXSelector update, int32_t priority,
                             bool paused) {
    auto* entry = newUpdateEntry(list, target, update, priority, paused);
    GXUpdateListEntry* element = nullptr;
    DL_FOREACH(*list, element) {
        if (element->priority > priority) break;
    }
    // Before the first entry of greater priority, so equal priorities keep their order.
    if (element) {
        DL_PREPEND_ELEM(*list, element, entry);
    } else {
        DL_APPEND(*list, entry);
    }
}

void GXScheduler::appendIn(GXUpdateListEntry** list, base::Object* target, GXSelector update, bool paused) {
    GXUpdateListEntry* entry = newUpdateEntry(list, target, update, 0, paused);
    DL_APPEND(*list, entry);
}

GXUpdateListEntry* GXScheduler::newUpdateEntry(GXUpdateListEntry** list, base::Object* target, GXSelector update,
                                               int32_t priority, bool paused) {
    auto* entry = new GXUpdateListEntry;
    entry->update = update;
    entry->target = target;
    entry->priority = priority;
    entry->paused = paused;

    auto* hashElement = new GXUpdateHashEntry;
    hashElement->target = target;
    target->retain();
    hashElement->list = list;
    hashElement->entry = entry;
    HASH_ADD_PTR(_hashForUpdates, target, hashElement);
    return entry;
}

void GXScheduler::scheduleUpdateForTarget(base::Object* target, GXSelector update, int32_t priority, bool paused) {
    if (!target || !update) return;
    GXUpdateHashEntry* hashElement = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, hashElement);
    if (hashElement) {
        hashElement->entry->markedForDeletion = false;
        return;
    }
    if (priority == 0) {
        appendIn(&_updates0, target, update, paused);
    } else if (priority < 0) {
        priorityIn(&_updatesNeg, target, update, priority, paused);
    } else {
        priorityIn(&_updatesPos, target, update, priority, paused);
    }
}

void GXScheduler::removeUpdateFromHash(GXUpdateListEntry* entry) {
    GXUpdateHashEntry* element = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &entry->target, element);
    if (!element) return;
    passOver(_updateWalks, element->entry, element->entry->next);
    DL_DELETE(*element->list, element->entry);
    delete element->entry;
    HASH_DEL(_hashForUpdates, element);
    base::Object* target = element->target;
    delete element;
    target->release();
}

void GXScheduler::unscheduleUpdateForTarget(const base::Object* target) {
    if (!target) return;
    GXUpdateHashEntry* element = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, element);
    if (!element) return;
    if (_updateHashLocked) {
        element->entry->markedForDeletion = true;
    } else {
        removeUpdateFromHash(element->entry);
    }
}

void GXScheduler::unscheduleAllForTarget(base::Object* target) {
    if (!target) return;
    GXTimerHashEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    // The update entry first, while a timers' entry still holds the target: its last entry to go may end
    // it, and nothing here reads it after that.
    unscheduleUpdateForTarget(target);
    if (!element) return;
    if (_currentTarget == element) {
        if (objectArrayContains(element->timers, element->currentTimer)) salvageCurrentTimer(element);
        objectArrayRemoveAll(element->timers);
        // As though each timer had been unscheduled in turn: the running loop stands before the first
        // slot, so timers the callback schedules next start in this tick, wherever the running one stood.
        element->timerIndex = UINT32_MAX;
        _currentTargetSalvaged = true;
    } else {
        // The timers go with the entry, after it has left the hash: a timer's end (its block's) that
        // unschedules a sibling then finds no entry, where it used to remove and free the entry
        // while its timers were still being let go.
        removeHashElement(element);
    }
}

void GXScheduler::unscheduleAll() { unscheduleAllWithMinPriority(kGXPrioritySystem); }

template <class Pred>
void GXScheduler::unscheduleUpdatesWhere(Pred pred) {
    for (GXUpdateListEntry** list : {&_updatesNeg, &_updates0, &_updatesPos}) {
        GXSchedulerWalk<GXUpdateListEntry> walk(_updateWalks, *list);
        while (GXUpdateListEntry* entry = walk.next) {
            walk.next = entry->next;
            if (pred(entry->priority)) unscheduleUpdateForTarget(entry->target);
        }
    }
}

void GXScheduler::unscheduleAllWithMinPriority(int32_t minPriority) {
    GXSchedulerWalk<GXTimerHashEntry> walk(_timerWalks, _hashForTimers);
    while (GXTimerHashEntry* element = walk.next) {
        walk.next = static_cast<GXTimerHashEntry*>(element->hh.next);
        unscheduleAllForTarget(element->target);
    }
    unscheduleUpdatesWhere([minPriority](int32_t priority) { return priority >= minPriority; });
}

void GXScheduler::pauseTarget(base::Object* target) {
    if (!target) return;
    GXTimerHashEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element) element->paused = true;
    GXUpdateHashEntry* update = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, update);
    if (update) update->entry->paused = true;
}

void GXScheduler::resumeTarget(base::Object* target) {
    if (!target) return;
    GXTimerHashEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element) element->paused = false;
    GXUpdateHashEntry* update = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, update);
    if (update) update->entry->paused = false;
}

bool GXScheduler::isTargetPaused(base::Object* target) const {
    if (!target) return false;
    GXTimerHashEntry* element = nullptr;
    HASH_FIND_PTR(_hashForTimers, &target, element);
    if (element) return element->paused;
    GXUpdateHashEntry* update = nullptr;
    HASH_FIND_PTR(_hashForUpdates, &target, update);
    return update ? update->entry->paused : false;
}

GXTargetSet GXScheduler::pauseAllTargets() { return pauseAllTargetsWithMinPriority(kGXPrioritySystem); }

GXTargetSet GXScheduler::pauseAllTargetsWithMinPriority(int32_t minPriority) {
    GXTargetSet paused;
    paused.reserve(50);
    for (GXTimerHashEntry* element = _hashForTimers; element;
         element = static_cast<GXTimerHashEntry*>(element->hh.next)) {
        element->paused = true;
        paused.insert(base::Ref<base::Object>(element->target));
    }
    for (GXUpdateListEntry* list : {_updatesNeg, _updates0, _updatesPos}) {
        GXUpdateListEntry* entry = nullptr;
        DL_FOREACH(list, entry) {
            if (entry->priority >= minPriority) {
                entry->paused = true;
                paused.insert(base::Ref<base::Object>(entry->target));
            }
        }
    }
    return paused;
}

void GXScheduler::resumeTargets(const GXTargetSet& targets) {
    for (const auto& target : targets) resumeTarget(target.get());
}

void GXScheduler::update(float dt) {
    if (_paused) return;
    _updateHashLocked = true;
    if (_timeScale != 1.0f) dt *= _timeScale;

    // Update targets: removals meanwhile only mark entries, so the next link stays valid.
    for (GXUpdateListEntry** list : {&_updatesNeg, &_updates0, &_updatesPos}) {
        GXUpdateListEntry *entry = nullptr, *next = nullptr;
        DL_FOREACH_SAFE(*list, entry, next) {
            if (!entry->paused && !entry->markedForDeletion) (entry->target->*entry->update)(dt);
        }
    }

    // Timers: an entry or timer removed during its own turn is salvaged, not freed.
    GXSchedulerWalk<GXTimerHashEntry> walk(_timerWalks, _hashForTimers);
    while (GXTimerHashEntry* element = walk.next) {
        _currentTarget = element;
        _currentTargetSalvaged = false;
        if (!element->paused) {
            for (element->timerIndex = 0; element->timerIndex < element->timers->count; ++element->timerIndex) {
                element->currentTimer = timerAt(element, element->timerIndex);
                element->currentTimerSalvaged = false;
                element->currentTimer->update(dt);
                if (element->currentTimerSalvaged) element->currentTimer->release();
                element->currentTimer = nullptr;
            }
        }
        walk.next = static_cast<GXTimerHashEntry*>(element->hh.next);
        // Its turn is over: an entry whose last timer an end unschedules from here on (a target let go
        // below) goes at once. Marked for a turn that had passed, it kept its target for good.
        _currentTarget = nullptr;
        if (_currentTargetSalvaged && element->timers->count == 0) removeHashElement(element);
    }

    for (GXUpdateListEntry** list : {&_updatesNeg, &_updates0, &_updatesPos}) {
        GXUpdateListEntry *entry = nullptr, *next = nullptr;
        DL_FOREACH_SAFE(*list, entry, next) {
            if (entry->markedForDeletion) removeUpdateFromHash(entry);
        }
    }

    _updateHashLocked = false;
}
