// Elastic ease actions: a decaying sine wave of a given period before the start or
// after the end. Main thread only; each retains its inner action.
#pragma once

#include "engine/actions/GXActionEase.h"

class GXEaseElastic : public GXActionEase {
public:
    // Period 0.3.
    static base::Ref<GXEaseElastic> actionWithAction(GXActionInterval* action);
    static base::Ref<GXEaseElastic> actionWithAction(GXActionInterval* action, float period);
    bool initWithAction(GXActionInterval* action) override;
    virtual bool initWithAction(GXActionInterval* action, float period);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    // None: only the curves below know their mirror.
    [[nodiscard]] base::Ref<GXAction> reverse() const override { return nullptr; }

    [[nodiscard]] float period() const { return _period; }
    void setPeriod(float period) { _period = period; }

protected:
    template <class E>
    static base::Ref<E> around(const base::Ref<GXActionInterval>& action, float period) {
        auto e = base::make<E>();
        return e->initWithAction(action.get(), period) ? e : nullptr;
    }

    float _period = 0.3f;
};

class GXEaseElasticIn : public GXEaseElastic {
public:
    static base::Ref<GXEaseElasticIn> actionWithAction(GXActionInterval* action, float period = 0.3f);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    // A period of 0 becomes 0.3 on the first update, and stays.
    void update(float time) override;
    // GXEaseElasticOut around the inner reverse, same period.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEaseElasticOut : public GXEaseElastic {
public:
    static base::Ref<GXEaseElasticOut> actionWithAction(GXActionInterval* action, float period = 0.3f);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    // A period of 0 becomes 0.3 on the first update, and stays.
    void update(float time) override;
    // GXEaseElasticIn around the inner reverse, same period.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEaseElasticInOut : public GXEaseElastic {
public:
    static base::Ref<GXEaseElasticInOut> actionWithAction(GXActionInterval* action, float period = 0.3f);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    // A period of 0 becomes 0.45 on the first update, and stays.
    void update(float time) override;
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};
