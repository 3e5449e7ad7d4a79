#include "engine/timing/GXActionManager.h"

#include <uthash.h>

#include <cstdio>
#include <cstdlib>

#include "engine/actions/GXAction.h"
#include "engine/actions/GXActionInterval.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/scene/GXArray.h"

// What a tick reads comes first, so that one target's turn touches one cache line.
struct GXActionHashElement {
    gxArray actions;  // its items are made with the entry
    uint32_t actionIndex = 0;
    bool currentActionSalvaged = false;
    bool paused = false;
    GXAction* currentAction = nullptr;
    UT_hash_handle hh;
    base::Object* target = nullptr;  // retained; the hash key
};

namespace {

GXAction* actionAt(const GXActionHashElement* element, uint32_t index) {
    return static_cast<GXAction*>(element->actions.items[index]);
}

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

}  // namespace

GXActionManager::~GXActionManager() { removeAllActions(); }

std::string GXActionManager::description() const {
    char rest[32];
    std::snprintf(rest, sizeof rest, " = %p>", static_cast<const void*>(this));
    return "<" + className() + rest;
}

void GXActionManager::actionAllocWithHashElement(GXActionHashElement* element) {
    gxArray& actions = element->actions;
    if (!actions.items) {
        actions.capacity = 4;
        actions.items = static_cast<base::Object**>(std::calloc(actions.capacity, sizeof(base::Object*)));
        if (!actions.items) std::abort();
    } else if (actions.count == actions.capacity) {
        objectArrayDoubleCapacity(&actions);
    }
}

void GXActionManager::deleteHashElement(GXActionHashElement* element) {
    HASH_DEL(_targets, element);
    objectArrayRemoveAll(&element->actions);
    std::free(element->actions.items);
    base::Object* target = element->target;
    delete element;
    // Last: releasing the target may run its destructor, which may call back in.
    target->release();
}

void GXActionManager::addAction(GXAction* action, base::Object* target, bool paused) {
    if (!action || !target) return;
    GXActionHashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (!element) {
        element = new GXActionHashElement;
        element->paused = paused;
        element->target = target;
        target->retain();
        HASH_ADD_PTR(_targets, target, element);
    }
    actionAllocWithHashElement(element);
    objectArrayAppend(&element->actions, action);
    action->startWithTarget(target);
}

void GXActionManager::removeAllActions() {
    for (GXActionHashElement* element = _targets; element;) {
        auto* next = static_cast<GXActionHashElement*>(element->hh.next);
        removeAllActionsFromTarget(element->target);
        element = next;
    }
}

void GXActionManager::removeAllActionsFromTarget(base::Object* target) {
    if (!target) return;
    GXActionHashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (!element) return;
    if (objectArrayContains(&element->actions, element->currentAction) && !element->currentActionSalvaged) {
        // The action being stepped must outlive its own step; update() releases it.
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }
    objectArrayRemoveAll(&element->actions);
    if (_currentTarget == element) {
        _currentTargetSalvaged = true;
    } else {
        deleteHashElement(element);
    }
}

void GXActionManager::removeActionAtIndex(uint32_t index, GXActionHashElement* element) {
    GXAction* action = actionAt(element, index);
    if (action == element->currentAction && !element->currentActionSalvaged) {
        element->currentAction->retain();
        element->currentActionSalvaged = true;
    }
    objectArrayRemoveAt(&element->actions, index);
    // Keeps the running loop from skipping the action that moved into this slot
    // (the unsigned index may wrap; the loop's increment wraps it back).
    if (element->actionIndex >= index) --element->actionIndex;
    if (element->actions.count == 0) {
        if (_currentTarget == element) {
            _currentTargetSalvaged = true;
        } else {
            deleteHashElement(element);
        }
    }
}

void GXActionManager::removeAction(GXAction* action) {
    if (!action) return;
    base::Object* target = action->originalTarget();
    GXActionHashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (!element) return;
    const uint32_t index = objectArrayIndexOf(&element->actions, action);
    if (index != kGXNotFound) removeActionAtIndex(index, element);
}

void GXActionManager::removeActionByTag(int32_t tag, base::Object* target) {
    GXActionHashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (!element) return;
    for (uint32_t i = 0; i < element->actions.count; ++i) {
        GXAction* action = actionAt(element, i);
        if (action->tag() == tag && action->originalTarget() == target) {
            removeActionAtIndex(i, element);
            return;
        }
    }
}

GXAction* GXActionManager::getActionByTag(int32_t tag, base::Object* target) const {
    GXActionHashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (!element) return nullptr;
    for (uint32_t i = 0; i < element->actions.count; ++i) {
        if (actionAt(element, i)->tag() == tag) return actionAt(element, i);
    }
    return nullptr;
}

uint32_t GXActionManager::numberOfRunningActionsInTarget(base::Object* target) const {
    GXActionHashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    return element ? element->actions.count : 0;
}

void GXActionManager::pauseTarget(base::Object* target) {
    GXActionHashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (element) element->paused = true;
}

void GXActionManager::resumeTarget(base::Object* target) {
    GXActionHashElement* element = nullptr;
    HASH_FIND_PTR(_targets, &target, element);
    if (element) element->paused = false;
}

GXTargetSet GXActionManager::pauseAllRunningActions() {
    GXTargetSet paused;
    paused.reserve(50);
    for (GXActionHashElement* element = _targets; element;
         element = static_cast<GXActionHashElement*>(element->hh.next)) {
        if (!element->paused) {
            element->paused = true;
            paused.insert(base::Ref<base::Object>(element->target));
        }
    }
    return paused;
}

void GXActionManager::resumeTargets(const GXTargetSet& targets) {
    for (const auto& target : targets) resumeTarget(target.get());
}

void GXActionManager::update(float dt) {
    for (GXActionHashElement* element = _targets; element;) {
        _currentTarget = element;
        _currentTargetSalvaged = false;
        if (!element->paused) {
            for (element->actionIndex = 0; element->actionIndex < element->actions.count; ++element->actionIndex) {
                GXAction* action = actionAt(element, element->actionIndex);
                element->currentAction = action;
                element->currentActionSalvaged = false;
                stepAction(action, dt);
                if (element->currentActionSalvaged) {
                    // Removed during its own step.
                    action->release();
                } else if (actionIsDone(action)) {
                    action->stop();
                    // Cleared first so that the removal does not salvage it.
                    element->currentAction = nullptr;
                    removeAction(action);
                }
            }
            element->currentAction = nullptr;
        }
        // Taken after the steps: entries removed meanwhile are skipped.
        element = static_cast<GXActionHashElement*>(element->hh.next);
        if (_currentTargetSalvaged && _currentTarget->actions.count == 0) deleteHashElement(_currentTarget);
    }
    _currentTarget = nullptr;
}
