// An action's target cast to the class the action drives, worked out once per target: a
// dynamic_cast on every frame costs more than the rest of a move's or a fade's update. Main
// thread; one per action.
#pragma once

#include "base/core/Object.h"

namespace gx::detail {

template <class T>
class TargetCast {
public:
    // Works the cast out again. Call it at every start, so that an object made later at the
    // address of a target that died is never taken for it.
    T* reset(base::Object* target) {
        _of = target;
        _as = dynamic_cast<T*>(target);
        return _as;
    }
    // The target as a T (null when it is not one), worked out again when the target changed.
    T* operator()(base::Object* target) { return target == _of ? _as : reset(target); }

private:
    base::Object* _of = nullptr;
    T* _as = nullptr;
};

}  // namespace gx::detail
