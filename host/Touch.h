// One finger on the screen (the mouse counts as one), kept as the same object from began to
// ended or cancelled, and the event that carries touches. Main thread only. Made by TouchTracker.
#pragma once

#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/Geometry.h"

namespace host {

class View;
class Window;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch : public base::Object {
public:
    [[nodiscard]] TouchPhase phase() const { return _phase; }
    // Seconds on the monotonic clock of the event that last changed the touch.
    [[nodiscard]] double timestamp() const { return _timestamp; }
    // 1 for a single tap, 2 for the second of a double tap, and so on.
    [[nodiscard]] unsigned tapCount() const { return _tapCount; }
    // The view the touch began in (it keeps it until the end) and its window. Borrowed.
    [[nodiscard]] View* view() const;
    [[nodiscard]] Window* window() const;

    // Location in points in view's coordinates (origin top left); null view: the window's.
    [[nodiscard]] Point locationInView(const View* view) const;
    [[nodiscard]] Point previousLocationInView(const View* view) const;

    [[nodiscard]] std::string description() const override;

private:
    friend class TouchTracker;

    TouchPhase _phase = TouchPhase::Began;
    double _timestamp = 0;
    unsigned _tapCount = 1;
    base::Weak<View> _view;
    base::Weak<Window> _window;
    Point _location;  // in the window
    Point _previous;  // in the window
    Point _start;     // where it began, in the window
    double _startTime = 0;
    bool _wandered = false;  // moved further from _start than a tap does
};

// A set of touches as one event delivers them; each touch at most once, in the order they changed.
using TouchSet = std::vector<base::Ref<Touch>>;

[[nodiscard]] bool containsTouch(const TouchSet& set, const Touch* touch);
// Takes touch out of set, when it is there.
void forgetTouch(TouchSet& set, const Touch* touch);

class TouchEvent : public base::Object {
public:
    TouchEvent(double timestamp, TouchSet allTouches) : _timestamp(timestamp), _allTouches(std::move(allTouches)) {}
    [[nodiscard]] double timestamp() const { return _timestamp; }
    // Every touch on the screen at the time of the event, changed or not.
    [[nodiscard]] const TouchSet& allTouches() const { return _allTouches; }

private:
    double _timestamp;
    TouchSet _allTouches;
};

// Receives the four kinds of touch event; implemented by views and by whatever a view forwards to.
class TouchDelegate {
public:
    virtual ~TouchDelegate() = default;
    virtual void touchesBegan(const TouchSet& touches, TouchEvent* event) {}
    virtual void touchesMoved(const TouchSet& touches, TouchEvent* event) {}
    virtual void touchesEnded(const TouchSet& touches, TouchEvent* event) {}
    virtual void touchesCancelled(const TouchSet& touches, TouchEvent* event) {}
};

}  // namespace host
