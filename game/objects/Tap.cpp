/*
 * Claims a touch that goes down inside a living target, then publishes that target's phase if the
 * lift lands inside one. A successful start marks the tap as in progress and records the touch;
 * end and cancel both undo this, and until then further starts are refused. Observers of the three
 * values carry the results to the owner.
 */
#include "game/objects/Tap.h"

#include <algorithm>

#include "engine/director/GXDirector.h"

Tap::Tap() { listObservables({&_isTapping, &_wantsNextPhase, &_disabled}); }

Tap::~Tap() = default;

void Tap::addTarget(base::Object* object, TapTarget* target, VDGamePhase* phase) {
    _targets.push_back({base::Weak<base::Object>(object), target, base::Ref<VDGamePhase>(phase)});
}

void Tap::disallowTaps() { _targets.clear(); }

std::vector<CGRect> Tap::tapRects() const {
    std::vector<CGRect> rects;
    for (const Target& t : _targets) {
        if (auto alive = t.object.lock()) rects.push_back(t.target->tapRect());
    }
    return rects;
}

void Tap::setWantsNextPhase(base::Ref<VDGamePhase> phase) { _wantsNextPhase.set(std::move(phase)); }

bool Tap::startTapWithTouch(host::Touch* touch) {
    if (isTapping() || _targets.empty()) return false;
    const CGPoint p = GXDirector::sharedDirector()->convertTouchToGL(touch);
    // A copy: the tapped hook may change the targets.
    const std::vector<Target> targets = _targets;
    for (const Target& t : targets) {
        const auto alive = t.object.lock();
        if (!alive || !CGRectContainsPoint(t.target->tapRect(), p) || disabled()) continue;
        setIsTapping(true);
        setWantsNextPhase(nullptr);
        // Recorded after the observers have run, so didClaimTouch is still false for this touch
        // inside the tapped hook.
        _claimedTouches.emplace_back(touch);
        return true;
    }
    return false;
}

void Tap::endTapWithTouch(host::Touch* touch) {
    const base::Ref<Tap> keep(this);  // a requested phase may remove the owner
    const CGPoint p = GXDirector::sharedDirector()->convertTouchToGL(touch);
    const std::vector<Target> targets = _targets;
    // The lift is matched against the whole list, first hit first: down on A and up on B requests
    // B's phase.
    for (const Target& t : targets) {
        const auto alive = t.object.lock();
        if (alive && CGRectContainsPoint(t.target->tapRect(), p)) {
            setWantsNextPhase(t.phase);
            break;
        }
    }
    // Falls after the phase is set, so observers of the fall can already read wantsNextPhase.
    setIsTapping(false);
    host::forgetTouch(_claimedTouches, touch);
}

void Tap::cancelTapWithTouch(host::Touch* touch) {
    const base::Ref<Tap> keep(this);
    setIsTapping(false);
    host::forgetTouch(_claimedTouches, touch);
}

bool Tap::didClaimTouch(const host::Touch* touch) const { return host::containsTouch(_claimedTouches, touch); }
