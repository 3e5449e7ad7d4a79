// A game object for tests that writes each hook it receives as "<name>.<hook>" into a shared log,
// and is its own tap target. Main thread; tests only.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "game/objects/DarirGameObject.h"
#include "game/objects/Tap.h"

using EventLog = std::vector<std::string>;

class LoggingItem : public DarirGameObject, public TapTarget {
public:
    static base::Ref<LoggingItem> make(std::string name, EventLog* log, CGRect frame = CGRectZero) {
        auto item = create<LoggingItem>();
        item->name = std::move(name);
        item->log = log;
        item->rect = frame;
        return item;
    }

    void droppedObject(base::Object* object) override { note("droppedObject", object ? "object" : "none"); }
    void dropHighlight(const DropHighlight& h) override { note("dropHighlight", h ? "\"" + *h + "\"" : "none"); }
    void dragPositionChanged(CGPoint p) override {
        note("dragPositionChanged", std::to_string(std::lround(p.x)) + "," + std::to_string(std::lround(p.y)));
    }
    void dragStarted() override { note("dragStarted"); }
    void droppedOnTarget() override { note("droppedOnTarget"); }
    void dragEnded() override { note("dragEnded"); }
    void tapped() override { note("tapped"); }
    void dragHoverStarted() override { note("dragHoverStarted"); }
    void dragHoverEnded() override { note("dragHoverEnded"); }
    void hoverEnter() override { note("hoverEnter"); }
    void hoverLeave() override { note("hoverLeave"); }
    CGRect tapRect() const override { return rect; }

    void note(const std::string& hook, const std::string& detail = "") {
        if (log && !quiet) log->push_back(name + "." + hook + (detail.empty() ? "" : " " + detail));
    }

    std::string name;
    EventLog* log = nullptr;
    CGRect rect = CGRectZero;
    bool quiet = false;  // positions and highlights are noisy in some tests
};
