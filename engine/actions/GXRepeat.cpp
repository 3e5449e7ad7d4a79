#include "engine/actions/GXRepeat.h"

#include <algorithm>

#include "engine/actions/GXActionInstant.h"

base::Ref<GXRepeat> GXRepeat::actionWithAction(GXFiniteTimeAction* action, uint32_t times) {
    auto a = base::make<GXRepeat>();
    return a->initWithAction(action, times) ? a : nullptr;
}

bool GXRepeat::initWithAction(GXFiniteTimeAction* action, uint32_t times) {
    if (!action || !GXActionInterval::initWithDuration(action->duration() * static_cast<float>(times))) return false;
    _requestedTimes = _times = times;
    setInnerAction(action);
    _isActionInstant = dynamic_cast<GXActionInstant*>(action) != nullptr;
    // The first start already acts once; a count of 0 stays 0.
    if (_isActionInstant && _times > 0) --_times;
    _total = 0;
    return true;
}

base::Ref<GXAction> GXRepeat::copy() const {
    if (!_innerAction) {
        // As long, as often, and as empty.
        auto a = base::make<GXRepeat>();
        a->initWithDuration(_duration);
        a->_requestedTimes = _requestedTimes;
        a->_times = _times;
        return a;
    }
    auto inner = base::dynamic_ref_cast<GXFiniteTimeAction>(_innerAction->copy());
    return actionWithAction(inner.get(), _requestedTimes);
}

void GXRepeat::startWithTarget(base::Object* target) {
    _total = 0;
    _innerEnded = false;
    _nextDt = _innerAction ? cycle(_innerAction.get()) : 0;
    GXActionInterval::startWithTarget(target);
    if (_innerAction) _innerAction->startWithTarget(target);
}

void GXRepeat::stop() {
    if (_innerAction && !_innerEnded) _innerAction->stop();
    GXActionInterval::stop();
}

void GXRepeat::update(float time) {
    GXFiniteTimeAction* const inner = _innerAction.get();
    // An inner action taken away leaves nothing to repeat: the repeat is over.
    if (!inner) {
        _total = _times;
        return;
    }
    // A call into the inner action may replace it (the replaced one lives on to the end of the
    // run-loop turn): the rest of this update is then no longer the repeat's to run.
    const auto replaced = [this, inner] { return _innerAction.get() != inner; };
    if (_innerEnded) return;  // an update after the end (a sequence's at its split) finds nothing left to run
    if (time < _nextDt) {
        inner->update(timeInCycle(inner, time));
        return;
    }
    while (time > _nextDt && _total < _times) {
        inner->update(1);
        ++_total;
        if (replaced()) return;
        inner->stop();
        // An instant action is started once more after its last cycle: it starts as often as asked. Any other
        // stays stopped; started again, one that acts as it starts (an inner repeat of an instant action) would
        // act once too often, and a relative one would run one cycle too far at the next update.
        if (_total == _times && !_isActionInstant) {
            _innerEnded = true;
            return;
        }
        inner->startWithTarget(_target);
        if (replaced()) return;
        _nextDt += cycle(inner);
    }
    // The last cycle counts even when rounding left time short of its end.
    if (time >= 1 && _total < _times) ++_total;
    // An instant action has nothing to finish or place in a cycle.
    if (_isActionInstant) return;
    if (_total == _times) {
        inner->update(1);
        if (replaced()) return;
        inner->stop();
        _innerEnded = true;
    } else {
        inner->update(timeInCycle(inner, time));
    }
}

float GXRepeat::timeInCycle(const GXFiniteTimeAction* inner, float time) const {
    // Measured from where the current cycle began rather than as a remainder of
    // time × times, which rounding can make 0 at the very end of a cycle.
    const float length = cycle(inner);
    if (length <= 0) return 1;
    return std::clamp((time - (_nextDt - length)) / length, 0.0f, 1.0f);
}

base::Ref<GXAction> GXRepeat::reverse() const {
    if (!_innerAction) return nullptr;
    auto inner = base::dynamic_ref_cast<GXFiniteTimeAction>(_innerAction->reverse());
    return inner ? actionWithAction(inner.get(), _requestedTimes) : nullptr;
}
