#include "engine/timing/GXActionManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "engine/actions/GXAction.h"
#include "engine/actions/GXActionInterval.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/actions/detail/StepChanges.h"

using gx::detail::gStepChanges;

namespace {

// step() and isDone() as the action's class has them, called directly where the class keeps the
// interval's or the repeat-forever's own (GXAction::keptSteps()).
void stepAction(GXAction* action, float dt) {
    const uint8_t kept = action->keptSteps();
    if (kept & GXAction::kKeepsForeverStep) {
        static_cast<GXRepeatForever*>(action)->GXRepeatForever::step(dt);
    } else if (kept & GXAction::kKeepsIntervalStep) {
        static_cast<GXActionInterval*>(action)->GXActionInterval::step(dt);
    } else {
        action->step(dt);
    }
}

bool actionIsDone(const GXAction* action) {
    const uint8_t kept = action->keptSteps();
    if (kept & GXAction::kKeepsForeverDone) return false;
    if (kept & GXAction::kKeepsIntervalDone) return static_cast<const GXActionInterval*>(action)->GXActionInterval::isDone();
    return action->isDone();
}

// Releases the actions of an array taken out of its entry, last first (a release may reach back
// into the manager, which no longer knows them), and frees its items.
void releaseActions(gxArray& actions, base::Object** single) {
    objectArrayRemoveAll(&actions);
    if (actions.items != single) std::free(actions.items);
}

}  // namespace

GXActionManager::Entry& GXActionManager::Entry::operator=(Entry&& other) noexcept {
    actions = other.actions;
    single = other.single;
    if (other.actions.items == &other.single) actions.items = &single;
    target = other.target;
    paused = other.paused;
    removed = other.removed;
    other.actions = {0, 1, &other.single};
    other.target = nullptr;
    return *this;
}

GXActionManager::~GXActionManager() { removeAllActions(); }

std::string GXActionManager::description() const {
    char rest[32];
    std::snprintf(rest, sizeof rest, " = %p>", static_cast<const void*>(this));
    return "<" + className() + rest;
}

uint32_t GXActionManager::entryOf(const base::Object* target) const {
    return _entryOfTarget.find(target);
}

void GXActionManager::actionAllocWithHashElement(Entry& entry) {
    gxArray& actions = entry.actions;
    if (actions.count < actions.capacity) return;
    if (actions.items == &entry.single) {
        // Past the one slot held in the entry: four on the heap, doubled when full.
        auto* items = static_cast<base::Object**>(std::calloc(4, sizeof(base::Object*)));
        if (!items) std::abort();
        std::memcpy(items, actions.items, sizeof(base::Object*) * actions.count);
        actions.items = items;
        actions.capacity = 4;
    } else {
        objectArrayDoubleCapacity(&actions);
    }
}

void GXActionManager::deleteHashElement(uint32_t index) {
    // Taken out first: the releases below may reach back into the manager and grow its entries.
    Entry gone = std::move(_entries[index]);
    _entries[index].removed = true;
    _inPlace[index] = {};
    ++_removedEntries;
    ++gStepChanges;
    _entryOfTarget.erase(gone.target);
    releaseActions(gone.actions, &gone.single);
    // Last: releasing the target may run its destructor, which may call back in.
    gone.target->release();
}

void GXActionManager::compact() {
    if (_walks > 0 || _removedEntries == 0 || _removedEntries * 4 < _entries.size()) return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].removed) continue;
        if (kept != i) {
            _entries[kept] = std::move(_entries[i]);
            _inPlace[kept] = _inPlace[i];
            _entryOfTarget.set(_entries[kept].target, kept);
        }
        ++kept;
    }
    _entries.resize(kept);
    _inPlace.resize(kept + 1);
    _inPlace[kept] = {};
    _removedEntries = 0;
}

void GXActionManager::addAction(GXAction* action, base::Object* target, bool paused) {
    if (!action || !target) return;
    uint32_t index = entryOf(target);
    if (index == kNoEntry) {
        compact();
        index = static_cast<uint32_t>(_entries.size());
        Entry& entry = _entries.emplace_back();
        // The end's null becomes this entry's; a new one ends the array.
        _inPlace.emplace_back();
        entry.paused = paused;
        entry.target = target;
        target->retain();
        _entryOfTarget.set(target, index);
    }
    Entry& entry = _entries[index];
    actionAllocWithHashElement(entry);
    objectArrayAppend(&entry.actions, action);
    _inPlace[index] = {};
    ++gStepChanges;
    action->startWithTarget(target);
    // Looked up again: the start may have added targets, which moves the entries.
    index = entryOf(target);
    if (index != kNoEntry) entryChanged(index);
}

void GXActionManager::removeAllActions() {
    ++_walks;
    // Entries added meanwhile are reached too.
    for (uint32_t i = 0; i < _entries.size(); ++i) {
        if (!_entries[i].removed) removeAllActionsFromTarget(_entries[i].target);
    }
    --_walks;
    compact();
}

