/*
 * Feeds the same time to two members at once. That works because the shorter one is wrapped at
 * set-up in a sequence with a delay, which makes both equally long. A flag cleared at each start
 * lets an unpadded instant member act at the first update only.
 */
#include "engine/actions/GXSpawn.h"

#include <algorithm>

#include "engine/actions/GXActionInstant.h"
#include "engine/actions/GXDelayTime.h"
#include "engine/actions/GXSequence.h"
#include "engine/actions/detail/ActionList.h"

base::Ref<GXFiniteTimeAction> GXSpawn::actions(std::initializer_list<GXFiniteTimeAction*> actions) {
    return gx::detail::foldActions<GXSpawn>(std::span<GXFiniteTimeAction* const>(actions.begin(), actions.size()));
}

base::Ref<GXFiniteTimeAction> GXSpawn::actionWithArray(const std::vector<base::Ref<GXFiniteTimeAction>>& actions) {
    return gx::detail::foldActions<GXSpawn>(actions);
}

base::Ref<GXSpawn> GXSpawn::actionOne(GXFiniteTimeAction* one, GXFiniteTimeAction* two) {
    auto a = base::make<GXSpawn>();
    return a->initOne(one, two) ? a : nullptr;
}

bool GXSpawn::initOne(GXFiniteTimeAction* one, GXFiniteTimeAction* two) {
    if (!one || !two) return false;
    const float d1 = one->duration();
    const float d2 = two->duration();
    if (!GXActionInterval::initWithDuration(std::max(d1, d2))) return false;
    _one = one;
    _two = two;
    // Members of 1 s and 3 s turn the first into a sequence of itself and a 2 s delay; equal
    // lengths are left unwrapped.
    if (d1 > d2)
        _two = GXSequence::actionOne(two, GXDelayTime::actionWithDuration(d1 - d2).get());
    else if (d1 < d2)
        _one = GXSequence::actionOne(one, GXDelayTime::actionWithDuration(d2 - d1).get());
    // Tested after the padding on purpose: a padded instant is now a sequence, which takes care of
    // running it once, so its flag stays false.
    _oneIsInstant = dynamic_cast<GXActionInstant*>(_one.get()) != nullptr;
    _twoIsInstant = dynamic_cast<GXActionInstant*>(_two.get()) != nullptr;
    return true;
}

base::Ref<GXAction> GXSpawn::copy() const {
    auto one = base::dynamic_ref_cast<GXFiniteTimeAction>(_one->copy());
    auto two = base::dynamic_ref_cast<GXFiniteTimeAction>(_two->copy());
    return actionOne(one.get(), two.get());
}

void GXSpawn::startWithTarget(base::Object* target) {
    GXActionInterval::startWithTarget(target);
    _updatedSinceStart = false;
    _one->startWithTarget(target);
    _two->startWithTarget(target);
}

void GXSpawn::stop() {
    _one->stop();
    _two->stop();
    GXActionInterval::stop();
}

void GXSpawn::update(float time) {
    if (!(_updatedSinceStart && _oneIsInstant)) _one->update(time);
    if (!(_updatedSinceStart && _twoIsInstant)) _two->update(time);
    _updatedSinceStart = true;
}

// Reversing a padded member puts its delay first. A 1 s move padded by 2 s waits 2 s in the
// reverse and then moves back, mirroring the forward run.
base::Ref<GXAction> GXSpawn::reverse() const {
    auto one = base::dynamic_ref_cast<GXFiniteTimeAction>(_one->reverse());
    auto two = base::dynamic_ref_cast<GXFiniteTimeAction>(_two->reverse());
    if (!one || !two) return nullptr;
    return actionOne(one.get(), two.get());
}
