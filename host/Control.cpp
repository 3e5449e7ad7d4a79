/*
 * Turns the touches a view receives into control events and sends them to the registered actions.
 * A press lasts from touchesBegan to touchesEnded or touchesCancelled, with _tracking set in
 * between; moves and ends outside it are ignored. Each touch handler brings the control's flags up
 * to date before it sends, so an action already sees the state its event led to.
 */
#include "host/Control.h"

namespace host {

void Control::addTarget(base::Object* target, ControlAction action, unsigned events) {
    // Pairs whose target is gone never fire again; one of them would otherwise take in a new target made at
    // its address, whose events then reached no one.
    std::erase_if(_targetActions, [](const TargetAction& p) { return !p.block && p.target.expired(); });
    for (auto& pair : _targetActions) {
        if (!pair.block && pair.target.unsafeGet() == target && pair.action == action) {
            pair.events |= events;
            return;
        }
    }
    _targetActions.push_back({base::Weak<base::Object>(target), action, nullptr, events});
}

void Control::addAction(std::function<void(Control*, TouchEvent*)> block, unsigned events) {
    _targetActions.push_back({nullptr, nullptr, std::move(block), events});
}

void Control::removeTarget(base::Object* target, ControlAction action, unsigned events) {
    for (auto& pair : _targetActions) {
        // Blocks have no target or action to match, so even a call with null for both leaves them
        // registered.
        if (pair.block) continue;
        if ((!target || pair.target.unsafeGet() == target) && (!action || pair.action == action)) pair.events &= ~events;
    }
    std::erase_if(_targetActions, [](const TargetAction& p) { return p.events == 0; });
}

void Control::sendActionsForControlEvents(unsigned events, TouchEvent* event) {
    // An action may drop the last other reference to this control; this one keeps it alive until
    // the loop is done.
    base::Ref<Control> keep(this);
    // A pair removed by an action during this send is therefore still called, and one added waits
    // for the next send.
    const std::vector<TargetAction> pairs = _targetActions;  // actions may change the list
    for (const auto& pair : pairs) {
        // A pair is called once per send, however many of its events match.
        if (!(pair.events & events)) continue;
        if (pair.block) {
            pair.block(this, event);
        } else if (base::Ref<base::Object> target = pair.target.lock()) {
            (target.get()->*pair.action)(this, event);
        }
    }
}

void Control::setEnabled(bool enabled) {
    if (enabled == _enabled) return;
    _enabled = enabled;
    setNeedsDisplay();
}

void Control::setHighlighted(bool highlighted) {
    // touchesMoved calls this on every move, so returning early saves a redraw while nothing
    // changes.
    if (highlighted == _highlighted) return;
    _highlighted = highlighted;
    setNeedsDisplay();
}

unsigned Control::state() const {
    // Both flags can be set at once: highlighted and disabled gives 3, which has no enumerator of
    // its own.
    unsigned s = ControlStateNormal;
    if (_highlighted) s |= ControlStateHighlighted;
    if (!_enabled) s |= ControlStateDisabled;
    return s;
}

View* Control::hitTest(Point point) {
    if (!_enabled) return nullptr;
    return View::hitTest(point);
}

bool Control::isTouchInside(Touch* touch) const {
    const Point p = touch->locationInView(this);
    // Negative insets grow the bounds: a control 100 by 40 takes touches from -70 to 170 across
    // and from -70 to 110 down.
    return bounds().insetBy(-kTouchSlop, -kTouchSlop).contains(p);
}

void Control::touchesBegan(const TouchSet& touches, TouchEvent* event) {
    // One press at a time: a further touch that begins while tracking changes nothing.
    if (touches.empty() || _tracking) return;
    _tracking = true;
    _touchInside = true;
    setHighlighted(true);
    unsigned events = ControlEventTouchDown;
    if (touches.front()->tapCount() > 1) events |= ControlEventTouchDownRepeat;
    sendActionsForControlEvents(events, event);
}

void Control::touchesMoved(const TouchSet& touches, TouchEvent* event) {
    if (!_tracking || touches.empty()) return;
    const bool inside = isTouchInside(touches.front().get());
    setHighlighted(inside);
    unsigned events = inside ? ControlEventTouchDragInside : ControlEventTouchDragOutside;
    // A crossing is added to the drag event, not sent instead of it, so leaving sends DragOutside
    // and DragExit in one call.
    if (inside != _touchInside) events |= inside ? ControlEventTouchDragEnter : ControlEventTouchDragExit;
    _touchInside = inside;
    sendActionsForControlEvents(events, event);
}

void Control::touchesEnded(const TouchSet& touches, TouchEvent* event) {
    if (!_tracking || touches.empty()) return;
    const bool inside = isTouchInside(touches.front().get());
    _tracking = false;
    setHighlighted(false);
    sendActionsForControlEvents(inside ? ControlEventTouchUpInside : ControlEventTouchUpOutside, event);
}

void Control::touchesCancelled(const TouchSet& touches, TouchEvent* event) {
    // An empty set still ends the press, since no touch position is needed here.
    if (!_tracking) return;
    _tracking = false;
    setHighlighted(false);
    sendActionsForControlEvents(ControlEventTouchCancel, event);
}

}  // namespace host
