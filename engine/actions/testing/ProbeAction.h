// Test double: an interval action that records what it is sent. Main thread; tests only.
#pragma once

#include <functional>
#include <vector>

#include "engine/actions/GXActionInterval.h"

class ProbeAction : public GXActionInterval {
public:
    static base::Ref<ProbeAction> probe(float duration) {
        auto a = base::make<ProbeAction>();
        a->initWithDuration(duration);
        return a;
    }
    base::Ref<GXAction> copy() const override { return probe(_duration); }
    base::Ref<GXAction> reverse() const override {
        auto r = probe(_duration);
        r->reversed = true;
        return r;
    }
    void step(float dt) override {
        ++steps;
        GXActionInterval::step(dt);
        if (onStep) onStep(this);
    }
    void update(float t) override { updates.push_back(t); }
    void stop() override {
        ++stops;
        GXActionInterval::stop();
    }

    std::vector<float> updates;
    int steps = 0;
    int stops = 0;
    bool reversed = false;
    // Runs inside step(), after the interval timing.
    std::function<void(ProbeAction*)> onStep;
};
