/*
 * Implements the actions that act once: step() ignores the delta and calls update(1), where the
 * subclass does its work on the target. Factories and copies go through init(), which sets the
 * duration to 0.
 */
#include "engine/actions/GXActionInstant.h"

#include "engine/scene/GXNode.h"

bool GXActionInstant::init() {
    if (!GXFiniteTimeAction::init()) return false;
    _duration = 0;
    return true;
}

// Subclasses must override this, or their copy, and the default reverse() built on it, would be a
// plain GXActionInstant.
base::Ref<GXAction> GXActionInstant::copy() const { return made<GXActionInstant>(); }

void GXActionInstant::step(float) { update(1); }

base::Ref<GXShow> GXShow::action() { return made<GXShow>(); }

base::Ref<GXAction> GXShow::copy() const { return action(); }

void GXShow::update(float) {
    // The cast gives null for a missing target or one that is no node, and the action then does
    // nothing.
    if (auto* node = dynamic_cast<GXNode*>(_target)) node->setVisible(true);
}

base::Ref<GXAction> GXShow::reverse() const { return GXHide::action(); }

base::Ref<GXHide> GXHide::action() { return made<GXHide>(); }

base::Ref<GXAction> GXHide::copy() const { return action(); }

void GXHide::update(float) {
    if (auto* node = dynamic_cast<GXNode*>(_target)) node->setVisible(false);
}

base::Ref<GXAction> GXHide::reverse() const { return GXShow::action(); }

base::Ref<GXToggleVisibility> GXToggleVisibility::action() { return made<GXToggleVisibility>(); }

base::Ref<GXAction> GXToggleVisibility::copy() const { return action(); }

// Unlike show and hide, a second update undoes the first.
void GXToggleVisibility::update(float) {
    if (auto* node = dynamic_cast<GXNode*>(_target)) node->setVisible(!node->visible());
}

base::Ref<GXPlace> GXPlace::actionWithPosition(CGPoint position) {
    auto a = base::make<GXPlace>();
    return a->initWithPosition(position) ? a : nullptr;
}

bool GXPlace::initWithPosition(CGPoint position) {
    if (!GXActionInstant::init()) return false;
    _position = position;
    return true;
}

base::Ref<GXAction> GXPlace::copy() const { return actionWithPosition(_position); }

void GXPlace::update(float) {
    if (auto* node = dynamic_cast<GXNode*>(_target)) node->setPosition(_position);
}
