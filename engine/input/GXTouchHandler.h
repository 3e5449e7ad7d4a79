// A registration with the touch dispatcher: a delegate, its priority (lower is served first) and
// the touch methods it implements; the targeted kind also its claimed touches.
// Main thread only. Owned by the touch dispatcher; a handler owns its delegate.
#pragma once

#include <concepts>
#include <cstdint>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine/input/GXTouchDelegateProtocol.h"
#include "host/Touch.h"

class GXTouchHandler : public base::Object {
public:
    // The delegate as an object: its identity in the dispatcher.
    [[nodiscard]] base::Object* delegate() const { return _delegate.get(); }
    [[nodiscard]] int32_t priority() const { return _priority; }
    void setPriority(int32_t priority) { _priority = priority; }
    [[nodiscard]] int32_t enabledSelectors() const { return _enabledSelectors; }
    void setEnabledSelectors(int32_t bits) { _enabledSelectors = bits; }

protected:
    // Keeps the delegate; no methods enabled yet. False without a delegate.
    bool initWithDelegate(base::Object* delegate, int32_t priority);

private:
    base::Ref<base::Object> _delegate;
    int32_t _priority = 0;
    int32_t _enabledSelectors = 0;
};

class GXStandardTouchHandler : public GXTouchHandler {
public:
    template <class D>
        requires std::derived_from<D, base::Object> && std::derived_from<D, GXTouchAllAtOnceDelegate>
    static base::Ref<GXStandardTouchHandler> handlerWithDelegate(D* delegate, int32_t priority) {
        return handlerWithDelegate(static_cast<base::Object*>(delegate), static_cast<GXTouchAllAtOnceDelegate*>(delegate),
                                   priority);
    }
    static base::Ref<GXStandardTouchHandler> handlerWithDelegate(base::Object* object, GXTouchAllAtOnceDelegate* delegate,
                                                                 int32_t priority);

    // object and delegate are the same receiver seen as an object and as the protocol.
    bool initWithDelegate(base::Object* object, GXTouchAllAtOnceDelegate* delegate, int32_t priority);
    [[nodiscard]] GXTouchAllAtOnceDelegate* touchesDelegate() const { return _touchesDelegate; }

private:
    GXTouchAllAtOnceDelegate* _touchesDelegate = nullptr;  // kept alive through delegate()
};

class GXTargetedTouchHandler : public GXTouchHandler {
public:
    template <class D>
        requires std::derived_from<D, base::Object> && std::derived_from<D, GXTouchOneByOneDelegate>
    static base::Ref<GXTargetedTouchHandler> handlerWithDelegate(D* delegate, int32_t priority, bool swallowsTouches) {
        return handlerWithDelegate(static_cast<base::Object*>(delegate), static_cast<GXTouchOneByOneDelegate*>(delegate),
                                   priority, swallowsTouches);
    }
    static base::Ref<GXTargetedTouchHandler> handlerWithDelegate(base::Object* object, GXTouchOneByOneDelegate* delegate,
                                                                 int32_t priority, bool swallowsTouches);

    bool initWithDelegate(base::Object* object, GXTouchOneByOneDelegate* delegate, int32_t priority,
                          bool swallowsTouches);
    [[nodiscard]] GXTouchOneByOneDelegate* touchDelegate() const { return _touchDelegate; }
    [[nodiscard]] bool swallowsTouches() const { return _swallowsTouches; }
    void setSwallowsTouches(bool swallows) { _swallowsTouches = swallows; }
    // Touches claimed at began that have not ended or been cancelled yet.
    [[nodiscard]] const host::TouchSet& claimedTouches() const { return _claimedTouches; }
    [[nodiscard]] bool hasClaimed(const host::Touch* touch) const { return host::containsTouch(_claimedTouches, touch); }
    void claim(host::Touch* touch);
    void unclaim(const host::Touch* touch);

private:
    GXTouchOneByOneDelegate* _touchDelegate = nullptr;  // kept alive through delegate()
    bool _swallowsTouches = false;
    host::TouchSet _claimedTouches;
};
