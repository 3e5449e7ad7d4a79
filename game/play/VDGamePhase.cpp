/*
 * Ties a phase to its game through a raw pointer guarded by a weak reference, and writes the enter
 * and exit console lines.
 */
#include "game/play/VDGamePhase.h"

#include <string>

#include "base/text/Log.h"
#include "game/objects/VDGameDataManager.h"

bool VDGamePhase::initWithGameDataManager(VDGameDataManager* game) {
    if (!init()) return false;
    _game = game;
    // A null game still initialises the phase; game() then returns null from the start.
    _gameObject = base::Weak<base::Object>(game ? game->dataManagerObject() : nullptr);
    return true;
}

VDGameDataManager* VDGamePhase::game() const { return _gameObject.expired() ? nullptr : _game; }

void VDGamePhase::logEnter() const {
    const std::string line = "-[" + className() + " phaseWillEnterFromPhase:]";
    base::checkedLog("%s", line.c_str());
}

void VDGamePhase::logExit() const {
    const std::string line = "-[" + className() + " phaseWillExitToPhase:]";
    base::checkedLog("%s", line.c_str());
}
