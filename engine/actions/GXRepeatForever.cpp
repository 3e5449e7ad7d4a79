/*
 * Wraps an interval action and passes its target on at the start. Copies and reverses wrap a new
 * inner action, not the one held here.
 */
#include "engine/actions/GXRepeatForever.h"

base::Ref<GXRepeatForever> GXRepeatForever::actionWithAction(GXActionInterval* action) {
    auto a = base::make<GXRepeatForever>();
    return a->initWithAction(action) ? a : nullptr;
}

bool GXRepeatForever::initWithAction(GXActionInterval* action) {
    if (!GXAction::init()) return false;
    // Null is accepted and leaves an empty wrapper.
    setInnerAction(action);
    return true;
}

base::Ref<GXAction> GXRepeatForever::copy() const {
    auto inner = _innerAction ? base::dynamic_ref_cast<GXActionInterval>(_innerAction->copy()) : nullptr;
    auto a = base::make<GXRepeatForever>();
    // The inner copy may be null, so an empty wrapper copies to an empty one.
    a->initWithAction(inner.get());
    return a;
}

void GXRepeatForever::startWithTarget(base::Object* target) {
    GXAction::startWithTarget(target);
    if (_innerAction) _innerAction->startWithTarget(target);
}

base::Ref<GXAction> GXRepeatForever::reverse() const {
    auto inner = _innerAction ? base::dynamic_ref_cast<GXActionInterval>(_innerAction->reverse()) : nullptr;
    // Unlike copy, gives null when there is no inner reverse to wrap.
    return inner ? actionWithAction(inner.get()) : nullptr;
}
