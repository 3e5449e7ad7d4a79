/*
 * Posts each engine message as a notification named after its method alone; pausing and audio
 * calls do nothing.
 */
#include "xpromo/VDEngineShim.h"

#include <string>

#include "base/core/NotificationCenter.h"

void engineBridgeSendMessage(const char* receiver, const char* method, const char* message) {
    base::NotificationCenter::defaultCenter()->postNotificationName(method ? method : "", nullptr);
}

void engineBridgePause() {}
void engineBridgeResume() {}
bool engineBridgeIsPaused() { return false; }
void engineBridgeActivateAudio() {}
void engineBridgeDeactivateAudio() {}

void VDEngineShim::sendMessageToGameObject(std::string_view receiver, std::string_view method, std::string_view message) {
    // A string_view need not end in a null character, so each is copied; the copies last until the
    // call returns.
    engineBridgeSendMessage(std::string(receiver).c_str(), std::string(method).c_str(), std::string(message).c_str());
}
