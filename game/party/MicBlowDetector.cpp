#include "game/party/MicBlowDetector.h"

#include <cmath>

#include "engine/timing/GXScheduler.h"

void MicBlowDetector::start() {
    if (_listening) return;
    _microphone = openDefaultMicrophone();
    if (!_microphone) return;  // no capture device: no level, nothing to say
    _listening = true;
    _sinceTick = 0;
    // Every frame: the ticks keep their own 0.03 s beat, which frames of 1/60 s do not divide.
    GXScheduler::sharedScheduler()->scheduleSelector(gxSelector(&MicBlowDetector::listenForBlow), this, 0, false);
}

void MicBlowDetector::stop() {
    if (!_listening) return;
    _listening = false;
    _microphone = nullptr;
    GXScheduler::sharedScheduler()->unscheduleSelector(gxSelector(&MicBlowDetector::listenForBlow), this);
}

void MicBlowDetector::listenForBlow(float dt) {
    if (!_microphone) return;
    _sinceTick += dt;
    if (_sinceTick < kTickSeconds) return;
    // One tick however many fell due, as a run-loop timer fires once after a stall; the beat keeps
    // its phase.
    _sinceTick = std::fmod(_sinceTick, static_cast<double>(kTickSeconds));
    const double level = std::pow(10.0, 0.05 * _microphone->peakPowerDecibels());
    _lowPassResults = 0.05 * level + 0.95 * _lowPassResults;
    if (_lowPassResults > _threshold) {
        const base::Ref<MicBlowDetector> keep(this);
        if (_onBlow) _onBlow();
        _lowPassResults = 0;
    }
}
