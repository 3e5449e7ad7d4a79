// A count of the changes that can alter how running actions are stepped: actions added to or
// removed from an action manager, targets paused or resumed, a repeat-forever given another inner
// action. A manager that steps actions in place reads it before and after each step (one load) to
// learn whether the step changed anything. Main thread only, as every action.
#pragma once

#include <cstdint>

namespace gx::detail {

inline uint32_t gStepChanges = 0;

}  // namespace gx::detail
