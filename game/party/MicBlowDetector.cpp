#include "game/party/MicBlowDetector.h"

#include <cmath>

#include "engine/timing/GXScheduler.h"

void MicBlowDetector::start() {
    if (_listening) return;
    _microphone = openDefaultMicrophone();
    if (!_microphone) return;  // no capture device: no level, nothing to say
    _listening = true;
    GXScheduler::sharedScheduler()->scheduleSelector(gxSelector(&MicBlowDetector::listenForBlow), this,
                                                     kTickSeconds, false);
}

void MicBlowDetector::stop() {
    if (!_listening) return;
    _listening = false;
    _microphone = nullptr;
    GXScheduler::sharedScheduler()->unscheduleSelector(gxSelector(&MicBlowDetector::listenForBlow), this);
}

void MicBlowDetector::listenForBlow(float) {
    if (!_microphone) return;
    const float peak = _microphone->peakPowerDecibels();
    const double level = std::pow(10.0, 0.05 * peak);
    _lowPassResults = 0.05 * level + 0.95 * _lowPassResults;
    if (_lowPassResults > _threshold) {
        const base::Ref<MicBlowDetector> keep(this);
        if (_onBlow) _onBlow();
        _lowPassResults = 0;
    }
}
