/*
 * Two display clocks take turns. The frame clock runs mainLoop, which stores the tick's timestamp
 * before drawScene, because drawScene calls calculateDeltaTime to turn it into the step. Stopping
 * swaps that clock for one that only looks for damaged views, and starting or ending drops it.
 */
#include "engine/director/GXDirectorDisplayLink.h"

#include <cmath>
#include <utility>

#include "engine/director/GXGLView.h"
#include "host/Window.h"

GXDirectorDisplayLink::~GXDirectorDisplayLink() {
    stopAnimation();
    // Must follow stopAnimation, which creates this second clock when it stops a running one; the
    // clock's callback captures this.
    stopWatchingViews();
}

// Rounds down: 0.25 s gives 15 refreshes, 1/45 s gives 1.
int GXDirectorDisplayLink::frameInterval() const { return static_cast<int>(std::floor(_animationInterval * 60)); }

void GXDirectorDisplayLink::setAnimationInterval(double seconds) {
    _animationInterval = seconds;
    // The clock gets its frame interval only in startAnimation, so a running one is replaced.
    if (_displayLink) {
        stopAnimation();
        startAnimation();
    }
}

void GXDirectorDisplayLink::startAnimation() {
    GXDirector::startAnimation();
    if (_isAnimating) return;
    stopWatchingViews();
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
    // The views over the GL view are drawn only with a frame of the scene: without this, what a
    // stopped game raises over itself (the web page's failure alert) never shows, and what it took
    // away (the parental lock) stays on screen.
    _viewsLink = host::DisplayClock::create([this](double) { showChangedViews(); });
    _viewsLink->start();
}

void GXDirectorDisplayLink::end() {
    GXDirectorIOS::end();
    stopWatchingViews();
}

void GXDirectorDisplayLink::stopWatchingViews() {
    if (_viewsLink) std::exchange(_viewsLink, nullptr)->invalidate();
}

void GXDirectorDisplayLink::showChangedViews() {
    GXGLView* view = _view.get();
    host::Window* window = view ? view->window() : nullptr;
    if (!window || !window->isVisible() || window->damagedRect().isEmpty()) return;
    // False means no view or no current GL context, so there is nothing to present.
    if (redrawFrame()) view->swapBuffers();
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
        // Also catches NaN. A timestamp going from 1.0 back to 0.5 gives 0, as does a frame drawn
        // between ticks.
        if (!(_dt > 0)) _dt = 0;
    }
    _lastDisplayTime = _displayTime;
    if (_displayStats) _lastUpdate = std::chrono::steady_clock::now();
}
