// Makes its owner react to a finger that goes down on one of a list of tap targets; a lift
// inside a target may request a phase. Observed: "isTapping", "wantsNextPhase", "disabled".
// Main thread only. Owned by its game object's components; holds its targets weakly.
#pragma once

#include <concepts>
#include <vector>

#include "base/core/Observable.h"
#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "game/objects/VDComponent.h"
#include "game/play/VDGamePhase.h"
#include "host/Touch.h"

// What a tap component can be asked to watch: anything with a tap rectangle.
class TapTarget {
public:
    virtual ~TapTarget() = default;
    // GL coordinates, points.
    [[nodiscard]] virtual CGRect tapRect() const = 0;
};

class Tap : public VDComponent {
public:
    Tap();
    ~Tap() override;

    // Appends a target (held weakly: a target that is gone is skipped) and the phase that a
    // finished tap on it requests (null for none). Leaves disabled as it is.
    template <class T>
        requires std::derived_from<T, base::Object> && std::derived_from<T, TapTarget>
    void allowTapOnObject(T* target, VDGamePhase* phase = nullptr) {
        addTarget(target, target, phase);
    }
    void disallowTaps();
    [[nodiscard]] size_t tapTargetCount() const { return _targets.size(); }
    // The tap rectangle of each living target, in order.
    [[nodiscard]] std::vector<CGRect> tapRects() const;

    // True when the touch went down inside a target and the tap claims it; the owner's tapped
    // hook runs now. Refused while a tap is in progress, without targets, or when disabled.
    bool startTapWithTouch(host::Touch* touch);
    // For a claimed touch: a lift inside a target requests its phase (disabled or not).
    void endTapWithTouch(host::Touch* touch);
    void cancelTapWithTouch(host::Touch* touch);
    [[nodiscard]] bool didClaimTouch(const host::Touch* touch) const;

    [[nodiscard]] bool isTapping() const { return _isTapping.get(); }
    void setIsTapping(bool tapping) { _isTapping.set(tapping); }
    // The phase the last finished tap requested; null while a tap is in progress or for none.
    [[nodiscard]] VDGamePhase* wantsNextPhase() const { return _wantsNextPhase.get().get(); }
    void setWantsNextPhase(base::Ref<VDGamePhase> phase);
    [[nodiscard]] bool disabled() const { return _disabled.get(); }
    void setDisabled(bool disabled) { _disabled.set(disabled); }

private:
    struct Target {
        base::Weak<base::Object> object;
        TapTarget* target;  // the same object; valid while object is alive
        base::Ref<VDGamePhase> phase;
    };
    void addTarget(base::Object* object, TapTarget* target, VDGamePhase* phase);

    std::vector<Target> _targets;
    host::TouchSet _claimedTouches;
    base::Observable<bool> _isTapping{"isTapping", false};
    base::Observable<base::Ref<VDGamePhase>> _wantsNextPhase{"wantsNextPhase"};
    base::Observable<bool> _disabled{"disabled", false};
};
