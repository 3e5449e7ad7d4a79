/*
 * Every phase, single contact or many, runs through send: it updates or creates entries in
 * _active, builds one event around a snapshot of all touches down, drops the finished entries and
 * only then delivers, window by window. _active maps a contact id to its touch from began until
 * ended or cancelled, so the same Touch object is seen throughout. _lastTap carries the tap count
 * from one finished touch to the next one that begins.
 */
#include "host/TouchTracker.h"

#include <algorithm>
#include <cmath>

#include "host/View.h"
#include "host/Window.h"

namespace host {

Window* TouchTracker::target() const { return _window ? _window : Window::keyWindow(); }

Touch* TouchTracker::touch(int64_t id) const {
    auto it = _active.find(id);
    return it == _active.end() ? nullptr : it->second.get();
}

void TouchTracker::send(TouchPhase phase, const std::vector<Contact>& contacts, double timestamp) {
    // Only a touch that begins needs the key window: later phases go to the window each touch
    // began in, so a touch still ends when no window is key any more.
    base::Ref<Window> window(target());
    if (!window && phase == TouchPhase::Began) return;
    TouchSet changed;
    for (const Contact& contact : contacts) {
        auto it = _active.find(contact.id);
        if (phase == TouchPhase::Began) {
            if (it != _active.end()) continue;  // already down: a repeated began is noise
            View* view = window->hitTest(contact.location);
            if (!view) continue;
            bool busy = false;
            // Touches that began earlier in this same call are already in _active, so two fingers
            // landing together are checked against each other too. Touches in other windows don't
            // count.
            for (const auto& [id, t] : _active) {
                const View* other = t->view();
                if (other == view) {
                    busy = busy || !view->isMultipleTouchEnabled();
                } else if (other && other->window() == view->window()) {
                    busy = busy || view->isExclusiveTouch() || other->isExclusiveTouch();
                }
            }
            if (busy) continue;
            auto touch = base::make<Touch>();
            touch->_view = base::Weak<View>(view);
            touch->_window = base::Weak<Window>(window.get());
            touch->_location = touch->_previous = touch->_start = contact.location;
            touch->_startTime = timestamp;
            const float dx = contact.location.x - _lastTap.location.x;
            const float dy = contact.location.y - _lastTap.location.y;
            // A last tap that ended at 1.05 at (100, 100) and a touch at 1.20 at (105, 100) are
            // 0.15 s and 5 points apart, so the count becomes 2. A negative time means there is no
            // last tap.
            const bool again = _lastTap.time >= 0 && timestamp - _lastTap.time <= kMultiTapInterval &&
                               _lastTap.view.lock().get() == view && std::hypot(dx, dy) <= kMultiTapDistance;
            touch->_tapCount = again ? _lastTap.count + 1 : 1;
            touch->_phase = TouchPhase::Began;
            touch->_timestamp = timestamp;
            _active.emplace(contact.id, touch);
            changed.push_back(touch);
        } else {
            // An id listed twice in one call changes once; a second pass would overwrite _previous
            // with the new location.
            if (it == _active.end() || containsTouch(changed, it->second.get())) continue;
            Touch* touch = it->second.get();
            touch->_previous = touch->_location;
            touch->_location = contact.location;
            // Measured from the start and never reset, so a drag that returns to where it began is
            // still no tap.
            touch->_wandered = touch->_wandered || std::hypot(contact.location.x - touch->_start.x,
                                                              contact.location.y - touch->_start.y) > kMultiTapDistance;
            touch->_phase = phase;
            touch->_timestamp = timestamp;
            changed.push_back(it->second);
        }
    }
    if (changed.empty()) return;

    TouchSet all;
    // Filled before finished entries are erased, so the event of an ended touch still lists it.
    for (const auto& [id, t] : _active) all.push_back(t);
    auto event = base::make<TouchEvent>(timestamp, std::move(all));

    // Entries go before delivery, so a handler finds the id free; changed keeps the touches alive
    // until send returns. A cancelled touch leaves _lastTap as it was.
    if (phase == TouchPhase::Ended || phase == TouchPhase::Cancelled) {
        for (const Contact& contact : contacts) {
            auto it = _active.find(contact.id);
            if (it == _active.end()) continue;
            const Touch& touch = *it->second;
            if (phase == TouchPhase::Ended && !touch._wandered && timestamp - touch._startTime <= kTapHoldLimit) {
                _lastTap = {timestamp, contact.location, base::Weak<View>(touch.view()), touch._tapCount};
            } else if (phase == TouchPhase::Ended) {
                _lastTap = {};  // a drag or a long hold: the next tap is a first one
            }
            _active.erase(it);
        }
    }
    // A touch stays with the window it began in, even when another one has become key since.
    std::vector<base::Ref<Window>> windows;
    // Each window is listed once, and a touch whose window is gone is delivered nowhere. The
    // references keep the windows alive while handlers run.
    for (const auto& touch : changed) {
        base::Ref<Window> own(touch->window());
        if (own && std::find(windows.begin(), windows.end(), own) == windows.end()) windows.push_back(own);
    }
    for (const auto& own : windows) {
        TouchSet mine;
        for (const auto& touch : changed)
            if (touch->window() == own.get()) mine.push_back(touch);
        own->sendTouches(phase, mine, event.get());
    }
}

void TouchTracker::cancelAll(double timestamp) {
    std::vector<Contact> contacts;
    // Collected first because send erases from _active. Each touch is cancelled at its last
    // location, in window coordinates.
    for (const auto& [id, t] : _active) contacts.push_back({id, t->locationInView(nullptr)});
    send(TouchPhase::Cancelled, contacts, timestamp);
}

}  // namespace host
