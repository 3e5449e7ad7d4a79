// Instant actions that flip a sprite horizontally or vertically; targets that are
// no sprites are left alone. Main thread only; the sprite is borrowed.
#pragma once

#include "engine/actions/GXActionInstant.h"

class GXFlipX : public GXActionInstant {
public:
    static base::Ref<GXFlipX> actionWithFlipX(bool flipX);
    virtual bool initWithFlipX(bool flipX);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // The opposite flip.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    bool _flipX = false;
};

class GXFlipY : public GXActionInstant {
public:
    static base::Ref<GXFlipY> actionWithFlipY(bool flipY);
    virtual bool initWithFlipY(bool flipY);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // The opposite flip.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

protected:
    bool _flipY = false;
};
