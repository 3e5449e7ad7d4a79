// Interval actions that fade their target's opacity in, out or to a value. The
// target must answer the RGBA protocol; any other is left alone. Main thread only.
#pragma once

#include <cstdint>

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/detail/TargetCast.h"

class GXRGBAProtocol;

// From 0 to 255.
class GXFadeIn : public GXActionInterval {
public:
    static base::Ref<GXFadeIn> actionWithDuration(float duration);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void startWithTarget(base::Object* target) override;
    void update(float time) override;
    // GXFadeOut.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

private:
    gx::detail::TargetCast<GXRGBAProtocol> _rgba;
};

// From 255 to 0.
class GXFadeOut : public GXActionInterval {
public:
    static base::Ref<GXFadeOut> actionWithDuration(float duration);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void startWithTarget(base::Object* target) override;
    void update(float time) override;
    // GXFadeIn.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

private:
    gx::detail::TargetCast<GXRGBAProtocol> _rgba;
};

// From the target's opacity at the start to a value; values are truncated.
class GXFadeTo : public GXActionInterval {
public:
    static base::Ref<GXFadeTo> actionWithDuration(float duration, uint8_t opacity);
    using GXActionInterval::initWithDuration;
    virtual bool initWithDuration(float duration, uint8_t opacity);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void update(float time) override;

protected:
    gx::detail::TargetCast<GXRGBAProtocol> _rgba;
    uint8_t _toOpacity = 0;
    uint8_t _fromOpacity = 0;
};
