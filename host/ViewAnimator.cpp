/*
 * Plays block animations on the display clock while the views' model values change at once.
 * willChange must run before a setter writes its new value: the innermost recording on the stack
 * then keeps the old one. When the block returns, commit or commitKeyframes turns the recorded
 * changes into Animations that share one Group. Each tick mixes old and new values into the view's
 * _presentation, where the _animated bits mark which properties to take from there. A Group counts
 * its running animations, and its completion runs in a tick once that count is zero.
 */
#include "host/ViewAnimator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace host {

namespace {

// x(t) of a cubic Bézier from (0,0) to (1,1) with control points (x1,y1), (x2,y2), solved for x.
float bezier(float x1, float y1, float x2, float y2, float x) {
    auto at = [](float p1, float p2, float t) {
        const float u = 1 - t;
        return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
    };
    // With both control x values within 0 to 1, x never falls as t grows, so halving the interval
    // closes in on t. Ease-in-out at x = 0.5 matches on the first guess: 0.375 * 0.42 + 0.375 *
    // 0.58 + 0.125 = 0.5, and y is 0.375 + 0.125 = 0.5 too.
    float lo = 0, hi = 1, t = x;
    for (int i = 0; i < 30; ++i) {
        const float v = at(x1, x2, t);
        if (std::fabs(v - x) < 1e-5f) break;
        if (v < x) lo = t;
        else hi = t;
        t = (lo + hi) / 2;
    }
    return at(y1, y2, t);
}

// A transform as scale, then rotation, then translation, so that a turn is mixed as an angle and
// does not shrink the view midway. Shear has no field here and is not carried over.
struct Decomposed {
    float tx, ty, sx, sy, angle;
};

Decomposed decompose(const AffineTransform& m) {
    const float sx = std::hypot(m.a, m.b);
    const float angle = std::atan2(m.b, m.a);
    // The determinant over sx keeps the sign of a mirror image, as sx itself is never negative.
    // For a = -1, d = 1, b = c = 0 this gives sx = 1, an angle of pi and sy = -1. With sx at 0 the
    // division is avoided and sy is just a length.
    const float sy = sx > 0 ? (m.a * m.d - m.b * m.c) / sx : std::hypot(m.c, m.d);
    return {m.tx, m.ty, sx, sy, angle};
}

// The order must match decompose, which reads the angle from a and b after scaling; rotating
// before an uneven scale would give another matrix.
AffineTransform compose(const Decomposed& d) {
    return AffineTransform::scale(d.sx, d.sy)
        .concat(AffineTransform::rotation(d.angle))
        .concat(AffineTransform::translation(d.tx, d.ty));
}

float mix(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

ViewAnimator& ViewAnimator::shared() {
    static ViewAnimator* animator = new ViewAnimator;  // lives for the process
    return *animator;
}

float ViewAnimator::curve(unsigned options, float t) {
    t = std::clamp(t, 0.f, 1.f);
    // Two bits hold the curve: AnimationOptionCurveEaseOut, 2u << 16, becomes 2. Options of 0
    // therefore mean ease-in-out, not linear.
    switch ((options >> 16) & 3) {
        case 0: return bezier(0.42f, 0, 0.58f, 1, t);
        case 1: return bezier(0.42f, 0, 1, 1, t);
        case 2: return bezier(0, 0, 0.58f, 1, t);
        default: return t;
    }
}

void ViewAnimator::willChange(View* view, unsigned properties) {
    ViewAnimator& self = shared();
    if (!self._recordings.empty() && !self._recordings.back()->disabled) {
        self.record(view, properties);
    } else if (view->_animated & properties) {
        // A change outside an animation ends the running one where the model now is.
        self.stop(view, properties);
    }
}

// Notes the value each property starts from. With AnimationOptionBeginFromCurrentState that is
// what the screen shows now, otherwise the model value, so a running animation would jump to its
// model value first.
void ViewAnimator::record(View* view, unsigned properties) {
    Recording& recording = *_recordings.back();
    const bool fromCurrent = recording.options & AnimationOptionBeginFromCurrentState;
    View::Presentation from{fromCurrent ? view->presentationCenter() : view->_center,
                            fromCurrent ? view->presentationBounds() : view->_bounds,
                            fromCurrent ? view->presentationTransform() : view->_transform,
                            fromCurrent ? view->presentationAlpha() : view->_alpha,
                            fromCurrent ? view->presentationBackgroundColor() : view->_backgroundColor};
    for (unsigned bit = 1; bit <= View::kBackground; bit <<= 1) {
        if (!(properties & bit)) continue;
        // Only the first change of a property in a block counts: a center moved from 10 to 20 and
        // then to 30 animates from 10 to 30.
        const bool seen = std::any_of(recording.changes.begin(), recording.changes.end(), [&](const Change& c) {
            return c.property == bit && c.view.unsafeGet() == view;
        });
        if (!seen) recording.changes.push_back({base::Weak<View>(view), bit, from});
    }
}

// Drops the view's animations of these properties, which leaves the model values showing. Their
// groups are marked unfinished, yet a group still waits for its other animations before its
// completion runs.
void ViewAnimator::stop(View* view, unsigned properties) {
    // Where the view shows now is drawn again too: it jumps to its model values.
    if (view->_animated & properties) view->damage();
    std::vector<std::shared_ptr<Group>> done;
    for (auto it = _animations.begin(); it != _animations.end();) {
        if (it->view.unsafeGet() == view && (it->property & properties)) {
            view->_animated &= ~it->property;
            it->group->finished = false;
            if (--it->group->remaining == 0) done.push_back(it->group);
            it = _animations.erase(it);
        } else {
            ++it;
        }
    }
    view->damage();
    for (auto& group : done) _empty.push_back(group);  // completions run on the next refresh
    updateClock();
}

void ViewAnimator::run(double duration, double delay, unsigned options, const std::function<void()>& animations,
                       std::function<void(bool)> completion) {
    Recording recording{duration, delay, options, false, {}, {}, false};
    // The stack holds a pointer to this local, so it must be popped before returning. A nested
    // block pushes its own recording and commits it first, with its own duration and completion.
    _recordings.push_back(&recording);
    if (animations) animations();
    _recordings.pop_back();
    commit(recording, std::move(completion));
}

View::Presentation ViewAnimator::modelOf(const View& v) {
    return {v._center, v._bounds, v._transform, v._alpha, v._backgroundColor};
}

void ViewAnimator::runKeyframes(double duration, double delay, unsigned options,
                                const std::function<void()>& animations, std::function<void(bool)> completion) {
    Recording recording{duration, delay, options, false, {}, {}, true};
    _recordings.push_back(&recording);
    if (animations) animations();
    _recordings.pop_back();
    commitKeyframes(recording, std::move(completion));
}

// Runs the changes under a recording of their own and files the result with the enclosing keyframe
// block; nothing plays until commitKeyframes.
void ViewAnimator::addKeyframe(double relativeStart, double relativeDuration, const std::function<void()>& changes) {
    if (_recordings.empty() || !_recordings.back()->isKeyframes) {
        if (changes) changes();  // outside a keyframe block: at once
        return;
    }
    Recording* outer = _recordings.back();
    Recording frame{0, 0, 0, false, {}, {}, false};
    _recordings.push_back(&frame);
    if (changes) changes();
    _recordings.pop_back();
    Keyframe keyframe{std::clamp(relativeStart, 0.0, 1.0), std::clamp(relativeDuration, 0.0, 1.0), {}, {}};
    for (Change& change : frame.changes) {
        base::Ref<View> view = change.view.lock();
        if (!view) continue;
        // The end values are copied now because the next keyframe's changes will overwrite the
        // model.
        keyframe.to.push_back(modelOf(*view));
        keyframe.changes.push_back(std::move(change));
    }
    outer->keyframes.push_back(std::move(keyframe));
}

// Chains the keyframes of each view and property, so that each starts where the one before it
// ended.
void ViewAnimator::commitKeyframes(Recording& recording, std::function<void(bool)> completion) {
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    if (recording.duration > 0) {
        // Per view and property: where its next keyframe starts (first the value before the block, which the
        // first change recorded holds), and its latest keyframe.
        struct Track {
            View* view;
            unsigned property;
            View::Presentation from;
            size_t last = SIZE_MAX;  // index in added
        };
        std::vector<Track> tracks;
        const auto trackOf = [&](View* view, unsigned property) {
            return std::find_if(tracks.begin(), tracks.end(),
                                [&](const Track& t) { return t.view == view && t.property == property; });
        };
        // This pass must precede the sort: the change added first holds the value from before the
        // block, even if its keyframe plays later.
        for (const Keyframe& keyframe : recording.keyframes) {
            for (const Change& change : keyframe.changes) {
                View* view = change.view.unsafeGet();
                if (trackOf(view, change.property) == tracks.end()) tracks.push_back({view, change.property, change.from});
            }
        }
        // Keyframes play in the order of their start times, whatever order they were added in.
        std::stable_sort(recording.keyframes.begin(), recording.keyframes.end(),
                         [](const Keyframe& a, const Keyframe& b) { return a.start < b.start; });
        const double delay = std::max(recording.delay, 0.0);
        std::vector<Animation> added;
        for (Keyframe& keyframe : recording.keyframes) {
            for (size_t i = 0; i < keyframe.changes.size(); ++i) {
                Change& change = keyframe.changes[i];
                base::Ref<View> view = change.view.lock();
                if (!view) continue;
                Track& track = *trackOf(view.get(), change.property);
                const bool first = track.last == SIZE_MAX;
                // Earlier animations are stopped once per property. This block's own are still in
                // added, out of stop's reach.
                if (first) stop(view.get(), change.property);
                Animation animation{change.view, change.property, track.from,
                                    delay + keyframe.start * recording.duration,
                                    keyframe.duration * recording.duration, AnimationOptionCurveLinear, -1, group,
                                    !first, true, keyframe.to[i]};
                view->_animated |= change.property;
                if (first) apply(*view, animation, 0);
                // With a start value of 0 and keyframes to 50 and 100, the first runs from 0 to 50
                // and the second from 50 to 100.
                track.from = keyframe.to[i];
                track.last = added.size();
                added.push_back(std::move(animation));
                ++group->remaining;
            }
        }
        // The last keyframe of each property holds its end until the block's whole duration is over.
        for (const Track& track : tracks) {
            // The view died before any of its keyframes was added.
            if (track.last == SIZE_MAX) continue;
            Animation& last = added[track.last];
            // With delay 1, duration 2 and a last keyframe at 0.25 for 0.25, that keyframe ends at
            // 1.5 + 0.5 = 2 and the block at 3, so it holds for 1 second. One that ends after the
            // block gets 0.
            last.hold = std::max(delay + recording.duration - (last.delay + last.duration), 0.0);
        }
        // Start order is kept in the list; tick relies on it to let a later keyframe draw over the
        // end of an earlier one.
        _animations.insert(_animations.end(), std::make_move_iterator(added.begin()),
                           std::make_move_iterator(added.end()));
    }
    // With nothing to animate the completion still runs, on the next refresh and not inside this
    // call.
    if (group->remaining == 0) _empty.push_back(group);
    updateClock();
}

// The disabled recording hides any enclosing block from willChange, which then stops running
// animations of what changes. It is never committed.
void ViewAnimator::runWithout(const std::function<void()>& changes) {
    Recording recording{0, 0, 0, true, {}, {}, false};
    _recordings.push_back(&recording);
    if (changes) changes();
    _recordings.pop_back();
}

void ViewAnimator::commit(Recording& recording, std::function<void(bool)> completion) {
    auto group = std::make_shared<Group>();
    group->completion = std::move(completion);
    if (recording.duration > 0) {
        for (Change& change : recording.changes) {
            base::Ref<View> view = change.view.lock();
            if (!view) continue;
            stop(view.get(), change.property);  // the earlier animation is taken over: finished = false
            Animation animation{change.view, change.property, change.from, std::max(recording.delay, 0.0),
                                recording.duration, recording.options, -1, group, false, false, {}};
            view->_animated |= change.property;
            // Shows the start value at once; otherwise the view would show whatever _presentation
            // last held until the first tick.
            apply(*view, animation, 0);
            _animations.push_back(std::move(animation));
            ++group->remaining;
        }
    }
    if (group->remaining == 0) _empty.push_back(group);
    updateClock();
}

// Writes one property's mixed value into the presentation, with damage before and after so that
// both the old and the new place are redrawn.
void ViewAnimator::apply(View& view, const Animation& a, float progress) {
    const float t = curve(a.options, progress);
    View::Presentation& p = view._presentation;
    // Ordinary animations aim at the live model. Keyframes carry their own end, since the model
    // already holds the values set last.
    const View::Presentation to = a.explicitTo ? a.to : modelOf(view);
    view.damage();
    switch (a.property) {
        case View::kCenter:
            p.center = {mix(a.from.center.x, to.center.x, t), mix(a.from.center.y, to.center.y, t)};
            break;
        case View::kBounds: {
            const Rect& f = a.from.bounds;
            const Rect& tb = to.bounds;
            p.bounds = {{mix(f.origin.x, tb.origin.x, t), mix(f.origin.y, tb.origin.y, t)},
                        {mix(f.size.width, tb.size.width, t), mix(f.size.height, tb.size.height, t)}};
            break;
        }
        case View::kTransform: {
            // Angles are mixed as plain numbers from -pi to pi: a rotation of 270 degrees is read
            // as -90, so from 0 it turns the other way.
            const Decomposed f = decompose(a.from.transform), e = decompose(to.transform);
            p.transform = compose({mix(f.tx, e.tx, t), mix(f.ty, e.ty, t), mix(f.sx, e.sx, t), mix(f.sy, e.sy, t),
                                   mix(f.angle, e.angle, t)});
            break;
        }
        case View::kAlpha: p.alpha = mix(a.from.alpha, to.alpha, t); break;
        case View::kBackground: p.background = a.from.background.interpolate(to.background, t); break;
        default: break;
    }
    view.damage();
}

void ViewAnimator::tick(double timestamp) {
    std::vector<std::shared_ptr<Group>> done;
    // Both lists are emptied first, so that whatever is started or stopped during this pass
    // collects in the members and waits for the next refresh.
    done.swap(_empty);
    std::vector<Animation> running;
    running.swap(_animations);
    std::vector<Animation> kept;
    for (Animation& a : running) {
        base::Ref<View> view = a.view.lock();
        if (!view) {
            a.group->finished = false;
            if (--a.group->remaining == 0) done.push_back(a.group);
            continue;
        }
        // A negative begin means not started yet. The delay counts from the first tick that sees
        // the animation, not from the commit.
        if (a.begin < 0) a.begin = timestamp + a.delay;
        const double elapsed = timestamp - a.begin;
        const float progress = elapsed <= 0 ? 0.f : a.duration > 0 ? float(std::min(elapsed / a.duration, 1.0)) : 1.f;
        // elapsed also covers the hold: with duration 0.5 and hold 1 the end value stays until
        // elapsed reaches 1.5.
        if (progress >= 1 && a.hold > 0 && float(elapsed / (a.duration + a.hold)) < 1) {
            apply(*view, a, 1);  // a last keyframe ending before its block does stays until the block's end
            kept.push_back(std::move(a));
        } else if (progress >= 1) {
            // A keyframe hands over to the next one of the same property, which starts from here.
            const auto later = [&](const Animation& o) {
                return &o != &a && o.view.unsafeGet() == view.get() && o.property == a.property;
            };
            // Keeps the property's animated bit while another keyframe follows; clearing it would
            // flash the model value between the two. If one late tick ends both, the second finds
            // no successor and clears the bit.
            const bool next = std::any_of(running.begin(), running.end(), [&](const Animation& o) {
                return later(o) && o.begin != -2;
            });
            if (next) {
                apply(*view, a, 1);
            } else {
                view->damage();  // where it showed until now
                view->_animated &= ~a.property;
                view->damage();
            }
            a.begin = -2;  // finished
            if (--a.group->remaining == 0) done.push_back(a.group);
        } else {
            // A waiting later keyframe must not draw its start value over the one playing now.
            // Other animations do show their start value during the delay.
            if (!(a.keyframe && elapsed <= 0)) apply(*view, a, progress);
            kept.push_back(std::move(a));
        }
    }
    // Animations started meanwhile (by a view's setter) stay after those running before.
    kept.insert(kept.end(), std::make_move_iterator(_animations.begin()), std::make_move_iterator(_animations.end()));
    _animations.swap(kept);
    // An observer that an earlier one removes (its owner let go) is not called in this refresh.
    const auto observers = _observers;
    for (const Observer& observer : observers) {
        const bool registered = std::any_of(_observers.begin(), _observers.end(),
                                            [&](const Observer& o) { return o.serial == observer.serial; });
        if (registered) observer.fn(timestamp);
    }
    // Completions come last, when _animations is whole again, so they may start or stop animations
    // themselves.
    for (const auto& group : done) {
        if (group->completion) group->completion(group->finished);
    }
    updateClock();
}

// All bits set matches every animated property.
void ViewAnimator::removeAnimations(View* view) { stop(view, ~0u); }

// A key has one observer at most; adding again replaces it. The new serial keeps a replacement
// made during a refresh from being called before the next one.
void ViewAnimator::addFrameObserver(const void* key, std::function<void(double)> fn) {
    removeFrameObserver(key);
    _observers.push_back({key, ++_nextObserverSerial, std::move(fn)});
    updateClock();
}

void ViewAnimator::removeFrameObserver(const void* key) {
    std::erase_if(_observers, [key](const Observer& o) { return o.key == key; });
    updateClock();
}

// Keeps a clock exactly while there are animations, waiting completions or observers, so it must
// be called after each change to those lists. tick ends with it, so the clock can be invalidated
// from within its own callback.
void ViewAnimator::updateClock() {
    const bool busy = !_animations.empty() || !_empty.empty() || !_observers.empty();
    if (busy && !_clock) {
        _clock = DisplayClock::create([this](double timestamp) { tick(timestamp); });
        _clock->start();
    } else if (!busy && _clock) {
        _clock->invalidate();
        _clock = nullptr;
    }
}

}  // namespace host
