// Polynomial ease actions: the time to a whole power (6 unless set), with an
// inflection for odd powers. Main thread only; each retains its inner action.
#pragma once

#include <cstdint>

#include "engine/actions/GXActionEase.h"

class GXEasePolynomial : public GXActionEase {
public:
    static base::Ref<GXEasePolynomial> actionWithAction(GXActionInterval* action);
    // Order 6.
    bool initWithAction(GXActionInterval* action) override;
    [[nodiscard]] base::Ref<GXAction> copy() const override;

    [[nodiscard]] uint32_t polynomialOrder() const { return _polynomialOrder; }
    void setPolynomialOrder(uint32_t order);

protected:
    // An ease of class E around action with this ease's order.
    template <class E>
    base::Ref<E> withOrder(const base::Ref<GXActionInterval>& action) const {
        auto e = around<E>(action);
        if (e && _polynomialOrder != kDefaultOrder) e->setPolynomialOrder(_polynomialOrder);
        return e;
    }
    // The value at t (0 < t < 1) of the descending half, mirrored below 1.
    [[nodiscard]] float fromTheTop(float v) const { return _hasInflection ? v + 1 : 1 - v; }

    static constexpr uint32_t kDefaultOrder = 6;
    uint32_t _polynomialOrder = kDefaultOrder;
    // Where the in-out halves meet: 2 × 0.5^(1/order).
    float _intersetValue = 1.7817974f;
    bool _hasInflection = false;
};

class GXEasePolynomialIn : public GXEasePolynomial {
public:
    static base::Ref<GXEasePolynomialIn> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEasePolynomialOut around the inner reverse, with the same order.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEasePolynomialOut : public GXEasePolynomial {
public:
    static base::Ref<GXEasePolynomialOut> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // GXEasePolynomialIn around the inner reverse, with the same order.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};

class GXEasePolynomialInOut : public GXEasePolynomial {
public:
    static base::Ref<GXEasePolynomialInOut> actionWithAction(GXActionInterval* action);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;
    // The same curve around the inner reverse, with the same order.
    [[nodiscard]] base::Ref<GXAction> reverse() const override;
};
