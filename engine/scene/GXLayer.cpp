#include "engine/scene/GXLayer.h"

#include "engine/director/GXDirector.h"
#include "engine/input/GXTouchDispatcher.h"

namespace {

GXTouchDispatcher* touchDispatcher() { return GXDirector::sharedDirector()->touchDispatcher(); }

// The accelerometer has one delegate: a layer gives it up only while it holds it, so that one leaving
// does not cut off the readings of another that took it since (the scene coming in).
void releaseAccelerometer(const GXLayer* layer) {
    host::Accelerometer* accelerometer = host::Accelerometer::sharedAccelerometer();
    if (accelerometer->delegate() == layer) accelerometer->setDelegate(nullptr);
}

}  // namespace

base::Ref<GXLayer> GXLayer::node() {
    auto layer = base::make<GXLayer>();
    if (!layer->init()) return nullptr;
    return layer;
}

GXLayer::~GXLayer() {
    // The accelerometer borrows its delegate.
    releaseAccelerometer(this);
}

bool GXLayer::init() {
    if (!GXNode::init()) return false;
    // The anchor goes first, so that the size puts it at the window's centre.
    setAnchorPoint(CGPoint{0.5f, 0.5f});
    setContentSize(GXDirector::sharedDirector()->winSize());
    setIgnoreAnchorPointForPosition(true);
    _touchEnabled = false;
    _touchPriority = 0;
    _touchMode = kGXTouchesAllAtOnce;
    _touchSwallow = true;
    _accelerometerEnabled = false;
    return true;
}

void GXLayer::registerWithTouchDispatcher() {
    GXTouchDispatcher* dispatcher = touchDispatcher();
    if (!dispatcher) return;
    if (_touchMode == kGXTouchesAllAtOnce) {
        dispatcher->addStandardDelegate(this, _touchPriority);
    } else {
        dispatcher->addTargetedDelegate(this, _touchPriority, _touchSwallow);
    }
}

void GXLayer::setTouchEnabled(bool enabled) {
    if (_touchEnabled == enabled) return;
    _touchEnabled = enabled;
    // A layer registers before its children enter, so one of them may turn its touch on or off meanwhile.
    if (!isRunning() && !isEntering()) return;
    if (enabled) {
        registerWithTouchDispatcher();
    } else if (GXTouchDispatcher* dispatcher = touchDispatcher()) {
        dispatcher->removeDelegate(this);
    }
}

void GXLayer::reregister() {
    if (!_touchEnabled) return;
    setTouchEnabled(false);
    setTouchEnabled(true);
}

void GXLayer::setTouchPriority(int32_t priority) {
    if (_touchPriority == priority) return;
    _touchPriority = priority;
    reregister();
}

void GXLayer::setTouchMode(GXTouchesMode mode) {
    if (_touchMode == mode) return;
    _touchMode = mode;
    reregister();
}

void GXLayer::setTouchSwallow(bool swallow) {
    if (_touchSwallow == swallow) return;
    _touchSwallow = swallow;
    reregister();
}

void GXLayer::setAccelerometerEnabled(bool enabled) {
    if (_accelerometerEnabled == enabled) return;
    _accelerometerEnabled = enabled;
    if (!isRunning()) return;
    if (enabled) {
        host::Accelerometer::sharedAccelerometer()->setDelegate(this);
    } else {
        releaseAccelerometer(this);
    }
}

void GXLayer::setAccelerometerInterval(float seconds) {
    host::Accelerometer::sharedAccelerometer()->setUpdateInterval(seconds);
}

void GXLayer::onEnter() {
    if (_touchEnabled) registerWithTouchDispatcher();
    GXNode::onEnter();
}

void GXLayer::onEnterTransitionDidFinish() {
    if (_accelerometerEnabled) host::Accelerometer::sharedAccelerometer()->setDelegate(this);
    GXNode::onEnterTransitionDidFinish();
}

void GXLayer::onExit() {
    if (_touchEnabled) {
        if (GXTouchDispatcher* dispatcher = touchDispatcher()) dispatcher->removeDelegate(this);
    }
    if (_accelerometerEnabled) releaseAccelerometer(this);
    GXNode::onExit();
}
