// The base of the game's phases: a phase prepares the table when it is entered and tidies up when
// it is left, reaching objects and other phases through its game. Main thread only. Owned by the
// gameplay layer's phases; the game is held weakly.
#pragma once

#include <cstdint>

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

    // How many times the game has entered this phase, the visit under way included: what one visit
    // leaves to run later can tell a later visit of the same phase from its own.
    [[nodiscard]] uint64_t entries() const { return _entries; }

protected:
    // The console lines that concrete phases write first in their hooks:
    // "-[<Class> phaseWillEnterFromPhase:]" and "-[<Class> phaseWillExitToPhase:]".
    void logEnter() const;
    void logExit() const;

private:
    friend class GameplayLayer;  // counts the entries, just before the enter hook

    base::Weak<base::Object> _gameObject;
    VDGameDataManager* _game = nullptr;  // the same object as _gameObject
    uint64_t _entries = 0;
};

// One visit of a phase: the phase (held weakly) and which of its entries. Left and entered again,
// the phase is on a later visit, which what the earlier one scheduled must not set up twice.
struct PhaseVisit {
    base::Weak<VDGamePhase> phase;
    uint64_t entry = 0;
};

// The visit under way of phase (its enter hook counts as part of it).
inline PhaseVisit visitOf(VDGamePhase* phase) { return {base::Weak<VDGamePhase>(phase), phase ? phase->entries() : 0}; }
