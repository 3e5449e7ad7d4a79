// The inner-action setter of the wrapping actions (repeat, repeat for ever, speed). Main thread only.
#pragma once

#include <utility>

#include "base/core/Ref.h"

namespace gx::detail {

// Puts `action` in `slot`. The action it replaces lives on to the end of this run-loop turn (its
// autorelease pool), not just to this call: the replaced action may be running the call back that
// replaces it, and would otherwise be freed under its own update.
template <class T>
void replaceInnerAction(base::Ref<T>& slot, T* action) {
    if (slot.get() == action) return;
    base::Ref<T> replaced = std::exchange(slot, base::Ref<T>(action));
    replaced.autorelease();
}

}  // namespace gx::detail
