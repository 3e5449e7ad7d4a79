#include "host/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "host/ViewAnimator.h"
#include "host/Window.h"

namespace host {

namespace {

// The finger's speed is read over this last stretch of the drag (seconds).
constexpr double kVelocityWindow = 0.1;
// Gliding ends below this speed (points per second).
constexpr float kRestingSpeed = 10;
// How stiffly content past an edge is pulled back (per second): a critically damped spring that
// settles in about half a second.
constexpr double kSpringRate = 12;
// Within this distance of the edge (points), and slower than kRestingSpeed, content past an edge rests.
constexpr float kRestingDistance = 0.5f;
// The highest deceleration rate: speed still falls by a tenth each second.
constexpr float kFastestGlide = 0.9999f;

// How far content pulled excess points past an edge goes, in a view dimension points long: ever
// less the further it is pulled.
float rubberBand(float excess, float dimension) {
    if (dimension <= 0) return 0;
    return (1 - 1 / (excess * 0.55f / dimension + 1)) * dimension;
}

// Where a drag to raw puts the content along one axis.
float dragged(float raw, float lo, float hi, bool bounce, float dimension) {
    if (!bounce) return std::clamp(raw, lo, hi);
    if (raw < lo) return lo - rubberBand(lo - raw, dimension);
    if (raw > hi) return hi + rubberBand(raw - hi, dimension);
    return raw;
}

// Where a drag must stand for dragged() to put the content at shown: past an edge, the pull whose resistance
// leaves the content there (content past the whole dimension counts as just within it).
float undragged(float shown, float lo, float hi, bool bounce, float dimension) {
    if (!bounce || dimension <= 0 || (shown >= lo && shown <= hi)) return shown;
    const float excess = std::min(shown < lo ? lo - shown : shown - hi, dimension * 0.999f);
    const float pulled = excess * dimension / (0.55f * (dimension - excess));
    return shown < lo ? lo - pulled : hi + pulled;
}

// Moves position and velocity (points per second) on one axis over dt seconds: gliding inside
// [lo, hi] at rate per millisecond, springing back from past an edge (or stopping there without
// bounce). False once it rests.
bool step(float& position, float& velocity, float lo, float hi, bool bounce, float rate, double dt) {
    if (position < lo || position > hi) {
        const float edge = position < lo ? lo : hi;
        if (!bounce) {
            position = edge;
            velocity = 0;
            return false;
        }
        // Critically damped: x(t) = (x0 + (v0 + w x0) t) e^(-w t).
        const double x0 = position - edge, v0 = velocity, w = kSpringRate;
        const double decay = std::exp(-w * dt);
        const double x = (x0 + (v0 + w * x0) * dt) * decay;
        const double v = (v0 - w * (v0 + w * x0) * dt) * decay;
        position = edge + float(x);
        velocity = float(v);
        if (std::abs(x) < kRestingDistance && std::abs(v) < kRestingSpeed) {
            position = edge;
            velocity = 0;
            return false;
        }
        return true;
    }
    if (std::abs(velocity) < kRestingSpeed) {
        velocity = 0;
        return false;
    }
    // v(t) = v0 rate^(1000 t); the position is its integral.
    const double k = 1000 * std::log(double(rate));
    const double decay = std::exp(k * dt);
    position += float(velocity * (decay - 1) / k);
    velocity = float(velocity * decay);
    if (!bounce && (position < lo || position > hi)) {
        position = std::clamp(position, lo, hi);
        velocity = 0;
        return false;
    }
    return true;
}

}  // namespace

base::Ref<ScrollView> ScrollView::scrollViewWithFrame(Rect frame) {
    auto view = base::make<ScrollView>();
    view->initWithFrame(frame);
    return view;
}

bool ScrollView::initWithFrame(Rect frame) {
    if (!View::initWithFrame(frame)) return false;
    setClipsToBounds(true);
    return true;
}

ScrollView::~ScrollView() {
    if (_decelerating) ViewAnimator::shared().removeFrameObserver(this);
}

void ScrollView::setContentSize(Size size) { _contentSize = size; }

void ScrollView::setContentInset(EdgeInsets insets) { _contentInset = insets; }

void ScrollView::setContentOffset(Point offset, bool animated) {
    stopDecelerating();
    Rect b = bounds();
    b.origin = offset;
    if (animated) View::animateWithDuration(0.3, 0, AnimationOptionCurveEaseInOut, [&] { setBounds(b); });
    else setBounds(b);
}

void ScrollView::setDecelerationRate(float rate) {
    _decelerationRate = std::isnan(rate) ? ScrollViewDecelerationRateNormal : std::clamp(rate, 0.f, kFastestGlide);
}

void ScrollView::moveTo(Point offset) {
    Rect b = bounds();
    b.origin = offset;
    setBounds(b);
}

void ScrollView::setBounds(Rect b) {
    const bool moved = b.origin != bounds().origin;
    View::setBounds(b);
    if (moved) {
        setNeedsLayout();
        if (_scrollDelegate) _scrollDelegate->scrollViewDidScroll(this);
    }
}

Point ScrollView::minimumContentOffset() const { return {-_contentInset.left, -_contentInset.top}; }

Point ScrollView::maximumContentOffset() const {
    const Size size = bounds().size;
    const Point min = minimumContentOffset();
    return {std::max(min.x, _contentSize.width + _contentInset.right - size.width),
            std::max(min.y, _contentSize.height + _contentInset.bottom - size.height)};
}

bool ScrollView::scrollsSideways() const {
    return _contentSize.width + _contentInset.left + _contentInset.right > bounds().size.width;
}

bool ScrollView::scrollsVertically() const { return maximumContentOffset().y > minimumContentOffset().y; }

Touch* ScrollView::trackedTouch() const { return _tracking ? _touch.lock().get() : nullptr; }

Touch* ScrollView::trackedTouchIn(const TouchSet& touches) const {
    Touch* tracked = trackedTouch();
    return tracked && containsTouch(touches, tracked) ? tracked : nullptr;
}

void ScrollView::touchesBegan(const TouchSet& touches, TouchEvent*) {
    if (touches.empty()) return;
    if (_tracking) {
        // Another finger while the followed one is down is ignored; a followed touch that went
        // without its end reaching the view no longer holds it.
        const base::Ref<Touch> tracked = _touch.lock();
        if (tracked && tracked->phase() != TouchPhase::Ended && tracked->phase() != TouchPhase::Cancelled) return;
    }
    // A touch on gliding content stops it there; it is a drag, not a tap.
    const bool caught = _decelerating;
    stopDecelerating();
    _tracking = true;
    _dragging = caught;
    _touch = base::Weak<Touch>(touches.front().get());
    // The touch may have reached the view through a subview that is taken out before it lifts.
    if (Window* window = touches.front()->window()) window->followTouch(touches.front().get(), this);
    _touchStart = touches.front()->locationInView(nullptr);
    // Content caught past an edge goes on from there: the drag starts from the pull that holds it there.
    const Point offset = contentOffset(), min = minimumContentOffset(), max = maximumContentOffset();
    const Size size = bounds().size;
    _offsetStart = {scrollsSideways() ? undragged(offset.x, min.x, max.x, _bounces, size.width) : offset.x,
                    undragged(offset.y, min.y, max.y, _bounces && scrollsVertically(), size.height)};
    _samples = {{touches.front()->timestamp(), _touchStart}};
}

void ScrollView::touchesMoved(const TouchSet& touches, TouchEvent*) {
    Touch* touch = trackedTouchIn(touches);
    if (!touch) return;
    const Point now = touch->locationInView(nullptr);
    _samples.push_back({touch->timestamp(), now});
    // Only the last stretch is ever read: older samples go, so a long drag keeps few.
    const double oldest = _samples.back().time - kVelocityWindow - 1e-9;
    _samples.erase(_samples.begin(), std::find_if(_samples.begin(), _samples.end(),
                                                  [oldest](const Sample& s) { return s.time >= oldest; }));
    const float dx = now.x - _touchStart.x, dy = now.y - _touchStart.y;
    if (!_dragging && std::hypot(dx, dy) < kDragThreshold) return;
    _dragging = true;
    dragTo(now);
}

void ScrollView::dragTo(Point now) {
    if (!_scrollEnabled) return;
    const float dx = now.x - _touchStart.x, dy = now.y - _touchStart.y;
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    const Size size = bounds().size;
    // Content narrower than the view does not move sideways.
    const Point offset{scrollsSideways() ? dragged(_offsetStart.x - dx, min.x, max.x, _bounces, size.width)
                                         : contentOffset().x,
                       dragged(_offsetStart.y - dy, min.y, max.y, _bounces && scrollsVertically(), size.height)};
    moveTo(offset);
}

Point ScrollView::fingerVelocity() const {
    if (_samples.size() < 2) return {};
    const Sample& last = _samples.back();
    const Sample* first = &last;
    for (auto it = _samples.rbegin(); it != _samples.rend() && last.time - it->time <= kVelocityWindow + 1e-9; ++it)
        first = &*it;
    const double dt = last.time - first->time;
    if (dt <= 0) return {};
    return {float((last.location.x - first->location.x) / dt), float((last.location.y - first->location.y) / dt)};
}

void ScrollView::touchesEnded(const TouchSet& touches, TouchEvent*) {
    Touch* touch = trackedTouchIn(touches);
    if (!touch) return;
    base::Ref<Touch> keepTouch(touch);
    _tracking = false;
    const bool tap = !_dragging;
    const bool dragged = _dragging;
    _dragging = false;
    if (tap) {
        tapped(touch);
        return;
    }
    base::Ref<ScrollView> keep(this);
    const Point now = touch->locationInView(nullptr);
    _samples.push_back({touch->timestamp(), now});
    dragTo(now);
    Point velocity;
    if (_scrollEnabled && dragged) {
        const Point finger = fingerVelocity();
        // As in dragTo: content that does not scroll along an axis does not move along it.
        velocity = {scrollsSideways() ? -finger.x : 0, scrollsVertically() ? -finger.y : 0};
    }
    startDecelerating(velocity);
    if (_scrollDelegate) _scrollDelegate->scrollViewDidEndDragging(this, _decelerating);
}

void ScrollView::touchesCancelled(const TouchSet& touches, TouchEvent*) {
    if (!trackedTouchIn(touches)) return;
    const bool wasDragging = _dragging;
    _tracking = false;
    _dragging = false;
    // Content left past an edge goes back.
    if (wasDragging) startDecelerating({});
}

void ScrollView::startDecelerating(Point velocity) {
    const Point offset = contentOffset(), min = minimumContentOffset(), max = maximumContentOffset();
    const bool outside = offset.x < min.x || offset.x > max.x || offset.y < min.y || offset.y > max.y;
    if (!outside && std::hypot(velocity.x, velocity.y) < kRestingSpeed) return;
    _velocity = velocity;
    _lastStep = -1;
    _decelerating = true;
    // Weak: another observer of the same refresh may let the view go.
    ViewAnimator::shared().addFrameObserver(this, [weak = base::Weak<ScrollView>(this)](double t) {
        if (auto view = weak.lock()) view->decelerationStep(t);
    });
}

void ScrollView::stopDecelerating() {
    if (!_decelerating) return;
    _decelerating = false;
    _velocity = {};
    ViewAnimator::shared().removeFrameObserver(this);
}

void ScrollView::decelerationStep(double timestamp) {
    // Stopped during this refresh (by another observer's step or a delegate): nothing more to do.
    if (!_decelerating) return;
    // The first refresh only sets the clock's start.
    if (_lastStep < 0) {
        _lastStep = timestamp;
        return;
    }
    const double dt = timestamp - _lastStep;
    _lastStep = timestamp;
    if (dt <= 0) return;
    Point offset = contentOffset();
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    const bool movingX = step(offset.x, _velocity.x, min.x, max.x, _bounces, _decelerationRate, dt);
    const bool movingY = step(offset.y, _velocity.y, min.y, max.y, _bounces, _decelerationRate, dt);
    moveTo(offset);
    if (movingX || movingY) return;
    stopDecelerating();
    if (_scrollDelegate) _scrollDelegate->scrollViewDidEndDecelerating(this);
}

}  // namespace host
