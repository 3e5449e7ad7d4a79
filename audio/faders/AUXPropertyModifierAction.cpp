/*
 * Steps a property modifier over time and lets one fade at a time drive a given property of an
 * object. Starting an action claims the property in a shared map and marks the previous holder as
 * overridden. Each update first checks that the property still reads as the action left it, then
 * applies the curve and takes a new reading. Stopping or destroying the action gives up its claim.
 */
#include "audio/faders/AUXPropertyModifierAction.h"

#include <map>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// The fade that drives each property of each audio object now. Main thread.
using DrivenProperty = std::pair<const base::Object*, std::string_view>;
// The map holds plain pointers, so an action must remove its entry before it dies. The map itself
// is never destroyed, so actions that go away during program exit can still look themselves up.
// Keys compare names by content: "gain" and "pan" of one source are separate entries.
std::map<DrivenProperty, AUXPropertyModifierAction*>& drivers() {
    static auto& value = *new std::map<DrivenProperty, AUXPropertyModifierAction*>;
    return value;
}

std::optional<DrivenProperty> drivenBy(const AUPropertyModifier* modifier) {
    const char* name = modifier->_propertyName();
    if (!name || !modifier->target()) return std::nullopt;
    return DrivenProperty{modifier->target(), name};
}

}  // namespace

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

AUXPropertyModifierAction::~AUXPropertyModifierAction() { stopDriving(); }

void AUXPropertyModifierAction::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    _overridden = false;
    // The first update compares against this reading, so changes made before the start do not
    // count as interference.
    lastSetValue = modifier_->_getTargetProperty();
    if (const auto property = drivenBy(modifier_.get())) {
        AUXPropertyModifierAction*& driver = drivers()[*property];
        if (driver && driver != this) driver->_overridden = true;
        driver = this;
    }
}

void AUXPropertyModifierAction::stop() {
    stopDriving();
    GXActionInterval::stop();
}

void AUXPropertyModifierAction::stopDriving() {
    // An action whose init failed has no modifier, yet its destructor still comes through here.
    if (!modifier_) return;
    const auto property = drivenBy(modifier_.get());
    if (!property) return;
    const auto found = drivers().find(*property);
    // An overridden fade may stop after a newer one has claimed the property; the newer entry must
    // stay.
    if (found != drivers().end() && found->second == this) drivers().erase(found);
}

void AUXPropertyModifierAction::update(float t) {
    if (_overridden) return;
    // Exact comparison on purpose: the action only recognises the very value it wrote.
    if (modifier_->_getTargetProperty() != lastSetValue) {
        _overridden = true;
        return;
    }
    modifier_->modify(t);
    // Read back rather than computed, so a setter that clamps or rounds is not mistaken for an
    // outside change.
    lastSetValue = modifier_->_getTargetProperty();
}

// An overridden fade ends without reaching t = 1, so it neither writes the end value nor stops the
// target.
bool AUXPropertyModifierAction::isDone() const { return _overridden || GXActionInterval::isDone(); }

base::Ref<GXAction> AUXPropertyModifierAction::copy() const {
    // The copy shares this action's modifier, so a later change to its end value or stop flag
    // affects both.
    return actionWithDuration(_duration, modifier_.get());
}

