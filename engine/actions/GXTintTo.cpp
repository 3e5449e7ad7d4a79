/*
 * Tints a target by reading its colour once at the start and writing a fresh mix of start and
 * change at each update. Nothing is accumulated between updates, so rounding does not build up,
 * and a colour set by other code meanwhile is overwritten. Both classes go through a cached cast
 * of the target, which the start renews.
 */
#include "engine/actions/GXTintTo.h"

#include "engine/math/ByteValue.h"
#include "engine/scene/GXRGBAProtocol.h"

using gx::detail::byteWithin;

base::Ref<GXTintTo> GXTintTo::actionWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue) {
    auto a = base::make<GXTintTo>();
    return a->initWithDuration(duration, red, green, blue) ? a : nullptr;
}

bool GXTintTo::initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _to = {red, green, blue};
    return true;
}

base::Ref<GXAction> GXTintTo::copy() const { return actionWithDuration(_duration, _to.r, _to.g, _to.b); }

void GXTintTo::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    // A target without the protocol leaves the start colour as it was; update then finds the same
    // null cast and writes nothing.
    if (auto* rgba = _rgba.reset(target)) _from = rgba->color();
}

void GXTintTo::update(float time) {
    auto* rgba = _rgba(_target);
    if (!rgba) return;
    // From 10 to 20 at time 0.25 gives 12.5, written as 12.
    rgba->setColor({byteWithin(_from.r + (_to.r - _from.r) * time),
                    byteWithin(_from.g + (_to.g - _from.g) * time),
                    byteWithin(_from.b + (_to.b - _from.b) * time)});
}

base::Ref<GXTintBy> GXTintBy::actionWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen,
                                                 int16_t deltaBlue) {
    auto a = base::make<GXTintBy>();
    return a->initWithDuration(duration, deltaRed, deltaGreen, deltaBlue) ? a : nullptr;
}

bool GXTintBy::initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue) {
    if (!GXActionInterval::initWithDuration(duration)) return false;
    _deltaR = deltaRed;
    _deltaG = deltaGreen;
    _deltaB = deltaBlue;
    return true;
}

base::Ref<GXAction> GXTintBy::copy() const { return actionWithDuration(_duration, _deltaR, _deltaG, _deltaB); }

void GXTintBy::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    if (auto* rgba = _rgba.reset(target)) {
        const gxColor3B color = rgba->color();
        _fromR = color.r;
        _fromG = color.g;
        _fromB = color.b;
    }
}

void GXTintBy::update(float time) {
    auto* rgba = _rgba(_target);
    if (!rgba) return;
    // The sum may leave the byte range before it is held: 200 with an amount of 100 passes 250 at
    // time 0.5 and would reach 300 at 1, so 255 is written.
    rgba->setColor({byteWithin(_fromR + _deltaR * time), byteWithin(_fromG + _deltaG * time),
                    byteWithin(_fromB + _deltaB * time)});
}

// Restores the old colour only if no channel was held at a limit: 200 plus 100 ends at 255, and
// the reverse then leads to 155.
base::Ref<GXAction> GXTintBy::reverse() const {
    return actionWithDuration(_duration, static_cast<int16_t>(-_deltaR), static_cast<int16_t>(-_deltaG),
                              static_cast<int16_t>(-_deltaB));
}
