// Stored, comparable selectors: pointers to member functions of base::Object
// subclasses, cast to their base::Object form. Any thread; plain values.
#pragma once

#include <unordered_set>

#include "base/core/Ref.h"

// Receives a delta time or an elapsed time in seconds.
using GXSelector = void (base::Object::*)(float);
using GXCallSelector = void (base::Object::*)();
using GXObjectSelector = void (base::Object::*)(base::Object*);
// Answers -1, 0 or 1 for the receiver against the argument (1: receiver after argument).
using GXCompareSelector = int (base::Object::*)(base::Object*);

// Turns &Class::method into the base::Object form stored above, e.g.
// gxSelector(&Sprite::tick) for a `void Sprite::tick(float)`. The method's
// class must derive from base::Object (not virtually); calls dispatch virtually.
template <class C, class R, class... Args>
constexpr auto gxSelector(R (C::*method)(Args...)) {
    return static_cast<R (base::Object::*)(Args...)>(method);
}

// The targets paused together by a pause-all, handed back to resume them.
using GXTargetSet = std::unordered_set<base::Ref<base::Object>>;
