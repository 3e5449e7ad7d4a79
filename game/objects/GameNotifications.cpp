/*
 * Gives each of the three notifications a typed call, so that it is posted with the kind of object
 * its observers expect.
 */
#include "game/objects/GameNotifications.h"

#include "base/core/NotificationCenter.h"
#include "game/play/VDGamePhase.h"

void postAddGameObjects(GameObjectDictionary* objects) {
    base::NotificationCenter::defaultCenter()->postNotificationName(kAddGameObjectsNotification, objects);
}

void postRemoveGameObjects(std::vector<std::string> keys) {
    // The local reference keeps the key list alive while observers read it during the post.
    const auto list = base::make<GameObjectKeys>(std::move(keys));
    base::NotificationCenter::defaultCenter()->postNotificationName(kRemoveGameObjectsNotification, list.get());
}

void postSwitchToNewPhase(VDGamePhase* phase) {
    base::NotificationCenter::defaultCenter()->postNotificationName(kSwitchToNewPhaseNotification, phase);
}
