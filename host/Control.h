// A view that turns touches into control events (touch down, drag, up inside, …) and sends them
// to its targets' actions, with the enabled and highlighted states. Main thread only.
#pragma once

#include <functional>
#include <vector>

#include "base/core/Ref.h"
#include "host/View.h"

namespace host {

// The platform's control events, a bit set.
enum ControlEvents : unsigned {
    ControlEventTouchDown = 1u << 0,
    ControlEventTouchDownRepeat = 1u << 1,
    ControlEventTouchDragInside = 1u << 2,
    ControlEventTouchDragOutside = 1u << 3,
    ControlEventTouchDragEnter = 1u << 4,
    ControlEventTouchDragExit = 1u << 5,
    ControlEventTouchUpInside = 1u << 6,
    ControlEventTouchUpOutside = 1u << 7,
    ControlEventTouchCancel = 1u << 8,
    ControlEventValueChanged = 1u << 12,
    ControlEventEditingDidBegin = 1u << 16,
    ControlEventEditingChanged = 1u << 17,
    ControlEventEditingDidEnd = 1u << 18,
    ControlEventEditingDidEndOnExit = 1u << 19,
    ControlEventAllTouchEvents = 0x00000FFFu,
    ControlEventAllEditingEvents = 0x000F0000u,
    ControlEventAllEvents = 0xFFFFFFFFu,
};

// The platform's control states, a bit set; Normal is 0.
enum ControlState : unsigned {
    ControlStateNormal = 0,
    ControlStateHighlighted = 1,
    ControlStateDisabled = 2,
};

class Control;
// An action: a member function of the target taking the sender and the event (null when the
// events were sent without one).
using ControlAction = void (base::Object::*)(Control* sender, TouchEvent* event);
template <class T>
ControlAction controlAction(void (T::*method)(Control*, TouchEvent*)) {
    return static_cast<ControlAction>(method);
}

class Control : public View {
public:
    struct TargetAction {
        base::Weak<base::Object> target;  // the target is not retained
        ControlAction action;
        std::function<void(Control*, TouchEvent*)> block;  // instead of target and action
        unsigned events;
    };

    // Adds the pair for events; adding the same target and action again adds the events to it.
    void addTarget(base::Object* target, ControlAction action, unsigned events);
    // A block for events (no target).
    void addAction(std::function<void(Control*, TouchEvent*)> block, unsigned events);
    // Removes events from the target's pairs (every target for a null one, every action for a
    // null action); pairs left with no events go.
    void removeTarget(base::Object* target, ControlAction action, unsigned events);
    [[nodiscard]] const std::vector<TargetAction>& targetActions() const { return _targetActions; }
    // Sends every action registered for any of events, in the order added.
    void sendActionsForControlEvents(unsigned events, TouchEvent* event = nullptr);

    [[nodiscard]] bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled);
    [[nodiscard]] bool isHighlighted() const { return _highlighted; }
    virtual void setHighlighted(bool highlighted);
    [[nodiscard]] bool isTracking() const { return _tracking; }
    // The flags of the current state.
    [[nodiscard]] unsigned state() const;

    // A disabled control takes no touches (they pass to what is behind it).
    View* hitTest(Point point) override;

    void touchesBegan(const TouchSet& touches, TouchEvent* event) override;
    void touchesMoved(const TouchSet& touches, TouchEvent* event) override;
    void touchesEnded(const TouchSet& touches, TouchEvent* event) override;
    void touchesCancelled(const TouchSet& touches, TouchEvent* event) override;

protected:
    // Touches this far (points) outside the bounds still count as inside, as on the platform.
    static constexpr float kTouchSlop = 70;
    [[nodiscard]] bool isTouchInside(Touch* touch) const;

private:
    std::vector<TargetAction> _targetActions;
    bool _enabled = true;
    bool _highlighted = false;
    bool _tracking = false;
    bool _touchInside = false;
};

}  // namespace host
