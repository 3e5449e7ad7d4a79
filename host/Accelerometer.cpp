#include "host/Accelerometer.h"

#include <SDL2/SDL.h>

namespace host {

namespace {

// The first connected game controller that has an accelerometer, opened with the sensor on; null
// when there is none (the subsystems start at the first call).
SDL_GameController* accelerometerController() {
    static bool started = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) == 0;
    static SDL_GameController* controller = nullptr;
    if (!started) return nullptr;
    if (controller && SDL_GameControllerGetAttached(controller)) return controller;
    if (controller) SDL_GameControllerClose(controller);
    controller = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* candidate = SDL_GameControllerOpen(i);
        if (candidate && SDL_GameControllerHasSensor(candidate, SDL_SENSOR_ACCEL) &&
            SDL_GameControllerSetSensorEnabled(candidate, SDL_SENSOR_ACCEL, SDL_TRUE) == 0) {
            controller = candidate;
            break;
        }
        if (candidate) SDL_GameControllerClose(candidate);
    }
    return controller;
}

// A controller held like a tablet lying in the hands: its x to the right, its −z (away from the
// player) as the tablet's y, in units of gravity.
bool readController(Acceleration& a) {
    SDL_GameController* controller = accelerometerController();
    float data[3] = {0, 0, 0};
    if (!controller || SDL_GameControllerGetSensorData(controller, SDL_SENSOR_ACCEL, data, 3) != 0) return false;
    a.x = data[0] / SDL_STANDARD_GRAVITY;
    a.y = -data[2] / SDL_STANDARD_GRAVITY;
    a.z = -data[1] / SDL_STANDARD_GRAVITY;
    return true;
}

void readArrowKeys(Acceleration& a) {
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    a.x = (keys[SDL_SCANCODE_RIGHT] ? 1.0 : 0.0) - (keys[SDL_SCANCODE_LEFT] ? 1.0 : 0.0);
    a.y = (keys[SDL_SCANCODE_UP] ? 1.0 : 0.0) - (keys[SDL_SCANCODE_DOWN] ? 1.0 : 0.0);
    a.z = -1;
}

}  // namespace

Accelerometer* Accelerometer::sharedAccelerometer() {
    static Accelerometer* shared = new Accelerometer();
    return shared;
}

void Accelerometer::simulate(const Acceleration& acceleration) {
    if (_delegate) _delegate->accelerometerDidAccelerate(this, acceleration);
}

void Accelerometer::pollInputs(double now) {
    if (!_delegate || _updateInterval <= 0 || now < _nextReading) return;
    // A long stall does not make up the readings it missed.
    _nextReading = now - _nextReading > _updateInterval ? now + _updateInterval : _nextReading + _updateInterval;
    Acceleration reading;
    reading.timestamp = now;
    if (!readController(reading)) readArrowKeys(reading);
    simulate(reading);
}

}  // namespace host
