// The microphone's loudness as the blow detector reads it: the peak of the latest block of samples in
// decibels at full scale (0 dB full scale, -160 dB silence). The desktop's source is the default capture
// device through OpenAL's capture API; tests put in their own. Main thread only.
#pragma once

#include <memory>

class MicrophoneLevel {
public:
    static constexpr float kSilenceDecibels = -160.0f;

    virtual ~MicrophoneLevel() = default;
    // The peak power of the samples that arrived since the last call; silence when none did.
    [[nodiscard]] virtual float peakPowerDecibels() = 0;
};

// The peak of 16-bit samples in decibels at full scale (silence for none or all zero).
[[nodiscard]] float peakDecibelsOfSamples(const short* samples, size_t count);

// The source for a new detector: the one a test installed, else the default capture device recording
// 44100 Hz mono; null (no level, no error shown) when there is no capture device.
[[nodiscard]] std::shared_ptr<MicrophoneLevel> openDefaultMicrophone();
// Replaces the capture device for every detector started from now on (null: back to the device).
void setMicrophoneForTesting(std::shared_ptr<MicrophoneLevel> microphone);
