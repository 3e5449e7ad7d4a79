/*
 * Toggles a node's visibility from the elapsed fraction alone, so no count of past blinks is kept.
 * The visibility saved at the start is put back by stop().
 */
#include "engine/actions/GXBlink.h"

#include <cmath>

#include "engine/scene/GXNode.h"

base::Ref<GXBlink> GXBlink::actionWithDuration(float duration, uint32_t blinks) {
    auto a = base::make<GXBlink>();
    return a->initWithDuration(duration, blinks) ? a : nullptr;
}

bool GXBlink::initWithDuration(float duration, uint32_t blinks) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _times = blinks;
    return true;
}

base::Ref<GXAction> GXBlink::copy() const { return actionWithDuration(_duration, _times); }

void GXBlink::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    if (auto* node = dynamic_cast<GXNode*>(target)) _originalState = node->visible();
}

// With 4 blinks a slice is 0.25: time 0.3 leaves 0.05, below the half of 0.125, so the node is
// hidden, while 0.4 leaves 0.15 and shows it.
void GXBlink::update(float time) {
    auto* node = dynamic_cast<GXNode*>(_target);
    if (!node || isDone()) return;
    const float slice = 1.0f / static_cast<float>(_times);
    const float m = fmodf(time, slice);
    node->setVisible(m > slice / 2);
}

void GXBlink::stop() {
    // Comes before the base class's stop() because it still needs _target.
    if (auto* node = dynamic_cast<GXNode*>(_target)) node->setVisible(_originalState);
    GXActionInterval::stop();
}

base::Ref<GXAction> GXBlink::reverse() const { return actionWithDuration(_duration, _times); }
