// Folds a list of finite-time actions into a left-nested chain of two-member
// composites (sequence or spawn). Main thread only.
#pragma once

#include <span>
#include <vector>

#include "engine/actions/GXFiniteTimeAction.h"

namespace gx::detail {

// Null entries are skipped; a single action comes back itself, unwrapped; an
// empty list gives null.
template <class Composite>
base::Ref<GXFiniteTimeAction> foldActions(std::span<GXFiniteTimeAction* const> actions) {
    base::Ref<GXFiniteTimeAction> now;
    for (GXFiniteTimeAction* next : actions) {
        if (!next) continue;
        if (!now)
            now = next;
        else
            now = Composite::actionOne(now.get(), next);
    }
    return now;
}

template <class Composite>
base::Ref<GXFiniteTimeAction> foldActions(const std::vector<base::Ref<GXFiniteTimeAction>>& actions) {
    const std::vector<GXFiniteTimeAction*> raw(actions.begin(), actions.end());
    return foldActions<Composite>(std::span<GXFiniteTimeAction* const>(raw));
}

}  // namespace gx::detail
