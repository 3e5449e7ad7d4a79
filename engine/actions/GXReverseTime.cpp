/*
 * Wraps an action and feeds it mirrored progress: a quarter of the way through the wrapper, the
 * action is updated at 0.75. Starts and stops are passed on to it, and the wrapper takes its
 * duration from it.
 */
#include "engine/actions/GXReverseTime.h"

#include "engine/actions/GXActionInstant.h"

base::Ref<GXReverseTime> GXReverseTime::actionWithAction(GXFiniteTimeAction* action) {
    auto a = base::make<GXReverseTime>();
    return a->initWithAction(action) ? a : nullptr;
}

bool GXReverseTime::initWithAction(GXFiniteTimeAction* action) {
    if (!action || !GXActionInterval::initWithDuration(action->duration())) return false;
    _other = action;
    _otherIsInstant = dynamic_cast<GXActionInstant*>(action) != nullptr;
    return true;
}

base::Ref<GXAction> GXReverseTime::copy() const {
    auto other = base::dynamic_ref_cast<GXFiniteTimeAction>(_other->copy());
    return actionWithAction(other.get());
}

void GXReverseTime::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    _updatedSinceStart = false;
    _other->startWithTarget(target);
}

void GXReverseTime::stop() {
    _other->stop();
    GXActionInterval::stop();
}

void GXReverseTime::update(float time) {
    // An instant action gets the update at 0, as 1, and the later one at 1 is dropped; otherwise a
    // call back would run twice per start.
    if (_updatedSinceStart && _otherIsInstant) return;
    _updatedSinceStart = true;
    _other->update(1 - time);
}

base::Ref<GXAction> GXReverseTime::reverse() const { return _other->copy(); }
