#include "engine/director/GXDirectorDisplayLink.h"

#include <cmath>

GXDirectorDisplayLink::~GXDirectorDisplayLink() { stopAnimation(); }

int GXDirectorDisplayLink::frameInterval() const { return static_cast<int>(std::floor(_animationInterval * 60)); }

void GXDirectorDisplayLink::setAnimationInterval(double seconds) {
    _animationInterval = seconds;
    if (_displayLink) {
        stopAnimation();
        startAnimation();
    }
}

void GXDirectorDisplayLink::startAnimation() {
    GXDirector::startAnimation();
    if (_isAnimating) return;
    _lastUpdate = std::chrono::steady_clock::now();
    _displayLink = host::DisplayClock::create([this](double timestamp) { mainLoop(timestamp); });
    _displayLink->setFrameInterval(frameInterval());
    _displayLink->start();
    _isAnimating = true;
}

void GXDirectorDisplayLink::stopAnimation() {
    if (!_isAnimating) return;
    _displayLink->invalidate();
    _displayLink = nullptr;
    _isAnimating = false;
}

void GXDirectorDisplayLink::mainLoop(double timestamp) {
    _displayTime = timestamp;
    drawScene();
}

void GXDirectorDisplayLink::calculateDeltaTime() {
    if (_nextDeltaTimeZero || _lastDisplayTime == 0) {
        _dt = 0;
        _nextDeltaTimeZero = false;
    } else {
        _dt = static_cast<float>(_displayTime - _lastDisplayTime);
        if (!(_dt > 0)) _dt = 0;
    }
    _lastDisplayTime = _displayTime;
    if (_displayStats) _lastUpdate = std::chrono::steady_clock::now();
}
