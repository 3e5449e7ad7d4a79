/*
 * Turns captured 16-bit samples into one peak level in decibels. A request for the microphone
 * gives the source a test installed if there is one, and otherwise wraps a newly opened capture
 * device in an object that records from its construction until its destruction, when the device is
 * closed. Each reading takes what has gathered in the device since the last one.
 */
#include "game/party/MicrophoneLevel.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr ALCuint kSampleRate = 44100;
// A second of samples: the device's ring must outlast a stalled frame or two.
constexpr ALCsizei kCaptureFrames = kSampleRate;

std::shared_ptr<MicrophoneLevel>& installedForTesting() {
    static std::shared_ptr<MicrophoneLevel> microphone;
    return microphone;
}

class CaptureMicrophone final : public MicrophoneLevel {
public:
    explicit CaptureMicrophone(ALCdevice* device) : _device(device) { alcCaptureStart(_device); }
    ~CaptureMicrophone() override {
        alcCaptureStop(_device);
        alcCaptureCloseDevice(_device);
    }

    float peakPowerDecibels() override {
        ALCint available = 0;
        alcGetIntegerv(_device, ALC_CAPTURE_SAMPLES, 1, &available);
        if (available <= 0) return kSilenceDecibels;
        _samples.resize(static_cast<size_t>(available));
        // Asks for no more than the count just read, since OpenAL refuses a larger request. Mono
        // 16-bit frames are one short each, so the buffer fits exactly.
        alcCaptureSamples(_device, _samples.data(), available);
        return peakDecibelsOfSamples(_samples.data(), _samples.size());
    }

private:
    ALCdevice* _device;
    std::vector<short> _samples;
};

}  // namespace

float peakDecibelsOfSamples(const short* samples, size_t count) {
    int peak = 0;
    for (size_t i = 0; i < count; ++i) peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    // The logarithm of zero is minus infinity, so silence is answered here. A peak of 16384 gives
    // 20 * log10(0.5), about -6.02 dB.
    if (peak == 0) return MicrophoneLevel::kSilenceDecibels;
    return std::max(MicrophoneLevel::kSilenceDecibels, 20.0f * std::log10(static_cast<float>(peak) / 32767.0f));
}

std::shared_ptr<MicrophoneLevel> openDefaultMicrophone() {
    if (installedForTesting()) return installedForTesting();
    ALCdevice* device = alcCaptureOpenDevice(nullptr, kSampleRate, AL_FORMAT_MONO16, kCaptureFrames);
    if (!device) return nullptr;
    return std::make_shared<CaptureMicrophone>(device);
}

void setMicrophoneForTesting(std::shared_ptr<MicrophoneLevel> microphone) {
    installedForTesting() = std::move(microphone);
}