void GXActionManager::removeAllActionsFromTarget(base::Object* target) {
    if (!target) return;
    const uint32_t index = entryOf(target);
    if (index == kNoEntry) return;
    Entry& entry = _entries[index];
    ++gStepChanges;
    if (_stepping && _currentTarget == index) {
        // The action being stepped must outlive its own step; update() releases it.
        _salvagedAction = static_cast<GXAction*>(entry.actions.items[_currentIndex]);
        _salvagedAction->retain();
        _stepping = false;
    }
    if (_currentTarget == index) {
        _currentTargetSalvaged = true;
        // The entry stays, empty; its actions are let go outside it.
        gxArray actions = entry.actions;
        base::Object* single = entry.single;
        if (actions.items == &entry.single) actions.items = &single;
        entry.actions = {0, 1, &entry.single};
        _inPlace[index] = {};
        releaseActions(actions, &single);
    } else {
        deleteHashElement(index);
    }
}

void GXActionManager::removeActionAtIndex(uint32_t index, uint32_t entryIndex) {
    Entry& entry = _entries[entryIndex];
    auto* action = static_cast<GXAction*>(entry.actions.items[index]);
    ++gStepChanges;
    const bool current = _currentTarget == entryIndex;
    if (current && _stepping && index == _currentIndex) {
        action->retain();
        _stepping = false;
        _salvagedAction = action;
    }
    // Released after the entry is settled: its destructor may reach back into the manager.
    action->retain();
    objectArrayRemoveAt(&entry.actions, index);
    // Keeps the running walk from skipping the action that moved into this slot (the unsigned index
    // may wrap, before the first slot; the walk's increment wraps it back). Wrapped, it stands before
    // every slot: a later removal leaves it.
    if (current && _currentIndex != UINT32_MAX && _currentIndex >= index) --_currentIndex;
    if (entry.actions.count == 0 && !current) {
        deleteHashElement(entryIndex);
    } else {
        if (entry.actions.count == 0) _currentTargetSalvaged = true;
        entryChanged(entryIndex);
    }
    action->release();
}

void GXActionManager::removeAction(GXAction* action) {
    if (!action) return;
    const uint32_t entry = entryOf(action->originalTarget());
    if (entry == kNoEntry) return;
    const uint32_t index = objectArrayIndexOf(&_entries[entry].actions, action);
    if (index != kGXNotFound) removeActionAtIndex(index, entry);
}

void GXActionManager::removeActionByTag(int32_t tag, base::Object* target) {
    const uint32_t entry = entryOf(target);
    if (entry == kNoEntry) return;
    const gxArray& actions = _entries[entry].actions;
    for (uint32_t i = 0; i < actions.count; ++i) {
        auto* action = static_cast<GXAction*>(actions.items[i]);
        if (action->tag() == tag && action->originalTarget() == target) {
            removeActionAtIndex(i, entry);
            return;
        }
    }
}

GXAction* GXActionManager::getActionByTag(int32_t tag, base::Object* target) const {
    const uint32_t entry = entryOf(target);
    if (entry == kNoEntry) return nullptr;
    const gxArray& actions = _entries[entry].actions;
    for (uint32_t i = 0; i < actions.count; ++i) {
        auto* action = static_cast<GXAction*>(actions.items[i]);
        if (action->tag() == tag) return action;
    }
    return nullptr;
}

uint32_t GXActionManager::numberOfRunningActionsInTarget(base::Object* target) const {
    const uint32_t entry = entryOf(target);
    return entry == kNoEntry ? 0 : _entries[entry].actions.count;
}

void GXActionManager::pauseTarget(base::Object* target) {
    const uint32_t entry = entryOf(target);
    if (entry == kNoEntry) return;
    _entries[entry].paused = true;
    entryChanged(entry);
}

void GXActionManager::resumeTarget(base::Object* target) {
    const uint32_t entry = entryOf(target);
    if (entry == kNoEntry) return;
    _entries[entry].paused = false;
    entryChanged(entry);
}

GXTargetSet GXActionManager::pauseAllRunningActions() {
    GXTargetSet paused;
    paused.reserve(50);
    ++gStepChanges;
    for (uint32_t i = 0; i < _entries.size(); ++i) {
        Entry& entry = _entries[i];
        if (!entry.removed && !entry.paused) {
            entry.paused = true;
            _inPlace[i] = {};
            paused.insert(base::Ref<base::Object>(entry.target));
        }
    }
    return paused;
}

void GXActionManager::resumeTargets(const GXTargetSet& targets) {
    for (const auto& target : targets) resumeTarget(target.get());
}

