/*
 * Builds the two kinds of touch registration: a static factory makes an empty handler,
 * initWithDelegate fills it, and a failed init turns into a null reference. A receiver arrives as
 * two pointers, one as an object, which the base class keeps in a Ref, and one as the protocol,
 * kept raw for calls. The enabled bits are worked out at init from what the delegate reports. The
 * targeted kind also keeps a list of claimed touches, edited by claim and unclaim.
 */
#include "engine/input/GXTouchHandler.h"

#include <algorithm>

bool GXTouchHandler::initWithDelegate(base::Object* delegate, int32_t priority) {
    if (!delegate) return false;
    _delegate = delegate;
    _priority = priority;
    _enabledSelectors = 0;
    return true;
}

base::Ref<GXStandardTouchHandler> GXStandardTouchHandler::handlerWithDelegate(base::Object* object,
                                                                             GXTouchAllAtOnceDelegate* delegate,
                                                                             int32_t priority) {
    auto handler = base::make<GXStandardTouchHandler>();
    if (!handler->initWithDelegate(object, delegate, priority)) return nullptr;
    return handler;
}

bool GXStandardTouchHandler::initWithDelegate(base::Object* object, GXTouchAllAtOnceDelegate* delegate,
                                              int32_t priority) {
    // The base init must run before setEnabledSelectors, because it resets the bits to 0.
    if (!delegate || !GXTouchHandler::initWithDelegate(object, priority)) return false;
    _touchesDelegate = delegate;
    setEnabledSelectors(delegate->implementedTouchesMethods() & kGXTouchSelectorAllBits);
    return true;
}

base::Ref<GXTargetedTouchHandler> GXTargetedTouchHandler::handlerWithDelegate(base::Object* object,
                                                                             GXTouchOneByOneDelegate* delegate,
                                                                             int32_t priority, bool swallowsTouches) {
    auto handler = base::make<GXTargetedTouchHandler>();
    if (!handler->initWithDelegate(object, delegate, priority, swallowsTouches)) return nullptr;
    return handler;
}

bool GXTargetedTouchHandler::initWithDelegate(base::Object* object, GXTouchOneByOneDelegate* delegate,
                                              int32_t priority, bool swallowsTouches) {
    if (!delegate || !GXTouchHandler::initWithDelegate(object, priority)) return false;
    _touchDelegate = delegate;
    _swallowsTouches = swallowsTouches;
    // A repeated init drops earlier claims.
    _claimedTouches.clear();
    _claimedTouches.reserve(2);
    // gxTouchBegan is required, so its bit is always on.
    setEnabledSelectors((delegate->implementedTouchMethods() & kGXTouchSelectorAllBits) | kGXTouchSelectorBeganBit);
    return true;
}

void GXTargetedTouchHandler::claim(host::Touch* touch) {
    // A touch is listed at most once, so unclaim has a single entry to erase.
    if (touch && !hasClaimed(touch)) _claimedTouches.emplace_back(touch);
}

void GXTargetedTouchHandler::unclaim(const host::Touch* touch) {
    // Matches by address; a touch that was not claimed leaves the list as it is.
    auto it = std::find_if(_claimedTouches.begin(), _claimedTouches.end(),
                           [touch](const base::Ref<host::Touch>& t) { return t.get() == touch; });
    if (it != _claimedTouches.end()) _claimedTouches.erase(it);
}
