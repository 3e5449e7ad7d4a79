// One long-audio channel of the audio manager: a music file played by a streaming player, with volume, mute and enable.
// Main thread. Owned by the audio manager; the delegate and the manager are not retained.
#pragma once

#include <string>

#include "audio/engine/AUAudioInterruptTarget.h"
#include "audio/music/MusicPlayer.h"
#include "base/core/Ref.h"

class AUAudioManager;
class AULongAudioSource;

// Both optional; the defaults do nothing.
class AULongAudioSourceDelegate {
public:
    virtual ~AULongAudioSourceDelegate() = default;
    virtual void auAudioSourceDidFinishPlaying(AULongAudioSource* audioSource) {}
    virtual void auAudioSourceFileDidChange(AULongAudioSource* audioSource) {}
};

class AULongAudioSource : public base::Object, public AUAudioInterruptTarget, public audio::MusicPlayerDelegate {
public:
    enum State : int { kLoaded = 1, kNotLoaded = 0 };

    AULongAudioSource() = default;
    ~AULongAudioSource() override;
    // The manager lends its sound engine's device to the player and answers
    // whether background music may play again after an interruption.
    bool init(AUAudioManager* manager, bool isBackgroundMusic);

    // The same file again only pauses and rewinds the current player. A file
    // that cannot be opened leaves the channel loaded with no player: play,
    // pause and volume calls then do nothing, and loading it again retries.
    void load(const std::string& filePath);
    void play();
    void stop();
    void pause();
    void resume();
    void rewind();
    [[nodiscard]] bool isPlaying() const;

    [[nodiscard]] float volume() const { return volume_; }
    void setVolume(float volume);
    [[nodiscard]] bool mute() const { return mute_; }
    void setMute(bool mute) override;
    [[nodiscard]] bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) override;
    [[nodiscard]] int numberOfLoops() const { return numberOfLoops_; }
    void setNumberOfLoops(int numberOfLoops);

    [[nodiscard]] const std::string& audioSourceFilePath() const { return audioSourceFilePath_; }
    [[nodiscard]] audio::MusicPlayer* audioSourcePlayer() const { return audioSourcePlayer_.get(); }
    [[nodiscard]] int state() const { return state_; }
    [[nodiscard]] bool backgroundMusic() const { return backgroundMusic_; }
    [[nodiscard]] AULongAudioSourceDelegate* delegate() const { return delegate_; }
    void setDelegate(AULongAudioSourceDelegate* delegate) { delegate_ = delegate; }

    // Kept by the manager while the application is away (seconds).
    bool systemPaused = false;
    double systemPauseLocation = 0.0;

    // For the manager at its end: stops and lets go of the player before the device it plays on closes.
    // The channel then plays nothing, and its manager gone, a load finds no device to play on.
    void _releasePlayer();

    void musicPlayerDidFinishPlaying(audio::MusicPlayer* player, bool successfully) override;
    void musicPlayerEndInterruption(audio::MusicPlayer* player) override;

private:
    base::Ref<audio::MusicPlayer> audioSourcePlayer_;
    std::string audioSourceFilePath_;
    int numberOfLoops_ = 0;
    float volume_ = 1.0f;
    AULongAudioSourceDelegate* delegate_ = nullptr;
    base::Weak<AUAudioManager> manager_;
    bool mute_ = false;
    bool enabled_ = true;
    bool backgroundMusic_ = false;
    int state_ = kNotLoaded;
};
