/*
 * Eases an inner action by raising the time to a whole power. The order lives in the base class
 * together with two values derived from it, and setPolynomialOrder keeps the three in step. Copies
 * and reverses first get the default order from their init and then take over this ease's order if
 * it differs.
 */
#include "engine/actions/GXEasePolynomial.h"

#include <cmath>

base::Ref<GXEasePolynomial> GXEasePolynomial::actionWithAction(GXActionInterval* action) {
    return around<GXEasePolynomial>(action);
}

bool GXEasePolynomial::initWithAction(GXActionInterval* action) {
    if (!GXActionEase::initWithAction(action)) return false;
    // Puts back the default order and its matching values, so a different order has to be set
    // after init, not before.
    _polynomialOrder = kDefaultOrder;
    _hasInflection = false;
    _intersetValue = 1.7817974f;
    return true;
}

base::Ref<GXAction> GXEasePolynomial::copy() const { return withOrder<GXEasePolynomial>(innerCopy()); }

void GXEasePolynomial::setPolynomialOrder(uint32_t order) {
    _polynomialOrder = order;
    // Scales the in-out halves so that each reaches 0.5 at time 0.5: for order 3 this is about
    // 1.587, and (1.587 × 0.5)^3 is 0.5.
    _intersetValue = 2 * powf(0.5f, 1.0f / static_cast<float>(order));
    // An odd power keeps the minus sign of time - 1, so fromTheTop must add the result to 1
    // instead of subtracting it.
    _hasInflection = order % 2 == 1;
}

base::Ref<GXEasePolynomialIn> GXEasePolynomialIn::actionWithAction(GXActionInterval* action) {
    return around<GXEasePolynomialIn>(action);
}

base::Ref<GXAction> GXEasePolynomialIn::copy() const { return withOrder<GXEasePolynomialIn>(innerCopy()); }

void GXEasePolynomialIn::update(float time) { _inner->update(powf(time, static_cast<float>(_polynomialOrder))); }

base::Ref<GXAction> GXEasePolynomialIn::reverse() const { return withOrder<GXEasePolynomialOut>(innerReverse()); }

base::Ref<GXEasePolynomialOut> GXEasePolynomialOut::actionWithAction(GXActionInterval* action) {
    return around<GXEasePolynomialOut>(action);
}

base::Ref<GXAction> GXEasePolynomialOut::copy() const { return withOrder<GXEasePolynomialOut>(innerCopy()); }

void GXEasePolynomialOut::update(float time) {
    // The base is negative before the end, which powf accepts because the order is whole. At time
    // 0.5, order 6 gives 1 - 0.015625 = 0.984375 and order 3 gives -0.125 + 1 = 0.875.
    _inner->update(fromTheTop(powf(time - 1, static_cast<float>(_polynomialOrder))));
}

base::Ref<GXAction> GXEasePolynomialOut::reverse() const { return withOrder<GXEasePolynomialIn>(innerReverse()); }

base::Ref<GXEasePolynomialInOut> GXEasePolynomialInOut::actionWithAction(GXActionInterval* action) {
    return around<GXEasePolynomialInOut>(action);
}

base::Ref<GXAction> GXEasePolynomialInOut::copy() const { return withOrder<GXEasePolynomialInOut>(innerCopy()); }

void GXEasePolynomialInOut::update(float time) {
    const float order = static_cast<float>(_polynomialOrder);
    if (time < 0.5f)
        _inner->update(powf(_intersetValue * time, order));
    else
        _inner->update(fromTheTop(powf((time - 1) * _intersetValue, order)));
}

base::Ref<GXAction> GXEasePolynomialInOut::reverse() const {
    return withOrder<GXEasePolynomialInOut>(innerReverse());
}
