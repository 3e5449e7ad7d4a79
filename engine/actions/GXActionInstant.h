// Instant actions: act once, on the step after they start (or when a composite
// updates them), and are done at once. Main thread only; the node is borrowed.
#pragma once

#include "engine/actions/GXFiniteTimeAction.h"
#include "engine/math/CGGeometry.h"

class GXActionInstant : public GXFiniteTimeAction {
public:
    // Duration 0.
    bool init() override;
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    [[nodiscard]] bool isDone() const override { return true; }
    // Acts through update(1); dt does not matter.
    void step(float dt) override;
    // A copy of itself, unless the subclass knows better.
    [[nodiscard]] base::Ref<GXAction> reverse() const override { return copy(); }

protected:
    template <class A>
    static base::Ref<A> made() {
        auto a = base::make<A>();
        return a->init() ? a : nullptr;
    }
};

// Makes the node visible.
class GXShow : public GXActionInstant {
public:
    static base::Ref<GXShow> action();
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXHide.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

// Makes the node invisible.
class GXHide : public GXActionInstant {
public:
    static base::Ref<GXHide> action();
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXShow.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

// Flips the node's visibility.
class GXToggleVisibility : public GXActionInstant {
public:
    static base::Ref<GXToggleVisibility> action();
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
};

// Puts the node at a position (points, in the parent's space).
class GXPlace : public GXActionInstant {
public:
    static base::Ref<GXPlace> actionWithPosition(CGPoint position);
    virtual bool initWithPosition(CGPoint position);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;

protected:
    CGPoint _position{0, 0};
};
