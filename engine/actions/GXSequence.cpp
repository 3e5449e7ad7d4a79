/*
 * Plays two members back to back by mapping one time from 0 to 1 onto each in turn. Starting the
 * sequence only works out the split and clears the index of the last member; update then starts,
 * finishes and switches members, and stop relies on the same index. Longer lists are folded into
 * nested pairs, so each object handles just two.
 */
#include "engine/actions/GXSequence.h"

#include <algorithm>
#include <cfloat>

#include "engine/actions/detail/ActionList.h"

base::Ref<GXFiniteTimeAction> GXSequence::actions(std::initializer_list<GXFiniteTimeAction*> actions) {
    return gx::detail::foldActions<GXSequence>(std::span<GXFiniteTimeAction* const>(actions.begin(), actions.size()));
}

base::Ref<GXFiniteTimeAction> GXSequence::actionWithArray(const std::vector<base::Ref<GXFiniteTimeAction>>& actions) {
    return gx::detail::foldActions<GXSequence>(actions);
}

base::Ref<GXSequence> GXSequence::actionOne(GXFiniteTimeAction* one, GXFiniteTimeAction* two) {
    auto a = base::make<GXSequence>();
    return a->initOne(one, two) ? a : nullptr;
}

bool GXSequence::initOne(GXFiniteTimeAction* one, GXFiniteTimeAction* two) {
    // The null checks must stay first, as the durations are read in the same condition.
    if (!one || !two || !GXActionInterval::initWithDuration(one->duration() + two->duration())) return false;
    _actions[0] = one;
    _actions[1] = two;
    return true;
}

base::Ref<GXAction> GXSequence::copy() const {
    auto one = base::dynamic_ref_cast<GXFiniteTimeAction>(_actions[0]->copy());
    auto two = base::dynamic_ref_cast<GXFiniteTimeAction>(_actions[1]->copy());
    return actionOne(one.get(), two.get());
}

void GXSequence::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    // Durations 1 and 3 give a split of 0.25. The lower bound on the divisor keeps two members of
    // length 0 from dividing 0 by 0; their split is 0.
    _split = _actions[0]->duration() / std::max(_duration, FLT_EPSILON);
    _last = -1;
}

void GXSequence::stop() {
    // The first member was already stopped at the switch, so only the one in progress is left to
    // stop.
    if (_last != -1) _actions[_last]->stop();
    GXActionInterval::stop();
}

void GXSequence::update(float time) {
    int found;
    float newTime;
    if (time < _split) {
        found = 0;
        newTime = _split != 0 ? time / _split : 1;
    } else {
        found = 1;
        // With a split of 0.25, time 0.5 gives the second member 1/3. At a split of 1 it has no
        // share of the time, so it goes straight to its end instead of dividing by 0.
        newTime = _split == 1 ? 1 : (time - _split) / (1 - _split);
    }

    if (found == 1) {
        if (_last == -1) {
            // The first member never ran (it has no length, or time jumped past it).
            _actions[0]->startWithTarget(_target);
            _actions[0]->update(1);
            _actions[0]->stop();
        } else if (_last == 0) {
            _actions[0]->update(1);
            _actions[0]->stop();
        }
    } else if (_last == 1) {
        // Time ran backwards into the first member.
        _actions[1]->update(0);
        _actions[1]->stop();
    }

    if (found == _last && _actions[found]->isDone()) return;
    if (found != _last) _actions[found]->startWithTarget(_target);
    _actions[found]->update(newTime);
    _last = found;
}

base::Ref<GXAction> GXSequence::reverse() const {
    auto one = base::dynamic_ref_cast<GXFiniteTimeAction>(_actions[1]->reverse());
    auto two = base::dynamic_ref_cast<GXFiniteTimeAction>(_actions[0]->reverse());
    if (!one || !two) return nullptr;
    return actionOne(one.get(), two.get());
}
