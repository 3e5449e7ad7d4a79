// Test doubles: an interval and an instant action that write what they are sent
// ("A start", "A 0.5", "A stop") into a shared log. Main thread; tests only.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "engine/actions/GXActionInstant.h"
#include "engine/actions/GXActionInterval.h"

using ActionLog = std::vector<std::string>;

template <class Base>
class Recording : public Base {
public:
    void startWithTarget(base::Object* target) override {
        Base::startWithTarget(target);
        log->push_back(name + " start");
    }
    void update(float t) override {
        char text[32];
        std::snprintf(text, sizeof text, " %g", static_cast<double>(t));
        log->push_back(name + text);
    }
    void stop() override {
        log->push_back(name + " stop");
        Base::stop();
    }
    base::Ref<GXAction> copy() const override { return made(name + "'", log, this->_duration); }
    base::Ref<GXAction> reverse() const override { return made(name + "~", log, this->_duration); }

    static base::Ref<Recording> made(std::string name, std::shared_ptr<ActionLog> log, float duration) {
        auto a = base::make<Recording>();
        if constexpr (std::is_base_of_v<GXActionInstant, Base>)
            a->init();
        else
            a->initWithDuration(duration);
        a->name = std::move(name);
        a->log = std::move(log);
        return a;
    }

    std::string name;
    std::shared_ptr<ActionLog> log;
};

using RecordingInterval = Recording<GXActionInterval>;
using RecordingInstant = Recording<GXActionInstant>;

// Makes recording actions that share one log.
struct Recorder {
    std::shared_ptr<ActionLog> log = std::make_shared<ActionLog>();
    base::Ref<RecordingInterval> interval(const char* name, float duration) const {
        return RecordingInterval::made(name, log, duration);
    }
    base::Ref<RecordingInstant> instant(const char* name) const { return RecordingInstant::made(name, log, 0); }
    // The log so far, emptied.
    ActionLog take() const { return std::exchange(*log, {}); }
};

// Starts the action on a plain object and steps it by each dt in turn (the
// first step is the first tick).
inline void drive(GXAction* action, std::initializer_list<float> dts) {
    base::Object target;
    action->startWithTarget(&target);
    for (float dt : dts) action->step(dt);
}
