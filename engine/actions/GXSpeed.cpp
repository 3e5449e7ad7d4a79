/*
 * Runs an inner interval action on scaled time. It keeps no clock of its own: progress and
 * completion are read from the inner action, and starts and stops are passed on to it. An inner
 * action of null is accepted, in which case steps do nothing and the action is never done.
 */
#include "engine/actions/GXSpeed.h"

base::Ref<GXSpeed> GXSpeed::actionWithAction(GXActionInterval* action, float speed) {
    auto a = base::make<GXSpeed>();
    return a->initWithAction(action, speed) ? a : nullptr;
}

bool GXSpeed::initWithAction(GXActionInterval* action, float speed) {
    if (!GXAction::init()) return false;
    _innerAction = action;
    _speed = speed;
    return true;
}

base::Ref<GXAction> GXSpeed::copy() const {
    auto inner = _innerAction ? base::dynamic_ref_cast<GXActionInterval>(_innerAction->copy()) : nullptr;
    auto a = base::make<GXSpeed>();
    a->initWithAction(inner.get(), _speed);
    return a;
}

void GXSpeed::startWithTarget(base::Object* target) {
    GXAction::startWithTarget(target);
    if (_innerAction) _innerAction->startWithTarget(target);
}

void GXSpeed::stop() {
    if (_innerAction) _innerAction->stop();
    GXAction::stop();
}

void GXSpeed::step(float dt) {
    // The factor is read at every step, so a changed speed applies from the next step on: at speed
    // 2, a dt of 0.1 advances the inner action by 0.2.
    if (_innerAction) gxStepInterval(_innerAction.get(), dt * _speed);
}

bool GXSpeed::isDone() const { return _innerAction && gxIntervalIsDone(_innerAction.get()); }

base::Ref<GXAction> GXSpeed::reverse() const {
    // Without an inner reverse there is none: a speed around nothing is never done.
    auto inner = _innerAction ? base::dynamic_ref_cast<GXActionInterval>(_innerAction->reverse()) : nullptr;
    return inner ? actionWithAction(inner.get(), _speed) : nullptr;
}
