/*
 * Each action keeps its own clock, and each step maps its place in the cycle to a value from -1
 * towards 1.
 */
#include "bench/engine_actions_floor.h"

namespace bench {
namespace {

class FloorDrift final : public FloorAction {
public:
    FloorDrift(Body* target, float duration) : _target(target), _duration(duration) {}
    void step(float dt) override {
        _elapsed += dt;
        // Keeps the overshoot: with duration 0.5, 0.51 becomes 0.01 and writes -0.96. One
        // subtraction is enough while dt does not exceed the duration.
        if (_elapsed >= _duration) _elapsed -= _duration;
        _target->value = _elapsed / _duration * 2.0f - 1.0f;
    }

private:
    Body* _target;
    float _duration;
    float _elapsed = 0;
};

}  // namespace

// Targets are borrowed and must outlive the actions; durations needs an entry for each target.
std::vector<std::unique_ptr<FloorAction>> makeFloorActions(const std::vector<Body*>& targets,
                                                           const std::vector<float>& durations) {
    std::vector<std::unique_ptr<FloorAction>> actions;
    actions.reserve(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) actions.push_back(std::make_unique<FloorDrift>(targets[i], durations[i]));
    return actions;
}

}  // namespace bench
