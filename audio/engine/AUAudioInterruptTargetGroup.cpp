/*
 * Keeps one mute and one enable value for a set of retained objects and passes each change on to
 * them; setting the value already held does nothing.
 */
#include "audio/engine/AUAudioInterruptTargetGroup.h"

#include <algorithm>

AUAudioInterruptTargetGroup::AUAudioInterruptTargetGroup() { children_.reserve(32); }

bool AUAudioInterruptTargetGroup::addAudioInterruptTarget(base::Object* target) {
    auto* member = dynamic_cast<AUAudioInterruptTarget*>(target);
    if (!member) return false;
    member->setMute(mute_);
    member->setEnabled(enabled_);
    children_.emplace_back(target);
    return true;
}

// Erases the first match only, so an object added twice needs two removals; an unknown one is
// ignored.
void AUAudioInterruptTargetGroup::removeAudioInterruptTarget(base::Object* target) {
    const auto found = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == target; });
    if (found != children_.end()) children_.erase(found);
}

void AUAudioInterruptTargetGroup::setMute(bool mute) {
    if (mute == mute_) return;
    // Stored before the members are told, so an object added during the loop joins with the new
    // value.
    mute_ = mute;
    const auto members = children_;  // a member may change the group while told
    for (const auto& child : members) dynamic_cast<AUAudioInterruptTarget*>(child.get())->setMute(mute);
}

void AUAudioInterruptTargetGroup::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    const auto members = children_;
    for (const auto& child : members) dynamic_cast<AUAudioInterruptTarget*>(child.get())->setEnabled(enabled);
}
