// The two kinds of touch receiver the touch dispatcher serves: one touch at a time (targeted) or
// every touch of an event at once (standard). Main thread only. Implemented by layers and menus.
#pragma once

#include <cstdint>

#include "host/Touch.h"

// Bits of the four touch methods, in the order of the event kinds (began, moved, ended, cancelled).
enum : int32_t {
    kGXTouchSelectorBeganBit = 1 << 0,
    kGXTouchSelectorMovedBit = 1 << 1,
    kGXTouchSelectorEndedBit = 1 << 2,
    kGXTouchSelectorCancelledBit = 1 << 3,
    kGXTouchSelectorAllBits = 15,
};

class GXTouchOneByOneDelegate {
public:
    virtual ~GXTouchOneByOneDelegate() = default;
    // True claims the touch: its later events come to this delegate.
    virtual bool gxTouchBegan(host::Touch* touch, host::TouchEvent* event) = 0;
    virtual void gxTouchMoved(host::Touch* touch, host::TouchEvent* event) {}
    virtual void gxTouchEnded(host::Touch* touch, host::TouchEvent* event) {}
    virtual void gxTouchCancelled(host::Touch* touch, host::TouchEvent* event) {}
    // The method bits this delegate implements; events of the others are not sent. Began is
    // always sent.
    [[nodiscard]] virtual int32_t implementedTouchMethods() const { return kGXTouchSelectorAllBits; }
};

class GXTouchAllAtOnceDelegate {
public:
    virtual ~GXTouchAllAtOnceDelegate() = default;
    virtual void gxTouchesBegan(const host::TouchSet& touches, host::TouchEvent* event) {}
    virtual void gxTouchesMoved(const host::TouchSet& touches, host::TouchEvent* event) {}
    virtual void gxTouchesEnded(const host::TouchSet& touches, host::TouchEvent* event) {}
    virtual void gxTouchesCancelled(const host::TouchSet& touches, host::TouchEvent* event) {}
    // The method bits this delegate implements; events of the others are not sent.
    [[nodiscard]] virtual int32_t implementedTouchesMethods() const { return kGXTouchSelectorAllBits; }
};
