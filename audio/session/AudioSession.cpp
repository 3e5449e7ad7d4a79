/*
 * Simulates an audio session in memory: setters record state that the queries return, and no audio
 * device is touched. Interruptions start in the simulate calls and go through report() to the
 * registered observers. Activity lost to an interruption comes back only through setActive(true),
 * since the end of an interruption does not restore it.
 */
#include "audio/session/AudioSession.h"

#include <algorithm>

namespace audio {

AudioSession* AudioSession::sharedInstance() {
    static AudioSession* const session = base::make<AudioSession>().detach();
    return session;
}

bool AudioSession::setCategory(const std::string& category) {
    _category = category;
    return true;
}

bool AudioSession::setActive(bool active) {
    _activationRequests.push_back(active);
    // Deactivations neither fail nor use up an armed failure. After failNextActivations(1),
    // setActive(false) succeeds, the next setActive(true) returns false with _active unchanged,
    // and the one after that succeeds.
    if (active && _failingActivations > 0) {
        --_failingActivations;
        return false;
    }
    _active = active;
    return true;
}

AudioSession::ObserverId AudioSession::addInterruptionObserver(InterruptionObserver observer) {
    const ObserverId id = _nextObserver++;
    _observers.emplace_back(id, std::move(observer));
    return id;
}

void AudioSession::removeInterruptionObserver(ObserverId id) {
    std::erase_if(_observers, [id](const auto& entry) { return entry.first == id; });
}

void AudioSession::report(const Interruption& interruption) {
    // An observer may remove itself or others while told.
    const auto observers = _observers;
    for (const auto& [id, observer] : observers) {
        const auto isThis = [id = id](const auto& e) { return e.first == id; };
        // Iterating the copy survives changes to the list; this check against the live list skips
        // an observer removed earlier in the same report.
        if (std::any_of(_observers.begin(), _observers.end(), isThis)) observer(interruption);
    }
}

void AudioSession::simulateInterruptionBegan() {
    _active = false;
    report({kInterruptionBegan, kOptionNone});
}

void AudioSession::simulateInterruptionEnded(bool shouldResume) {
    report({kInterruptionEnded, shouldResume ? kOptionShouldResume : kOptionNone});
}

void AudioSession::resetForTesting() {
    _category = kCategorySoloAmbient;
    _active = false;
    _otherAudioPlaying = false;
    _route = "Speaker";
    _failingActivations = 0;
    _activationRequests.clear();
}

}  // namespace audio
