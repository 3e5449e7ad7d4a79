// The base of the game's phases: a phase prepares the table when it is entered and tidies up when
// it is left, reaching objects and other phases through its game. Main thread only. Owned by the
// gameplay layer's phases; the game is held weakly.
#pragma once

#include "base/core/Object.h"
#include "base/core/Ref.h"

class VDGameDataManager;

class VDGamePhase : public base::Object {
public:
    // A new phase of class T for the game; null when its init fails.
    template <class T>
    [[nodiscard]] static base::Ref<T> phaseWithGameDataManager(VDGameDataManager* game) {
        auto phase = base::make<T>();
        if (!phase->initWithGameDataManager(game)) return nullptr;
        return phase;
    }

    virtual bool init() { return true; }
    bool initWithGameDataManager(VDGameDataManager* game);

    // The game, or null once it is gone.
    [[nodiscard]] VDGameDataManager* game() const;

    // Empty here. previous is null for the first phase.
    virtual void transitionToPhase(VDGamePhase* phase) {}
    virtual void phaseWillEnterFromPhase(VDGamePhase* previous) {}
    virtual void phaseWillExitToPhase(VDGamePhase* next) {}

protected:
    // The console lines that concrete phases write first in their hooks:
    // "-[<Class> phaseWillEnterFromPhase:]" and "-[<Class> phaseWillExitToPhase:]".
    void logEnter() const;
    void logExit() const;

private:
    base::Weak<base::Object> _gameObject;
    VDGameDataManager* _game = nullptr;  // the same object as _gameObject
};
