/*
 * Follows the touches of a view and turns them into tap, long press and pan states, with actions
 * run on the reported changes. The touches entry points keep the set of held touches and its last
 * centroid, then call the hooks began, moved and ended, which answer through setState. Ended
 * touches leave the set only after the hook has run; forget then calls reset when none stay, or
 * regrouped when some do. A long press also advances between touch events, from a frame observer.
 */
#include "host/GestureRecognizer.h"

#include <algorithm>
#include <cmath>

#include "host/View.h"
#include "host/ViewAnimator.h"
#include "host/Window.h"

namespace host {

namespace {
// Window coordinates. An empty set divides by 1 and gives (0, 0); touches at (0, 0) and (10, 20)
// give (5, 10).
Point centroid(const TouchSet& touches) {
    Point sum;
    for (const auto& t : touches) {
        const Point p = t->locationInView(nullptr);
        sum.x += p.x;
        sum.y += p.y;
    }
    const float n = touches.empty() ? 1.f : float(touches.size());
    return {sum.x / n, sum.y / n};
}
float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

GestureRecognizer::~GestureRecognizer() = default;

// Once this is true the hooks stay silent, though touches are still tracked, until a touch lands
// with none held.
bool GestureRecognizer::isFinished() const {
    return _state == GestureRecognizerState::Ended || _state == GestureRecognizerState::Cancelled ||
           _state == GestureRecognizerState::Failed;
}

void GestureRecognizer::setState(GestureRecognizerState state) {
    // An action may drop the last other reference to this recogniser.
    base::Ref<GestureRecognizer> keep(this);
    _state = state;
    if (state == GestureRecognizerState::Possible || state == GestureRecognizerState::Failed) return;
    // Iterates over a copy, since an action may add another and reallocate the vector.
    const auto actions = _actions;
    for (const auto& action : actions) action(this);
}

void GestureRecognizer::takeTouchesFromViews() {
    if (!_cancelsTouchesInView || !_view) return;
    if (Window* window = _view->window()) window->takeTouchesFor(this);
}

Point GestureRecognizer::locationInView(const View* view) const {
    // With no touch held, the last centroid still tells where the gesture finished.
    const Point p = _touches.empty() ? _lastLocation : centroid(_touches);
    return view ? view->convertPointFromWindow(p) : p;
}

void GestureRecognizer::touchesBegan(const TouchSet& touches, TouchEvent* event) {
    // A new gesture starts where the last one finished.
    if (_touches.empty() && isFinished()) _state = GestureRecognizerState::Possible;
    // Without touches already down, the centroid before is a meaningless (0, 0), so the first
    // landing must not count as regrouping.
    const bool joined = !_touches.empty();
    const Point before = centroid(_touches);
    for (const auto& t : touches) {
        if (!containsTouch(_touches, t.get())) _touches.push_back(t);
    }
    _lastLocation = centroid(_touches);
    if (joined) regrouped(before, _lastLocation);
    if (!isFinished()) began(event);
}

void GestureRecognizer::touchesMoved(const TouchSet& touches, TouchEvent* event) {
    if (_touches.empty()) return;
    _lastLocation = centroid(_touches);
    if (!isFinished()) moved(event);
}

void GestureRecognizer::touchesEnded(const TouchSet& touches, TouchEvent* event) {
    if (_touches.empty()) return;
    _lastLocation = centroid(_touches);
    // Counted before the hook, which still sees the lifting touches in the set: two down and one
    // lifting gives 1.
    _touchesStaying = size_t(std::count_if(_touches.begin(), _touches.end(),
                                           [&](const base::Ref<Touch>& t) { return !containsTouch(touches, t.get()); }));
    if (!isFinished()) ended(event);
    forget(touches);
}

void GestureRecognizer::touchesCancelled(const TouchSet& touches, TouchEvent*) {
    if (_touches.empty()) return;
    // One cancelled touch finishes the whole gesture. Only a gesture that had begun tells its
    // actions; a possible one fails silently.
    if (_state == GestureRecognizerState::Began || _state == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Cancelled);
    } else if (_state == GestureRecognizerState::Possible) {
        setState(GestureRecognizerState::Failed);
    }
    forget(touches);
}

void GestureRecognizer::forget(const TouchSet& touches) {
    const Point before = centroid(_touches);
    const size_t count = _touches.size();
    std::erase_if(_touches, [&](const base::Ref<Touch>& t) { return containsTouch(touches, t.get()); });
    // The finished state stays readable until the next gesture begins.
    if (_touches.empty()) {
        reset();
    } else if (_touches.size() != count) {
        _lastLocation = centroid(_touches);
        regrouped(before, _lastLocation);
    }
}

// --- tap

void TapGestureRecognizer::began(TouchEvent*) {
    if (touches().size() > _touchesRequired) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    // Taken again at each landing, so the centroid's jump does not count as movement.
    _start = locationInView(nullptr);
}

void TapGestureRecognizer::moved(TouchEvent*) {
    // As far as a pan needs to begin: a drag is either a tap or a pan, never both.
    if (distance(locationInView(nullptr), _start) >= kAllowedMovement) setState(GestureRecognizerState::Failed);
}

void TapGestureRecognizer::ended(TouchEvent*) {
    // The lifting finger is still counted, so a two-finger tap is recognised when the first of the
    // two lifts.
    if (touches().size() != _touchesRequired) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    const unsigned count = touches().front()->tapCount();
    if (count >= _taps) setState(GestureRecognizerState::Ended);
    // Fewer taps so far: wait for the next one (the touch tracker counts them).
}

// --- long press

LongPressGestureRecognizer::~LongPressGestureRecognizer() { stopTimer(); }

// Harmless to repeat: ended, reset and the destructor may each call it. The observer captures
// this, so it must be gone before the object is.
void LongPressGestureRecognizer::stopTimer() {
    if (!_timing) return;
    _timing = false;
    ViewAnimator::shared().removeFrameObserver(this);
}

void LongPressGestureRecognizer::began(TouchEvent*) {
    if (touches().size() > _touchesRequired) {
        stopTimer();
        // Too many fingers: a press not yet recognised fails, one under way is cancelled so that
        // its action hears the end of what it began.
        setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                             : GestureRecognizerState::Cancelled);
        return;
    }
    // Movement counts from where the fingers down so far stand: each finger that lands moves their centre.
    _origin = locationInView(nullptr);
    if (touches().size() == _touchesRequired && !_timing) {
        // A negative start means no frame seen yet; the first tick supplies the time.
        _start = -1;
        _timing = true;
        ViewAnimator::shared().addFrameObserver(this, [this](double t) { tick(t); });
    }
}

