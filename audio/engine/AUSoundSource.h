// One OpenAL source lent to a caller and bound to one sound; releasing it gives the source back to its group.
// Main thread. Made only by AUSoundEngine::soundSourceForSound; the caller owns it; the engine is held weakly,
// and once it has ended every call fails (AL_INVALID_NAME) and touches no source.
#pragma once

#include <AL/al.h>

#include <cstdint>

#include "audio/engine/AUAudioInterruptTarget.h"
#include "base/core/Ref.h"

class AUSoundEngine;

class AUSoundSource : public base::Object, public AUAudioInterruptTarget {
public:
    AUSoundSource() = default;
    ~AUSoundSource() override;
    // Created only by the engine, which then locks the slot.
    bool init(ALuint sourceId, int sourceIndex, AUSoundEngine* soundEngine);

    // Pitch, gain, pan and looping are set and read, and the source muted, in the engine's own context,
    // also while an interruption leaves none current.
    void setPitch(float pitch);
    [[nodiscard]] float pitch();
    // While muted the gain is kept here and applied on unmute.
    void setGain(float gain);
    [[nodiscard]] float gain();
    // Left -1 .. right 1, for mono sounds.
    void setPan(float pan);
    [[nodiscard]] float pan();
    void setLooping(bool looping);
    [[nodiscard]] bool looping();
    [[nodiscard]] bool isPlaying();

    // False when disabled or OpenAL refused; a lost context is announced with kAUN_BadAlContext.
    bool play();
    // Stop, pause and rewind reach the engine's own context as the settings do, so that a looping sound
    // stopped during an interruption stays quiet after it.
    bool stop();
    bool pause();
    bool rewind();

    // Stops the source if playing and binds it to another loaded sound, in the engine's own context as a stop.
    void setSoundId(int soundId);
    [[nodiscard]] int soundId() const { return _soundId; }
    [[nodiscard]] float durationInSeconds() const;
    [[nodiscard]] int32_t lastError() const { return lastError_; }

    [[nodiscard]] bool mute() const { return mute_; }
    void setMute(bool mute) override;
    [[nodiscard]] bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) override;

    [[nodiscard]] ALuint sourceId() const { return _sourceId; }
    [[nodiscard]] int sourceIndex() const { return _sourceIndex; }
    void _setSoundIdValue(int soundId) { _soundId = soundId; }

private:
    // Which context a call reaches: the current one, or the engine's own also while an interruption
    // leaves none current (the settings kept across it).
    enum class Reach { current, own };
    // Makes the OpenAL call and stores its error; true when there was none.
    template <typename Call>
    bool checked(Call&& call, Reach reach = Reach::current);
    // The engine while it lives and has not ended; null after.
    [[nodiscard]] base::Ref<AUSoundEngine> liveEngine() const;

    int32_t lastError_ = 0;
    ALuint _sourceId = 0;
    int _sourceIndex = -1;
    base::Weak<AUSoundEngine> _engine;
    int _soundId = -1;
    float _preMuteGain = 1.0f;
    bool enabled_ = true;
    bool mute_ = false;
};
