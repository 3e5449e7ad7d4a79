// How the library talks to its host engine. A message to a named receiver becomes a notification on
// the default centre named by the message's method (object null); the receiver and the message
// argument are not passed on. Pausing, resuming and audio do nothing here: the game pauses itself
// through the service's observers. Posting is synchronous on the caller's thread.
#pragma once

#include <string_view>

// The engine's entry points (UTF-8 C strings).
void engineBridgeSendMessage(const char* receiver, const char* method, const char* message);
void engineBridgePause();
void engineBridgeResume();
// Nothing asks; the shim never pauses, so it answers false.
bool engineBridgeIsPaused();
void engineBridgeActivateAudio();
void engineBridgeDeactivateAudio();

// Receiver of every message the library sends.
inline constexpr std::string_view kVDEngineReceiver = "VilkoSproutKit";

class VDEngineShim {
public:
    static void sendMessageToGameObject(std::string_view receiver, std::string_view method, std::string_view message);
    static void pause() { engineBridgePause(); }
    static void resume() { engineBridgeResume(); }
    [[nodiscard]] static bool isPaused() { return engineBridgeIsPaused(); }
    static void activateAudio() { engineBridgeActivateAudio(); }
    static void deactivateAudio() { engineBridgeDeactivateAudio(); }
};
