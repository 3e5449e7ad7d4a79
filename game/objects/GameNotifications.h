// The notifications by which game objects come and go and phases change, on the default centre.
// Main thread only: the gameplay layer acts on them synchronously.
#pragma once

#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "game/objects/OrderedDictionary.h"
#include "game/objects/VDGameObject.h"

class VDGamePhase;

// Object: a GameObjectDictionary (key to game object); entries are added in its order.
inline constexpr const char* kAddGameObjectsNotification = "AddGameObjects";
// Object: a GameObjectKeys, or a GameObjectDictionary whose keys name the objects.
inline constexpr const char* kRemoveGameObjectsNotification = "RemoveGameObjects";
// Object: the phase to switch to; none (null) requests nothing.
inline constexpr const char* kSwitchToNewPhaseNotification = "SwitchToNewPhase";

using GameObjectDictionary = OrderedDictionary<VDGameObject>;

// A list of object keys as a notification's object.
class GameObjectKeys : public base::Object {
public:
    explicit GameObjectKeys(std::vector<std::string> keys) : keys(std::move(keys)) {}
    const std::vector<std::string> keys;
};

void postAddGameObjects(GameObjectDictionary* objects);
void postRemoveGameObjects(std::vector<std::string> keys);
void postSwitchToNewPhase(VDGamePhase* phase);
