// Ease actions: run an inner interval action over its own duration with remapped
// time. This file has the plain ease and the rate (power) family. Main thread only;
// an ease retains its inner action, which it starts and stops on its own target.
#pragma once

#include "engine/actions/GXActionInterval.h"

class GXActionEase : public GXActionInterval {
public:
    static base::Ref<GXActionEase> actionWithAction(GXActionInterval* action);
    // False without an inner action.
    virtual bool initWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    void startWithTarget(base::Object* target) override;
    void stop() override;
    // Passes the time on unchanged; each curve overrides it.
    void update(float time) override;
    // The same ease around the inner action's reverse; null when the inner action has none.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    [[nodiscard]] GXActionInterval* inner() const { return _inner.get(); }

protected:
    // An ease of class E around action, or null when action is null.
    template <class E>
    static base::Ref<E> around(const base::Ref<GXActionInterval>& action) {
        auto e = base::make<E>();
        return e->initWithAction(action.get()) ? e : nullptr;
    }
    [[nodiscard]] base::Ref<GXActionInterval> innerCopy() const;
    // Null when the inner action has no reverse.
    [[nodiscard]] base::Ref<GXActionInterval> innerReverse() const;

    base::Ref<GXActionInterval> _inner;
};

// An ease whose curve is a power of the time.
class GXEaseRateAction : public GXActionEase {
public:
    static base::Ref<GXEaseRateAction> actionWithAction(GXActionInterval* action, float rate);
    using GXActionEase::initWithAction;
    virtual bool initWithAction(GXActionInterval* action, float rate);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    // The same class around the inner reverse with rate 1/rate.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;

    [[nodiscard]] float rate() const { return _rate; }
    void setRate(float rate) { _rate = rate; }

protected:
    template <class E>
    static base::Ref<E> around(const base::Ref<GXActionInterval>& action, float rate) {
        auto e = base::make<E>();
        return e->initWithAction(action.get(), rate) ? e : nullptr;
    }

    float _rate = 0;
};

// t^rate.
class GXEaseIn : public GXEaseRateAction {
public:
    static base::Ref<GXEaseIn> actionWithAction(GXActionInterval* action, float rate);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

// t^(1/rate).
class GXEaseOut : public GXEaseRateAction {
public:
    static base::Ref<GXEaseOut> actionWithAction(GXActionInterval* action, float rate);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

// Power in, power out around the middle.
class GXEaseInOut : public GXEaseRateAction {
public:
    static base::Ref<GXEaseInOut> actionWithAction(GXActionInterval* action, float rate);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // Keeps the rate: the curve is its own mirror.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};
