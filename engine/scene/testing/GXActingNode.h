// Test double: a logged node (see GXNodeLogger) that runs `act` once, right after its own life-cycle call
// named by `after` (".enter", ".enterDone", ".exitStart", ".exit", ".cleanup"), as a class's own work after
// the base's would. Main thread; tests only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/GXNode.h"
#include "engine/scene/testing/GXNodeLogger.h"

class GXActingNode : public GXNodeLogger<GXNode, false> {
public:
    using Logged = GXNodeLogger<GXNode, false>;
    static base::Ref<GXActingNode> make(std::string name, std::vector<std::string>* log) {
        return Logged::make<GXActingNode>(std::move(name), log);
    }
    void onEnter() override { Logged::onEnter(), actAfter(".enter"); }
    void onEnterTransitionDidFinish() override { Logged::onEnterTransitionDidFinish(), actAfter(".enterDone"); }
    void onExitTransitionDidStart() override { Logged::onExitTransitionDidStart(), actAfter(".exitStart"); }
    void onExit() override { Logged::onExit(), actAfter(".exit"); }
    void cleanup() override { Logged::cleanup(), actAfter(".cleanup"); }

    std::string after;
    std::function<void()> act;

private:
    void actAfter(const char* call) {
        if (act && after == call) std::exchange(act, nullptr)();
    }
};
