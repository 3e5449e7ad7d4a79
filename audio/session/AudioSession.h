// The process's audio session: category, activation, other-audio and route queries, interruptions.
// Main thread. One shared instance for the process; tests drive interruptions and failures through its hooks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/core/Ref.h"

namespace audio {

class AudioSession : public base::Object {
public:
    static constexpr const char* kCategoryAmbient = "Ambient";
    static constexpr const char* kCategorySoloAmbient = "SoloAmbient";
    static constexpr const char* kCategoryPlayback = "Playback";
    static constexpr const char* kCategoryPlayAndRecord = "PlayAndRecord";

    enum InterruptionType : int { kInterruptionEnded = 0, kInterruptionBegan = 1 };
    enum InterruptionOption : int { kOptionNone = 0, kOptionShouldResume = 1 };
    struct Interruption {
        int type = kInterruptionBegan;
        int option = kOptionNone;  // meaningful when the interruption ended
    };
    using InterruptionObserver = std::function<void(const Interruption&)>;
    using ObserverId = uint64_t;

    static AudioSession* sharedInstance();

    // Always succeeds on this platform.
    bool setCategory(const std::string& category);
    [[nodiscard]] const std::string& category() const { return _category; }
    // Succeeds unless a test armed failures (activation only).
    bool setActive(bool active);
    [[nodiscard]] bool isActive() const { return _active; }
    [[nodiscard]] bool isOtherAudioPlaying() const { return _otherAudioPlaying; }
    // The current output; empty would mean no output (muted).
    [[nodiscard]] const std::string& currentRoute() const { return _route; }

    // Observers run on the thread that reports the interruption, in the order added.
    ObserverId addInterruptionObserver(InterruptionObserver observer);
    void removeInterruptionObserver(ObserverId id);

    // Test hooks.
    void simulateInterruptionBegan();
    void simulateInterruptionEnded(bool shouldResume);
    // The next `count` activations fail.
    void failNextActivations(int count) { _failingActivations = count; }
    void setOtherAudioPlaying(bool playing) { _otherAudioPlaying = playing; }
    void setCurrentRoute(std::string route) { _route = std::move(route); }
    // Every setActive() call, in order, with its argument.
    [[nodiscard]] const std::vector<bool>& activationRequests() const { return _activationRequests; }
    // Back to a fresh session's state; observers stay.
    void resetForTesting();

private:
    void report(const Interruption& interruption);

    std::string _category = kCategorySoloAmbient;
    bool _active = false;
    bool _otherAudioPlaying = false;
    std::string _route = "Speaker";
    int _failingActivations = 0;
    std::vector<bool> _activationRequests;
    std::vector<std::pair<ObserverId, InterruptionObserver>> _observers;
    ObserverId _nextObserver = 1;
};

}  // namespace audio