void GXActionManager::entryChanged(uint32_t index) {
    ++gStepChanges;
    Entry& entry = _entries[index];
    _inPlace[index] = {};
    if (entry.removed || entry.paused || entry.actions.count != 1) return;
    base::Object* first = entry.actions.items[0];
    auto* action = static_cast<GXAction*>(first);
    constexpr uint8_t foreverKept = GXAction::kKeepsForeverStep | GXAction::kKeepsForeverDone;
    constexpr uint8_t intervalKept = GXAction::kKeepsIntervalStep | GXAction::kKeepsIntervalDone;
    // Exactly the class, whose inner action changes only through setInnerAction().
    if ((action->keptSteps() & foreverKept) != foreverKept || typeid(*action) != typeid(GXRepeatForever)) return;
    GXActionInterval* inner = static_cast<GXRepeatForever*>(action)->innerAction();
    if (!inner || (inner->keptSteps() & intervalKept) != intervalKept) return;
    _inPlace[index] = {inner, static_cast<GXRepeatForever*>(action)};
}

void GXActionManager::allEntriesChanged() {
    _innerActionChangesSeen = GXRepeatForever::innerActionChanges();
    for (uint32_t i = 0; i < _entries.size(); ++i) entryChanged(i);
}

void GXActionManager::finishStep(GXAction* action) {
    if (!_salvagedAction && actionIsDone(action)) {
        action->stop();
        // Not salvaged by its own removal, unless stop() removed it already.
        if (!_salvagedAction) {
            _stepping = false;
            removeAction(action);
        }
    }
    _stepping = false;
    if (_salvagedAction) {
        _salvagedAction = nullptr;
        action->release();
    }
}

void GXActionManager::stepActionsFrom(uint32_t i, float dt) {
    for (; _currentIndex < _entries[i].actions.count; ++_currentIndex) {
        auto* action = static_cast<GXAction*>(_entries[i].actions.items[_currentIndex]);
        _stepping = true;
        stepAction(action, dt);
        finishStep(action);
    }
}

void GXActionManager::finishEntry(uint32_t i) {
    _currentIndex = 0;
    // Removed only now, unless it was given new actions meanwhile.
    if (_currentTargetSalvaged && _entries[i].actions.count == 0) deleteHashElement(i);
    _currentTargetSalvaged = false;
    // A step changed some repeat's inner action: no entry's inner action in place is trusted.
    if (_innerActionChangesSeen != GXRepeatForever::innerActionChanges()) allEntriesChanged();
}

void GXActionManager::walkEntry(uint32_t i, float dt) {
    _currentTarget = i;
    _stepping = false;
    if (!_entries[i].paused) stepActionsFrom(i, dt);
    finishEntry(i);
}

uint32_t GXActionManager::stepInPlaceFrom(uint32_t i, float dt) {
    // Until a step changes something (the count of changes tells), the entries stay where they are.
    const uint32_t before = gStepChanges;
    _stepping = true;
    // The array's last null ends the walk. The hints lay out the common step (nothing changed, the
    // cycle goes on) as one straight run with a single taken branch, the loop's own.
    for (const InPlace* inPlace = &_inPlace[i];; ++i, ++inPlace) {
        GXActionInterval* inner = inPlace->inner;
        if (!inner) [[unlikely]] return i;
        _currentTarget = i;
        // The repeat-forever's own step, on its inner action.
        inner->GXActionInterval::step(dt);
        bool cycleChecked = false;
        if (gStepChanges == before) [[likely]] {
            if (!inner->GXActionInterval::isDone()) [[likely]] continue;
            inPlace->repeat->startNextCycleOf(inner);
            if (gStepChanges == before) continue;
            cycleChecked = true;
        }
        // Changed: the rest of the step goes the general way. The repeat was salvaged if removed,
        // and is still first in its entry otherwise.
        auto* repeat = static_cast<GXRepeatForever*>(
            _salvagedAction ? _salvagedAction : _entries[i].actions.items[_currentIndex]);
        if (!cycleChecked) {
            // As the repeat's own step goes on, with its inner action as it is now.
            GXActionInterval* now = repeat->innerAction();
            if (now && gxIntervalIsDone(now)) repeat->startNextCycle();
        }
        finishStep(repeat);
        ++_currentIndex;
        stepActionsFrom(i, dt);
        finishEntry(i);
        return i + 1;
    }
}

void GXActionManager::update(float dt) {
    ++_walks;
    if (_innerActionChangesSeen != GXRepeatForever::innerActionChanges()) allEntriesChanged();
    // Entries are read again after every step that changed them: a step may add targets, which
    // moves them.
    uint32_t i = 0;
    while (i < _entries.size()) {
        if (_inPlace[i].inner) {
            i = stepInPlaceFrom(i, dt);
        } else {
            if (!_entries[i].removed) walkEntry(i, dt);
            ++i;
        }
    }
    _currentTarget = kNoEntry;
    _stepping = false;
    --_walks;
    compact();
}
