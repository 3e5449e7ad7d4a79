// Turns pointer contacts (fingers, and the mouse as one finger) into touches that keep their
// identity from began to ended, and sends them to a window's views. Also the harness that tests
// inject touches through. Main thread only. Owned by the application, or by a test.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "base/core/Ref.h"
#include "host/Touch.h"

namespace host {

class Window;

class TouchTracker {
public:
    // The contact id the mouse uses.
    static constexpr int64_t kMouseId = -1;
    // A second tap counts as one more when it begins this soon (seconds) and this near (points)
    // after the previous one ended.
    static constexpr double kMultiTapInterval = 0.35;
    static constexpr float kMultiTapDistance = 20;
    // A touch is a tap when it stays this near where it began and is held no longer than this
    // (seconds: what a long press takes); a drag or a long hold is none, and the tap after it counts from 1.
    static constexpr double kTapHoldLimit = 0.5;

    struct Contact {
        int64_t id;
        Point location;  // points in the window, origin top left
    };

    // window is borrowed; null starts each touch in whichever window is key then. A touch's later
    // phases go to the window it began in, key or not.
    explicit TouchTracker(Window* window = nullptr) : _window(window) {}

    // One event: every contact changed to phase at timestamp (seconds, monotonic). A contact that
    // begins outside every view, in a single-touch view that already has one, or against an
    // exclusive-touch view (the hit view or another one of the window tracking a touch) is ignored,
    // and so are later phases of ids that are not down.
    void send(TouchPhase phase, const std::vector<Contact>& contacts, double timestamp);
    void began(int64_t id, Point location, double timestamp) { send(TouchPhase::Began, {{id, location}}, timestamp); }
    void moved(int64_t id, Point location, double timestamp) { send(TouchPhase::Moved, {{id, location}}, timestamp); }
    void ended(int64_t id, Point location, double timestamp) { send(TouchPhase::Ended, {{id, location}}, timestamp); }
    void cancelled(int64_t id, Point location, double timestamp) {
        send(TouchPhase::Cancelled, {{id, location}}, timestamp);
    }
    // Cancels every touch that is down (the window lost its touches).
    void cancelAll(double timestamp);

    // The touch of a contact that is down, or null. Borrowed.
    [[nodiscard]] Touch* touch(int64_t id) const;
    [[nodiscard]] size_t activeCount() const { return _active.size(); }

private:
    Window* target() const;

    Window* _window;
    std::map<int64_t, base::Ref<Touch>> _active;
    // The last tap that ended, for tap counts.
    struct LastTap {
        double time = -1;
        Point location;
        base::Weak<View> view;  // weak: a view made later at the same address is another view
        unsigned count = 0;
    } _lastTap;
};

}  // namespace host
