// Test double: a node (or scene) that writes its draws and life-cycle calls into a shared log
// under its name ("a", "a.enter", "a.exitStart"...). Main thread; tests only.
#pragma once

#include <string>
#include <vector>

#include "base/core/Ref.h"

// kLogDraws false leaves draws out of the log.
template <class Base, bool kLogDraws = true>
class GXNodeLogger : public Base {
public:
    // Node names a class derived from this one, to make one of those.
    template <class Node = GXNodeLogger>
    static base::Ref<Node> make(std::string name, std::vector<std::string>* log) {
        auto n = base::make<Node>();
        n->init();
        n->name = std::move(name);
        n->log = log;
        return n;
    }
    void draw() override {
        if (kLogDraws) log->push_back(name);
    }
    void onEnter() override {
        log->push_back(name + ".enter");
        Base::onEnter();
    }
    void onEnterTransitionDidFinish() override {
        log->push_back(name + ".enterDone");
        Base::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override {
        log->push_back(name + ".exitStart");
        Base::onExitTransitionDidStart();
    }
    void onExit() override {
        log->push_back(name + ".exit");
        Base::onExit();
    }
    void cleanup() override {
        log->push_back(name + ".cleanup");
        Base::cleanup();
    }
    void update(float dt) override { updates.push_back(dt); }

    std::string name;
    std::vector<std::string>* log = nullptr;
    std::vector<float> updates;
};
