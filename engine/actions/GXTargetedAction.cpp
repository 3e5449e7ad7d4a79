/*
 * Passes start, progress and stop on to a held action, which works on the forced target while this
 * object does the timing. A start picks the object to drive and clears the update guard, so it has
 * to come before the first update; stop lets that object go.
 */
#include "engine/actions/GXTargetedAction.h"

#include "engine/actions/GXActionInstant.h"

base::Ref<GXTargetedAction> GXTargetedAction::actionWithTarget(base::Object* target, GXFiniteTimeAction* action) {
    auto a = base::make<GXTargetedAction>();
    return a->initWithTarget(target, action) ? a : nullptr;
}

bool GXTargetedAction::initWithTarget(base::Object* target, GXFiniteTimeAction* action) {
    if (!action || !GXActionInterval::initWithDuration(action->duration())) return false;
    _forcedTarget = target;
    _action = action;
    _actionIsInstant = dynamic_cast<GXActionInstant*>(action) != nullptr;
    return true;
}

// The action is duplicated, but the copy drives the same forced target object.
base::Ref<GXAction> GXTargetedAction::copy() const {
    auto action = base::dynamic_ref_cast<GXFiniteTimeAction>(_action->copy());
    return actionWithTarget(_forcedTarget.get(), action.get());
}

void GXTargetedAction::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    _drivenTarget = _forcedTarget;
    _updatedSinceStart = false;
    _action->startWithTarget(_drivenTarget.get());
}

void GXTargetedAction::stop() {
    // The action stops while the object it was started on is still held; letting go first could
    // free that object under it.
    _action->stop();
    _drivenTarget = nullptr;
}

void GXTargetedAction::update(float time) {
    if (_updatedSinceStart && _actionIsInstant) return;
    _updatedSinceStart = true;
    _action->update(time);
}
