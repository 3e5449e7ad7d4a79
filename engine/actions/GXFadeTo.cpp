/*
 * Fades a target by setting its opacity on each update. Starting looks up the target's RGBA
 * interface through _rgba, and updates use that lookup, skipping a target for which it yields
 * null. The results go through byteWithin because an ease may pass times outside 0 to 1.
 */
#include "engine/actions/GXFadeTo.h"

#include "engine/math/ByteValue.h"
#include "engine/scene/GXRGBAProtocol.h"

base::Ref<GXFadeIn> GXFadeIn::actionWithDuration(float duration) {
    auto a = base::make<GXFadeIn>();
    return a->initWithDuration(duration) ? a : nullptr;
}

base::Ref<GXAction> GXFadeIn::copy() const { return actionWithDuration(_duration); }

void GXFadeIn::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    _rgba.reset(target);
}

void GXFadeIn::update(float time) {
    // The target's earlier opacity plays no part, so a target at 40 drops to 0 on an update at
    // time 0.
    if (auto* rgba = _rgba(_target)) rgba->setOpacity(gx::detail::byteWithin(255 * time));
}

base::Ref<GXAction> GXFadeIn::reverse() const { return GXFadeOut::actionWithDuration(_duration); }

base::Ref<GXFadeOut> GXFadeOut::actionWithDuration(float duration) {
    auto a = base::make<GXFadeOut>();
    return a->initWithDuration(duration) ? a : nullptr;
}

base::Ref<GXAction> GXFadeOut::copy() const { return actionWithDuration(_duration); }

void GXFadeOut::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    _rgba.reset(target);
}

void GXFadeOut::update(float time) {
    if (auto* rgba = _rgba(_target)) rgba->setOpacity(gx::detail::byteWithin(255 * (1 - time)));
}

base::Ref<GXAction> GXFadeOut::reverse() const { return GXFadeIn::actionWithDuration(_duration); }

base::Ref<GXFadeTo> GXFadeTo::actionWithDuration(float duration, uint8_t opacity) {
    auto a = base::make<GXFadeTo>();
    return a->initWithDuration(duration, opacity) ? a : nullptr;
}

bool GXFadeTo::initWithDuration(float duration, uint8_t opacity) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _toOpacity = opacity;
    return true;
}

// Only the end opacity is handed on; the copy reads its own start opacity when it is started.
base::Ref<GXAction> GXFadeTo::copy() const { return actionWithDuration(_duration, _toOpacity); }

void GXFadeTo::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    // Read at the start and not at creation, so the fade begins from whatever the target shows by
    // then.
    if (auto* rgba = _rgba.reset(target)) _fromOpacity = rgba->opacity();
}

void GXFadeTo::update(float time) {
    if (auto* rgba = _rgba(_target))
        rgba->setOpacity(gx::detail::byteWithin(_fromOpacity + (_toOpacity - _fromOpacity) * time));
}
