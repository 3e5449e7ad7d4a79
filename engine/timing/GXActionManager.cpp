#include "engine/timing/GXActionManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/actions/GXAction.h"
#include "engine/actions/GXActionInterval.h"
#include "engine/actions/GXRepeatForever.h"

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
    actionIndex = other.actionIndex;
    currentActionSalvaged = other.currentActionSalvaged;
    paused = other.paused;
    removed = other.removed;
    currentAction = other.currentAction;
    target = other.target;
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
    const auto found = _entryOfTarget.find(target);
    return found == _entryOfTarget.end() ? kNoEntry : found->second;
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
    ++_removedEntries;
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
            _entryOfTarget[_entries[kept].target] = kept;
        }
        ++kept;
    }
    _entries.resize(kept);
    _removedEntries = 0;
}

void GXActionManager::addAction(GXAction* action, base::Object* target, bool paused) {
    if (!action || !target) return;
    uint32_t index = entryOf(target);
    if (index == kNoEntry) {
        compact();
        index = static_cast<uint32_t>(_entries.size());
        Entry& entry = _entries.emplace_back();
        entry.paused = paused;
        entry.target = target;
        target->retain();
        _entryOfTarget.emplace(target, index);
    }
    Entry& entry = _entries[index];
    actionAllocWithHashElement(entry);
    objectArrayAppend(&entry.actions, action);
    action->startWithTarget(target);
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
    if (objectArrayContains(&entry.actions, entry.currentAction) && !entry.currentActionSalvaged) {
        // The action being stepped must outlive its own step; update() releases it.
        entry.currentAction->retain();
        entry.currentActionSalvaged = true;
    }
    if (_currentTarget == index) {
        _currentTargetSalvaged = true;
        // The entry stays, empty; its actions are let go outside it.
        gxArray actions = entry.actions;
        base::Object* single = entry.single;
        if (actions.items == &entry.single) actions.items = &single;
        entry.actions = {0, 1, &entry.single};
        releaseActions(actions, &single);
    } else {
        deleteHashElement(index);
    }
}

void GXActionManager::removeActionAtIndex(uint32_t index, uint32_t entryIndex) {
    Entry& entry = _entries[entryIndex];
    auto* action = static_cast<GXAction*>(entry.actions.items[index]);
    if (action == entry.currentAction && !entry.currentActionSalvaged) {
        entry.currentAction->retain();
        entry.currentActionSalvaged = true;
    }
    // Released after the entry is settled: its destructor may reach back into the manager.
    action->retain();
    objectArrayRemoveAt(&entry.actions, index);
    // Keeps the running loop from skipping the action that moved into this slot
    // (the unsigned index may wrap; the loop's increment wraps it back).
    if (entry.actionIndex >= index) --entry.actionIndex;
    if (entry.actions.count == 0) {
        if (_currentTarget == entryIndex) {
            _currentTargetSalvaged = true;
        } else {
            deleteHashElement(entryIndex);
        }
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
    if (entry != kNoEntry) _entries[entry].paused = true;
}

void GXActionManager::resumeTarget(base::Object* target) {
    const uint32_t entry = entryOf(target);
    if (entry != kNoEntry) _entries[entry].paused = false;
}

GXTargetSet GXActionManager::pauseAllRunningActions() {
    GXTargetSet paused;
    paused.reserve(50);
    for (Entry& entry : _entries) {
        if (!entry.removed && !entry.paused) {
            entry.paused = true;
            paused.insert(base::Ref<base::Object>(entry.target));
        }
    }
    return paused;
}

void GXActionManager::resumeTargets(const GXTargetSet& targets) {
    for (const auto& target : targets) resumeTarget(target.get());
}

void GXActionManager::update(float dt) {
    ++_walks;
    // Entries are read again after every step: a step may add targets, which moves them.
    for (uint32_t i = 0; i < _entries.size(); ++i) {
        if (_entries[i].removed) continue;
        _currentTarget = i;
        _currentTargetSalvaged = false;
        if (!_entries[i].paused) {
            for (_entries[i].actionIndex = 0; _entries[i].actionIndex < _entries[i].actions.count;
                 ++_entries[i].actionIndex) {
                Entry& entry = _entries[i];
                auto* action = static_cast<GXAction*>(entry.actions.items[entry.actionIndex]);
                entry.currentAction = action;
                entry.currentActionSalvaged = false;
                stepAction(action, dt);
                if (_entries[i].currentActionSalvaged) {
                    // Removed during its own step.
                    action->release();
                } else if (actionIsDone(action)) {
                    action->stop();
                    // Cleared first so that the removal does not salvage it.
                    _entries[i].currentAction = nullptr;
                    removeAction(action);
                }
            }
            _entries[i].currentAction = nullptr;
        }
        // Removed only now, unless it was given new actions meanwhile.
        if (_currentTargetSalvaged && _entries[i].actions.count == 0) deleteHashElement(i);
    }
    _currentTarget = kNoEntry;
    --_walks;
    compact();
}
