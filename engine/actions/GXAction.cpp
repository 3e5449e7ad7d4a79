/*
 * Supplies the defaults that concrete actions build on: a bare action is done at once, ignores
 * step and update, and has no reverse. The first startWithTarget calls findKeptSteps, which
 * compares the object's virtual functions with those of a plain interval and a plain
 * repeat-forever. The matches are stored as bits that stay with the object through later restarts.
 */
#include "engine/actions/GXAction.h"

#include <cstdio>

#include "engine/actions/GXActionInterval.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/actions/detail/VirtualImplementation.h"

base::Ref<GXAction> GXAction::action() {
    auto a = base::make<GXAction>();
    return a->init() ? a : nullptr;
}

bool GXAction::init() {
    _originalTarget = _target = nullptr;
    _tag = kGXActionTagInvalid;
    return true;
}

base::Ref<GXAction> GXAction::copy() const {
    // Makes a plain GXAction whatever the dynamic class, so a subclass without its own override
    // would lose its type and parameters here.
    auto a = base::make<GXAction>();
    a->init();
    a->setTag(_tag);
    return a;
}

void GXAction::stop() { _target = nullptr; }

bool GXAction::isDone() const { return true; }

void GXAction::step(float) {}

void GXAction::update(float) {}

base::Ref<GXAction> GXAction::reverse() const { return nullptr; }

std::string GXAction::description() const {
    // With a pointer printed as 0x and 16 digits the text needs at most 42 characters, and
    // snprintf would cut it rather than overrun.
    char rest[64];
    std::snprintf(rest, sizeof rest, " = %p | Tag = %ld>", static_cast<const void*>(this), static_cast<long>(_tag));
    return "<" + className() + rest;
}

void GXAction::findKeptSteps() {
    using gx::detail::virtualImplementation;
    struct Implementations {
        const void* intervalStep;
        const void* intervalDone;
        const void* intervalStart;
        const void* foreverStep;
        const void* foreverDone;
    };
    // Read from objects of exactly those classes, made and gone before anything else is asked.
    static const Implementations own = [] {
        // These two are constructed but not started: a start would call findKeptSteps again while
        // this static is still being initialised.
        const GXActionInterval interval;
        const GXRepeatForever forever;
        return Implementations{virtualImplementation<GXAction>(&interval, &GXAction::step),
                               virtualImplementation<GXAction>(&interval, &GXAction::isDone),
                               virtualImplementation<GXAction>(&interval, &GXAction::startWithTarget),
                               virtualImplementation<GXAction>(&forever, &GXAction::step),
                               virtualImplementation<GXAction>(&forever, &GXAction::isDone)};
    }();
    const auto keeps = [this](const void* implementation, auto method) {
        // A null entry matches nothing, so its bit stays clear and the action goes through its
        // virtual functions.
        return implementation && virtualImplementation<GXAction>(this, method) == implementation;
    };
    uint8_t kept = 0;
    if (dynamic_cast<const GXActionInterval*>(this)) {
        if (keeps(own.intervalStep, &GXAction::step)) kept |= kKeepsIntervalStep;
        // An interval class that overrides only startWithTarget ends with 1 | 2 = 3.
        if (keeps(own.intervalDone, &GXAction::isDone)) kept |= kKeepsIntervalDone;
        if (keeps(own.intervalStart, &GXAction::startWithTarget)) kept |= kKeepsIntervalStart;
    } else if (dynamic_cast<const GXRepeatForever*>(this)) {
        if (keeps(own.foreverStep, &GXAction::step)) kept |= kKeepsForeverStep;
        if (keeps(own.foreverDone, &GXAction::isDone)) kept |= kKeepsForeverDone;
    }
    _keptSteps = kept;
    // A separate flag, because 0 is a valid answer and would otherwise be looked up again at each
    // start.
    _keptStepsFound = true;
}
