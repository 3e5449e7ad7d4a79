// Notices a child blowing into the microphone: 33 times a second it reads the microphone's peak level,
// smooths it (a low-pass of 0.05 new, 0.95 old) and calls onBlow when the smoothed level passes the
// threshold, starting again from silence after each blow. Without a microphone it never calls.
// Main thread only: its timer runs on the shared scheduler, which holds the detector while it listens;
// the owner stops it and clears onBlow before letting it go.
#pragma once

#include <functional>
#include <memory>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "game/party/MicrophoneLevel.h"

class MicBlowDetector : public base::Object {
public:
    static constexpr float kTickSeconds = 0.03f;

    [[nodiscard]] static base::Ref<MicBlowDetector> detector() { return base::make<MicBlowDetector>(); }

    // Opens the default microphone (or the one a test installed) and listens.
    void start();
    // Stops listening and closes the microphone.
    void stop();
    [[nodiscard]] bool isListening() const { return _listening; }
    // Called every frame with its delta time: a tick when the next 0.03 s of its beat has passed
    // (one, however many passed).
    void listenForBlow(float dt);

    void setOnBlow(std::function<void()> onBlow) { _onBlow = std::move(onBlow); }
    [[nodiscard]] float threshold() const { return _threshold; }
    void setThreshold(float threshold) { _threshold = threshold; }
    [[nodiscard]] double lowPassResults() const { return _lowPassResults; }
    [[nodiscard]] MicrophoneLevel* microphone() const { return _microphone.get(); }

private:
    std::shared_ptr<MicrophoneLevel> _microphone;
    std::function<void()> _onBlow;
    double _lowPassResults = 0;
    double _sinceTick = 0;  // seconds since the last tick
    float _threshold = 0.95f;
    bool _listening = false;
};
