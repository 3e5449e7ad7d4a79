// An action with a duration. Main thread only; owned like every action.
#pragma once

#include "engine/actions/GXAction.h"

class GXFiniteTimeAction : public GXAction {
public:
    // Seconds.
    [[nodiscard]] float duration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }

protected:
    float _duration = 0;
};
