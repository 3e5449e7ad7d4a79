// The floor of stepping actions: each action a separate heap object stepped by one virtual call
// that does the work a running action must do (advance its clock, restart its cycle as a
// repeat-forever would, compute its fraction, write its target's property). The actions are
// defined in their own file so that the stepping loop cannot see their class and turn the
// virtual call into a direct or inlined one.
#pragma once

#include <memory>
#include <vector>

#include "base/core/Object.h"

namespace bench {

// A target with one property that both the engine's actions and the floor's write.
class Body : public base::Object {
public:
    float value = 0;
};

class FloorAction {
public:
    virtual ~FloorAction() = default;
    virtual void step(float dt) = 0;
};

// One action per target, each allocated on its own; durations as given.
std::vector<std::unique_ptr<FloorAction>> makeFloorActions(const std::vector<Body*>& targets,
                                                           const std::vector<float>& durations);

}  // namespace bench