void LongPressGestureRecognizer::tick(double timestamp) {
    if (_start < 0) _start = timestamp;
    // With a duration of 0.5 and a first tick at 10.0, a tick at 10.4 waits and one at 10.5 fires.
    // The small addend absorbs rounding just below the limit.
    if (timestamp - _start + 1e-9 < _duration) return;
    stopTimer();
    // The state is read again after the actions have run, when setState has released its own
    // reference.
    base::Ref<LongPressGestureRecognizer> keep(this);
    // If one of two touches is cancelled, the state is Failed but the timer runs on, so the state
    // must be checked here.
    if (state() == GestureRecognizerState::Possible && touches().size() == _touchesRequired) {
        setState(GestureRecognizerState::Began);
        if (state() == GestureRecognizerState::Began) takeTouchesFromViews();
    }
}

void LongPressGestureRecognizer::moved(TouchEvent*) {
    if (state() == GestureRecognizerState::Possible) {
        if (distance(locationInView(nullptr), _origin) > _allowableMovement) {
            stopTimer();
            setState(GestureRecognizerState::Failed);
        }
    } else {
        setState(GestureRecognizerState::Changed);
    }
}

void LongPressGestureRecognizer::ended(TouchEvent*) {
    stopTimer();
    // The first finger to lift finishes the press, even if others stay.
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                         : GestureRecognizerState::Ended);
}

void LongPressGestureRecognizer::reset() { stopTimer(); }

// --- pan

Point PanGestureRecognizer::translationInView(const View* view) const {
    const Point now = locationInView(nullptr);
    if (!view) return {now.x - _start.x, now.y - _start.y};
    // Converting both ends before subtracting gives the movement in the view's own units.
    const Point a = view->convertPointFromWindow(_start), b = view->convertPointFromWindow(now);
    return {b.x - a.x, b.y - a.y};
}

void PanGestureRecognizer::began(TouchEvent*) {
    // A later finger must not restart the translation at zero; regrouped has already adjusted the
    // start.
    if (_anchored) return;
    _start = locationInView(nullptr);
    _anchored = true;
}

void PanGestureRecognizer::regrouped(Point from, Point to) {
    // Start x 100 and centroid 130 give 30; a finger landing at 190 moves the centroid to 160 and
    // the start to 130, still 30.
    _start.x += to.x - from.x;
    _start.y += to.y - from.y;
}

void PanGestureRecognizer::moved(TouchEvent*) {
    if (state() == GestureRecognizerState::Possible) {
        // The start stays put, so the translation at Began already includes the distance needed to
        // get there.
        if (distance(locationInView(nullptr), _start) >= kThreshold) setState(GestureRecognizerState::Began);
    } else {
        setState(GestureRecognizerState::Changed);
    }
}

void PanGestureRecognizer::ended(TouchEvent*) {
    if (touchesStaying() > 0) return;  // the pan goes on while a finger stays
    setState(state() == GestureRecognizerState::Possible ? GestureRecognizerState::Failed
                                                         : GestureRecognizerState::Ended);
}

}  // namespace host
