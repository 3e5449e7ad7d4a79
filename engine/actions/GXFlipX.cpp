/*
 * Sets a sprite's horizontal or vertical flip to a value fixed at creation; updates ignore the
 * time, so running one again changes nothing.
 */
#include "engine/actions/GXFlipX.h"

#include "engine/textures/GXSprite.h"

base::Ref<GXFlipX> GXFlipX::actionWithFlipX(bool flipX) {
    auto a = base::make<GXFlipX>();
    return a->initWithFlipX(flipX) ? a : nullptr;
}

bool GXFlipX::initWithFlipX(bool flipX) {
    if (!GXActionInstant::init()) return false;
    _flipX = flipX;
    return true;
}

base::Ref<GXAction> GXFlipX::copy() const { return actionWithFlipX(_flipX); }

void GXFlipX::update(float) {
    // The cast also gives null for a null target, so nothing happens then either.
    if (auto* sprite = dynamic_cast<GXSprite*>(_target)) sprite->setFlipX(_flipX);
}

// The opposite value, not the sprite's earlier state: reversing a flip to true sets false even if
// the sprite was flipped beforehand.
base::Ref<GXAction> GXFlipX::reverse() const { return actionWithFlipX(!_flipX); }

base::Ref<GXFlipY> GXFlipY::actionWithFlipY(bool flipY) {
    auto a = base::make<GXFlipY>();
    return a->initWithFlipY(flipY) ? a : nullptr;
}

bool GXFlipY::initWithFlipY(bool flipY) {
    if (!GXActionInstant::init()) return false;
    _flipY = flipY;
    return true;
}

base::Ref<GXAction> GXFlipY::copy() const { return actionWithFlipY(_flipY); }

void GXFlipY::update(float) {
    if (auto* sprite = dynamic_cast<GXSprite*>(_target)) sprite->setFlipY(_flipY);
}

base::Ref<GXAction> GXFlipY::reverse() const { return actionWithFlipY(!_flipY); }
