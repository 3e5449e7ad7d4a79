#include "audio/faders/AUXPropertyModifierAction.h"

base::Ref<AUXPropertyModifierAction> AUXPropertyModifierAction::actionWithDuration(float duration, AUPropertyModifier* modifier) {
    auto action = base::make<AUXPropertyModifierAction>();
    if (!action->initWithDuration(duration, modifier)) return nullptr;
    return action;
}

bool AUXPropertyModifierAction::initWithDuration(float duration, AUPropertyModifier* modifier) {
    if (!modifier || !GXActionInterval::initWithDuration(duration)) return false;
    modifier_ = modifier;
    return true;
}

void AUXPropertyModifierAction::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    _overridden = false;
    lastSetValue = modifier_->_getTargetProperty();
}

void AUXPropertyModifierAction::update(float t) {
    if (_overridden) return;
    // Exact comparison on purpose: the action only recognises the very value it wrote.
    if (modifier_->_getTargetProperty() != lastSetValue) {
        _overridden = true;
        return;
    }
    modifier_->modify(t);
    lastSetValue = modifier_->_getTargetProperty();
}

bool AUXPropertyModifierAction::isDone() const { return _overridden || GXActionInterval::isDone(); }

base::Ref<GXAction> AUXPropertyModifierAction::copy() const {
    return actionWithDuration(_duration, modifier_.get());
}

