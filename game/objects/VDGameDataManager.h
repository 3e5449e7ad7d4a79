// What the phases see of the game: its objects and phases by key, and the receiver of touches
// that no component claims. Main thread only. Adopted by the gameplay layer.
#pragma once

#include <string_view>

#include "base/core/Object.h"

class VDGameObject;
class VDGamePhase;

class VDGameDataManager {
public:
    virtual ~VDGameDataManager() = default;
    // Null when no object or phase has that key.
    [[nodiscard]] virtual VDGameObject* objectNamed(std::string_view key) const = 0;
    [[nodiscard]] virtual VDGamePhase* phaseNamed(std::string_view key) const = 0;
    // The receiver (a targeted touch delegate) of touches that no component claims; retained.
    virtual void passTouchEventsTo(base::Object* receiver) = 0;
    virtual void stopPassingTouchEvents() = 0;
    // The manager as an object, so that phases can hold it weakly.
    [[nodiscard]] virtual base::Object* dataManagerObject() = 0;
};
