// Interval actions that tint their target's colour to a colour or by signed
// amounts. The target must answer the RGBA protocol; any other is left alone.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/detail/TargetCast.h"
#include "engine/math/GXTypes.h"

class GXRGBAProtocol;

class GXTintTo : public GXActionInterval {
public:
    static base::Ref<GXTintTo> actionWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, uint8_t red, uint8_t green, uint8_t blue);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    // Each channel moves from the start colour, truncated.
    void update(float time) override;

protected:
    gx::detail::TargetCast<GXRGBAProtocol> _rgba;
    gxColor3B _to;
    gxColor3B _from;
};

class GXTintBy : public GXActionInterval {
public:
    static base::Ref<GXTintBy> actionWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen,
                                                  int16_t deltaBlue);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, int16_t deltaRed, int16_t deltaGreen, int16_t deltaBlue);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    // Each channel moves by its amount, truncated and held within 0..255.
    void update(float time) override;
    // Tints back by the negated amounts.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    gx::detail::TargetCast<GXRGBAProtocol> _rgba;
    int16_t _deltaR = 0, _deltaG = 0, _deltaB = 0;
    int16_t _fromR = 0, _fromG = 0, _fromB = 0;
};
