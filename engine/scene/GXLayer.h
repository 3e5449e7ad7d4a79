// A node that fills the window and can take input: it registers with the director's touch
// dispatcher while running with touch enabled, and takes the accelerometer's readings when asked.
// Main thread only. Owned like any node, by its parent; the touch dispatcher retains it while registered.
#pragma once

#include <cstdint>

#include "base/core/Ref.h"
#include "engine/input/GXTouchDelegateProtocol.h"
#include "engine/scene/GXNode.h"
#include "host/Accelerometer.h"

// How a layer registers: all touches of an event at once (standard), or one by one (targeted).
enum GXTouchesMode : uint8_t {
    kGXTouchesAllAtOnce = 0,
    kGXTouchesOneByOne = 1,
};

using GXAccelerometerDelegate = host::AccelerometerDelegate;

class GXLayer : public GXNode,
                public GXAccelerometerDelegate,
                public GXTouchAllAtOnceDelegate,
                public GXTouchOneByOneDelegate {
public:
    static base::Ref<GXLayer> node();
    ~GXLayer() override;

    // The window's size (zero without a view), anchored at its centre, positioned by its corner.
    bool init() override;

    // Standard or targeted registration by the touch mode, with the layer's priority (and swallow flag).
    virtual void registerWithTouchDispatcher();

    [[nodiscard]] bool isTouchEnabled() const { return _touchEnabled; }
    // Registers or unregisters at once when running; otherwise onEnter registers.
    virtual void setTouchEnabled(bool enabled);
    [[nodiscard]] int32_t touchPriority() const { return _touchPriority; }
    // The three setters below register again when touch is enabled, so the change takes effect.
    void setTouchPriority(int32_t priority);
    [[nodiscard]] GXTouchesMode touchMode() const { return _touchMode; }
    void setTouchMode(GXTouchesMode mode);
    [[nodiscard]] bool isTouchSwallow() const { return _touchSwallow; }
    void setTouchSwallow(bool swallow);

    [[nodiscard]] bool isAccelerometerEnabled() const { return _accelerometerEnabled; }
    // When running, the shared accelerometer's delegate becomes the layer (or none).
    virtual void setAccelerometerEnabled(bool enabled);
    void setAccelerometerInterval(float seconds);
    // Older names.
    void setIsTouchEnabled(bool enabled) { setTouchEnabled(enabled); }
    void setIsAccelerometerEnabled(bool enabled) { setAccelerometerEnabled(enabled); }

    void onEnter() override;
    void onEnterTransitionDidFinish() override;
    void onExit() override;

    // Claims every touch; layers that register one by one override it.
    bool gxTouchBegan(host::Touch* touch, host::TouchEvent* event) override { return true; }

private:
    // Re-registers with the current settings.
    void reregister();

    bool _touchEnabled = false;
    int32_t _touchPriority = 0;
    GXTouchesMode _touchMode = kGXTouchesAllAtOnce;
    bool _touchSwallow = true;
    bool _accelerometerEnabled = false;
};
