/*
 * Builds tween actions and writes their values to a target by property name. The factory, copy and
 * reverse all go through initWithDuration, and starting an action fixes the span that each update
 * scales by the time left. update hands the result to the static setFloatForKey, which tries the
 * target's own handler first, then opacity, then a table of node setters.
 */
#include "engine/actions/GXActionTween.h"

#include <algorithm>
#include <cmath>

#include "engine/math/ByteValue.h"
#include "engine/scene/GXNode.h"
#include "engine/scene/GXRGBAProtocol.h"

base::Ref<GXActionTween> GXActionTween::actionWithDuration(float duration, const std::string& key, float from,
                                                           float to) {
    auto a = base::make<GXActionTween>();
    return a->initWithDuration(duration, key, from, to) ? a : nullptr;
}

bool GXActionTween::initWithDuration(float duration, const std::string& key, float from, float to) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _key = key;
    _from = from;
    _to = to;
    return true;
}

base::Ref<GXAction> GXActionTween::copy() const { return actionWithDuration(_duration, _key, _from, _to); }

void GXActionTween::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    // Must run before update: until then _delta is 0 and any time would yield _to.
    _delta = _to - _from;
}

// Measured back from the end, so time 1 leaves no rounding error. From 10 to 30, time 0.5 gives 30
// - 20 × 0.5 = 20.
void GXActionTween::update(float time) { setFloatForKey(_target, _key, _to - _delta * (1 - time)); }

base::Ref<GXAction> GXActionTween::reverse() const { return actionWithDuration(_duration, _key, _to, _from); }

bool GXActionTween::setFloatForKey(base::Object* target, const std::string& key, float value) {
    // Such a target takes any key, even "opacity" or "scale", and the answer is true whatever it
    // does with it. A null target fails this cast and the ones below, ending in false.
    if (auto* tweenable = dynamic_cast<GXTweenable*>(target)) {
        tweenable->setFloatForKey(key, value);
        return true;
    }
    if (key == "opacity") {
        auto* rgba = dynamic_cast<GXRGBAProtocol*>(target);
        if (!rgba) return false;
        // Truncated to a byte, held at either end.
        rgba->setOpacity(gx::detail::byteWithin(value));
        return true;
    }
    auto* node = dynamic_cast<GXNode*>(target);
    if (!node) return false;
    using Setter = void (*)(GXNode*, float);
    static const std::pair<const char*, Setter> kSetters[] = {
        {"scale", [](GXNode* n, float v) { n->setScale(v); }},
        {"scaleX", [](GXNode* n, float v) { n->setScaleX(v); }},
        {"scaleY", [](GXNode* n, float v) { n->setScaleY(v); }},
        {"rotation", [](GXNode* n, float v) { n->setRotation(v); }},
        {"rotationX", [](GXNode* n, float v) { n->setRotationX(v); }},
        {"rotationY", [](GXNode* n, float v) { n->setRotationY(v); }},
        {"skewX", [](GXNode* n, float v) { n->setSkewX(v); }},
        {"skewY", [](GXNode* n, float v) { n->setSkewY(v); }},
        {"vertexZ", [](GXNode* n, float v) { n->setVertexZ(v); }},
        {"positionX", [](GXNode* n, float v) { n->setPosition(CGPoint{v, n->position().y}); }},
        {"positionY", [](GXNode* n, float v) { n->setPosition(CGPoint{n->position().x, v}); }},
    };
    // Compares the text of the key, case included.
    const auto* found = std::find_if(std::begin(kSetters), std::end(kSetters),
                                     [&key](const auto& entry) { return key == entry.first; });
    if (found == std::end(kSetters)) return false;
    found->second(node, value);
    return true;
}
