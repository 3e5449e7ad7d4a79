#include "engine/actions/GXAction.h"

#include <cstdio>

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
    auto a = base::make<GXAction>();
    a->init();
    a->setTag(_tag);
    return a;
}

void GXAction::startWithTarget(base::Object* target) { _originalTarget = _target = target; }

void GXAction::stop() { _target = nullptr; }

bool GXAction::isDone() const { return true; }

void GXAction::step(float) {}

void GXAction::update(float) {}

base::Ref<GXAction> GXAction::reverse() const { return nullptr; }

std::string GXAction::description() const {
    char rest[64];
    std::snprintf(rest, sizeof rest, " = %p | Tag = %ld>", static_cast<const void*>(this), static_cast<long>(_tag));
    return "<" + className() + rest;
}
