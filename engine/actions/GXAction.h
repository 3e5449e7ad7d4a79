// The contract every action obeys: started on a target, stepped once a frame, done, stopped.
// Main thread only. The action manager retains running actions; an action never
// retains its target.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/Ref.h"

inline constexpr int32_t kGXActionTagInvalid = -1;

class GXAction : public base::Object {
public:
    static base::Ref<GXAction> action();

    GXAction() = default;
    // No target, tag -1.
    virtual bool init();
    // A fresh, unstarted action of the same class, made again from this one's
    // parameters. Every concrete action overrides it. The base copy keeps only the tag.
    [[nodiscard]] virtual base::Ref<GXAction> copy() const;

    // Sets both the target and the original target; called once when the
    // action is added (again by composites that restart an inner action).
    virtual void startWithTarget(base::Object* target);
    // Clears the target; the original target stays.
    virtual void stop();
    [[nodiscard]] virtual bool isDone() const;
    // dt: the frame's delta time in seconds.
    virtual void step(float dt);
    // time: normalised 0..1.
    virtual void update(float time);
    // A new action doing the opposite, or null when there is none.
    [[nodiscard]] virtual base::Ref<GXAction> reverse() const;

    [[nodiscard]] int32_t tag() const { return _tag; }
    void setTag(int32_t tag) { _tag = tag; }
    // Borrowed; null after stop.
    [[nodiscard]] base::Object* target() const { return _target; }
    void setTarget(base::Object* target) { _target = target; }
    // Borrowed; the object the action was started on, kept after stop.
    [[nodiscard]] base::Object* originalTarget() const { return _originalTarget; }
    void setOriginalTarget(base::Object* target) { _originalTarget = target; }

    // "<Class = 0x… | Tag = n>"
    [[nodiscard]] std::string description() const override;

    // Which of the interval's and the repeat-forever's own step() and isDone() the action's
    // class keeps (bits below), found from its virtual table at its first start. The action
    // manager and the wrapping actions call those directly, so that a running action costs one
    // virtual call per frame, its update(); a class that overrides them, or an action never
    // started, is stepped through its virtual functions.
    enum KeptStep : uint8_t {
        kKeepsIntervalStep = 1,
        kKeepsIntervalDone = 2,
        kKeepsForeverStep = 4,
        kKeepsForeverDone = 8,
        kKeepsIntervalStart = 16,
    };
    [[nodiscard]] uint8_t keptSteps() const { return _keptSteps; }

protected:
    // The tag first, in the 4 bytes the object's header leaves; then the target, which every step
    // reads, close to the timing members of the classes below.
    int32_t _tag = kGXActionTagInvalid;
    base::Object* _target = nullptr;
    base::Object* _originalTarget = nullptr;

private:
    void findKeptSteps();

    // The dynamic class never changes, so the answer is kept.
    uint8_t _keptSteps = 0;
    bool _keptStepsFound = false;
};

// Defined here so that a repeat-forever's restart of its inner action is inlined.
inline void GXAction::startWithTarget(base::Object* target) {
    _originalTarget = _target = target;
    if (!_keptStepsFound) [[unlikely]] findKeptSteps();
}
