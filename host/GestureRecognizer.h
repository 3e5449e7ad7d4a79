// Gesture recognisers: attached to a view, they see the touches of that view and its subviews
// before the views do, and call their actions as the gesture's state moves. Tap (taps and touches
// required), long press (duration, touches, allowed movement; timed on the display clock) and pan
// (translation). A recognised gesture that cancels touches sends touchesCancelled to the view.
// Main thread only. The view owns its recognisers.
#pragma once

#include <functional>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/Geometry.h"
#include "host/Touch.h"

namespace host {

class View;

// The platform's values; Recognized is Ended.
enum class GestureRecognizerState { Possible = 0, Began = 1, Changed = 2, Ended = 3, Cancelled = 4, Failed = 5 };

class GestureRecognizer : public base::Object {
public:
    using Action = std::function<void(GestureRecognizer*)>;

    // An action for every change of state that the platform reports (began, changed, ended,
    // cancelled; a discrete gesture: ended only).
    void addAction(Action action) { _actions.push_back(std::move(action)); }
    [[nodiscard]] GestureRecognizerState state() const { return _state; }
    [[nodiscard]] View* view() const { return _view; }
    // True by default: once recognised, the view's touches are cancelled.
    [[nodiscard]] bool cancelsTouchesInView() const { return _cancelsTouchesInView; }
    void setCancelsTouchesInView(bool cancels) { _cancelsTouchesInView = cancels; }
    [[nodiscard]] size_t numberOfTouches() const { return _touches.size(); }
    // The centroid of the touches, in view's coordinates (null: the window's).
    [[nodiscard]] Point locationInView(const View* view) const;

    // Called by the window with the touches of the recognizer's view (and its subviews).
    void touchesBegan(const TouchSet& touches, TouchEvent* event);
    void touchesMoved(const TouchSet& touches, TouchEvent* event);
    void touchesEnded(const TouchSet& touches, TouchEvent* event);
    void touchesCancelled(const TouchSet& touches, TouchEvent* event);

    ~GestureRecognizer() override;

protected:
    virtual void began(TouchEvent* event) {}
    virtual void moved(TouchEvent* event) {}
    virtual void ended(TouchEvent* event) {}
    // Moves to state and calls the actions where the platform does.
    void setState(GestureRecognizerState state);
    // Once every touch has gone; the state goes back to Possible when the next gesture begins.
    virtual void reset() {}
    // Touches joined the ones down or left them (others staying): the touches' centroid moved from `from`
    // to `to` without any of them moving.
    virtual void regrouped(Point from, Point to) {}
    [[nodiscard]] const TouchSet& touches() const { return _touches; }
    // While ended() runs: how many of the touches stay down after this event.
    [[nodiscard]] size_t touchesStaying() const { return _touchesStaying; }
    [[nodiscard]] bool isFinished() const;
    // Recognised between touch events: when it cancels touches in view, the views lose them now.
    void takeTouchesFromViews();

private:
    friend class View;
    // Its view left the window, or it left its view: the touches are let go as if cancelled, so
    // that a press still timing never begins and a gesture under way hears its end.
    void abandon() { touchesCancelled(TouchSet(_touches), nullptr); }
    // Lets go of touches that ended or were cancelled.
    void forget(const TouchSet& touches);

    View* _view = nullptr;  // borrowed: the view owns us
    std::vector<Action> _actions;
    GestureRecognizerState _state = GestureRecognizerState::Possible;
    bool _cancelsTouchesInView = true;
    TouchSet _touches;
    size_t _touchesStaying = 0;
    Point _lastLocation;
};

class TapGestureRecognizer : public GestureRecognizer {
public:
    [[nodiscard]] unsigned numberOfTapsRequired() const { return _taps; }
    void setNumberOfTapsRequired(unsigned taps) { _taps = taps < 1 ? 1 : taps; }
    [[nodiscard]] unsigned numberOfTouchesRequired() const { return _touchesRequired; }
    void setNumberOfTouchesRequired(unsigned touches) { _touchesRequired = touches < 1 ? 1 : touches; }

protected:
    void began(TouchEvent* event) override;
    void moved(TouchEvent* event) override;
    void ended(TouchEvent* event) override;

private:
    static constexpr float kAllowedMovement = 10;
    unsigned _taps = 1;
    unsigned _touchesRequired = 1;
    Point _start;
};

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    ~LongPressGestureRecognizer() override;
    [[nodiscard]] double minimumPressDuration() const { return _duration; }
    void setMinimumPressDuration(double seconds) { _duration = seconds; }
    [[nodiscard]] unsigned numberOfTouchesRequired() const { return _touchesRequired; }
    void setNumberOfTouchesRequired(unsigned touches) { _touchesRequired = touches < 1 ? 1 : touches; }
    [[nodiscard]] float allowableMovement() const { return _allowableMovement; }
    void setAllowableMovement(float points) { _allowableMovement = points; }

protected:
    void began(TouchEvent* event) override;
    void moved(TouchEvent* event) override;
    void ended(TouchEvent* event) override;
    void reset() override;

private:
    void tick(double timestamp);
    void stopTimer();
    double _duration = 0.5;
    unsigned _touchesRequired = 1;
    float _allowableMovement = 10;
    double _start = -1;
    bool _timing = false;
    Point _origin;
};

class PanGestureRecognizer : public GestureRecognizer {
public:
    // How far the touches' centroid moved since the pan began, in view's coordinates' units.
    [[nodiscard]] Point translationInView(const View* view) const;

protected:
    void began(TouchEvent* event) override;
    void moved(TouchEvent* event) override;
    void ended(TouchEvent* event) override;
    void reset() override { _anchored = false; }
    // The start moves with the centroid, so the translation goes on from where it stood.
    void regrouped(Point from, Point to) override;

private:
    static constexpr float kThreshold = 10;
    Point _start;  // window coordinates
    bool _anchored = false;  // _start is set for the gesture under way
};

}  // namespace host
