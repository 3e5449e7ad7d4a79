#include "engine/actions/GXRepeatForever.h"

base::Ref<GXRepeatForever> GXRepeatForever::actionWithAction(GXActionInterval* action) {
    auto a = base::make<GXRepeatForever>();
    return a->initWithAction(action) ? a : nullptr;
}

bool GXRepeatForever::initWithAction(GXActionInterval* action) {
    if (!GXAction::init()) return false;
    setInnerAction(action);
    return true;
}

base::Ref<GXAction> GXRepeatForever::copy() const {
    auto inner = _innerAction ? base::dynamic_ref_cast<GXActionInterval>(_innerAction->copy()) : nullptr;
    auto a = base::make<GXRepeatForever>();
    a->initWithAction(inner.get());
    return a;
}

void GXRepeatForever::startWithTarget(base::Object* target) {
    GXAction::startWithTarget(target);
    if (_innerAction) _innerAction->startWithTarget(target);
}

void GXRepeatForever::startNextCycleOf(GXActionInterval* inner) {
    const float diff = inner->elapsed() - inner->duration();
    inner->startWithTarget(_target);
    // The zero step consumes the restarted action's first tick, so the
    // overshoot of the finished cycle counts in the next one.
    gxStepInterval(inner, 0);
    gxStepInterval(inner, diff);
}

base::Ref<GXAction> GXRepeatForever::reverse() const {
    auto inner = _innerAction ? base::dynamic_ref_cast<GXActionInterval>(_innerAction->reverse()) : nullptr;
    return inner ? actionWithAction(inner.get()) : nullptr;
}
