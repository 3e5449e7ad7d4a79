/*
 * Answers where a touch is, in a view's coordinates or the window's, and looks up or removes
 * touches in a set by object identity, not by position or phase. Positions are stored in window
 * coordinates and converted at each call, so the answer follows a view that has moved since.
 */
#include "host/Touch.h"

#include <algorithm>
#include <cstdio>

#include "host/View.h"
#include "host/Window.h"

namespace host {

namespace {
const char* phaseName(TouchPhase phase) {
    switch (phase) {
        case TouchPhase::Began: return "began";
        case TouchPhase::Moved: return "moved";
        case TouchPhase::Stationary: return "stationary";
        case TouchPhase::Ended: return "ended";
        case TouchPhase::Cancelled: return "cancelled";
    }
    return "?";
}
}  // namespace

// The touch does not keep its view alive: the pointer is borrowed, and null once the view is gone.
View* Touch::view() const { return _view.lock().get(); }

Window* Touch::window() const { return _window.lock().get(); }

Point Touch::locationInView(const View* view) const {
    return view ? view->convertPointFromWindow(_location) : _location;
}

Point Touch::previousLocationInView(const View* view) const {
    return view ? view->convertPointFromWindow(_previous) : _previous;
}

std::string Touch::description() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "<Touch: %p phase: %s tap count: %u location: {%g, %g}>",
                  static_cast<const void*>(this), phaseName(_phase), _tapCount, _location.x, _location.y);
    return buf;
}

bool containsTouch(const TouchSet& set, const Touch* touch) {
    return std::any_of(set.begin(), set.end(), [touch](const base::Ref<Touch>& t) { return t.get() == touch; });
}

void forgetTouch(TouchSet& set, const Touch* touch) {
    std::erase_if(set, [touch](const base::Ref<Touch>& t) { return t.get() == touch; });
}

}  // namespace host
