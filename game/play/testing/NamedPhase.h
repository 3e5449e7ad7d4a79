// A phase for tests that writes "<name>.enter from <previous>" and "<name>.exit to <next>" into
// a log and may run an extra action inside either hook. Main thread; tests only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "game/play/VDGamePhase.h"

class NamedPhase : public VDGamePhase {
public:
    static base::Ref<NamedPhase> make(std::string name, std::vector<std::string>* log,
                                      VDGameDataManager* game = nullptr) {
        auto phase = phaseWithGameDataManager<NamedPhase>(game);
        phase->name = std::move(name);
        phase->log = log;
        return phase;
    }
    static std::string nameOf(VDGamePhase* phase) {
        auto* named = dynamic_cast<NamedPhase*>(phase);
        return named ? named->name : phase ? phase->className() : "none";
    }

    void phaseWillEnterFromPhase(VDGamePhase* previous) override {
        if (log) log->push_back(name + ".enter from " + nameOf(previous));
        if (onEnter) onEnter();
    }
    void phaseWillExitToPhase(VDGamePhase* next) override {
        if (log) log->push_back(name + ".exit to " + nameOf(next));
        if (onExit) onExit();
    }

    std::string name;
    std::vector<std::string>* log = nullptr;
    std::function<void()> onEnter, onExit;
};
