// Runs the views' block animations on the display clock: records what an animation block
// changes, moves the views' presentation values from the old to the new model values along the
// block's timing curve, and calls each block's completion once. Also ticks frame observers
// (spinning indicators, caret). Holds a display clock only while something animates.
// Main thread only; one per process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/core/Ref.h"
#include "host/DisplayClock.h"
#include "host/View.h"

namespace host {

class ViewAnimator {
public:
    [[nodiscard]] static ViewAnimator& shared();

    // Called by a view's setters before a model value changes (property: View's bits).
    static void willChange(View* view, unsigned properties);

    void run(double duration, double delay, unsigned options, const std::function<void()>& animations,
             std::function<void(bool)> completion);
    // A block whose keyframes (added by addKeyframe inside it) animate one after the other.
    void runKeyframes(double duration, double delay, unsigned options, const std::function<void()>& animations,
                      std::function<void(bool)> completion);
    void addKeyframe(double relativeStart, double relativeDuration, const std::function<void()>& changes);
    void runWithout(const std::function<void()>& changes);
    void removeAnimations(View* view);

    // The timing curve of options at t (0 to 1).
    [[nodiscard]] static float curve(unsigned options, float t);

    // fn(timestamp) on every refresh while registered; key identifies it for removal.
    void addFrameObserver(const void* key, std::function<void(double)> fn);
    void removeFrameObserver(const void* key);

    // Animations and completions still pending.
    [[nodiscard]] size_t pendingCount() const { return _animations.size() + _empty.size(); }

private:
    struct Group {
        std::function<void(bool)> completion;
        int remaining = 0;
        bool finished = true;
    };
    struct Animation {
        base::Weak<View> view;
        unsigned property;
        View::Presentation from;
        double delay, duration;
        unsigned options;
        double begin = -1;  // clock time of the start; set on the first refresh
        std::shared_ptr<Group> group;
        bool keyframe = false;  // a later keyframe: shows nothing before its start
        bool explicitTo = false;
        View::Presentation to;  // the end value of a keyframe; else the model value
        double hold = 0;        // seconds it keeps showing its end before it finishes
    };
    struct Change {
        base::Weak<View> view;
        unsigned property;
        View::Presentation from;
    };
    struct Keyframe {
        double start, duration;
        std::vector<Change> changes;
        std::vector<View::Presentation> to;  // per change
    };
    struct Recording {
        double duration, delay;
        unsigned options;
        bool disabled;
        std::vector<Change> changes;
        std::vector<Keyframe> keyframes;
        bool isKeyframes = false;
    };

    void record(View* view, unsigned properties);
    void stop(View* view, unsigned properties);
    void commit(Recording& recording, std::function<void(bool)> completion);
    void commitKeyframes(Recording& recording, std::function<void(bool)> completion);
    static View::Presentation modelOf(const View& view);
    void tick(double timestamp);
    void updateClock();
    static void apply(View& view, const Animation& animation, float progress);

    std::vector<Recording*> _recordings;  // innermost last
    std::vector<Animation> _animations;
    std::vector<std::shared_ptr<Group>> _empty;  // groups that animate nothing: complete on the next refresh
    struct Observer {
        const void* key;
        uint64_t serial;  // tells a registration from a later one under the same key
        std::function<void(double)> fn;
    };
    std::vector<Observer> _observers;
    uint64_t _nextObserverSerial = 0;
    base::Ref<DisplayClock> _clock;
};

}  // namespace host
