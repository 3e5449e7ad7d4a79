// The one door through which the game makes sound: effects by file name, one background-music channel, mute and two volumes.
// Main thread; only creating the shared instance is locked. The shared instance lives until end() and owns the buffer manager.
#pragma once

#include <AL/al.h>

#include <string>

#include "base/core/Ref.h"

class AUAudioManager;
class AUBufferManager;
class AUSoundEngine;
class AUSoundSource;

class AUSimpleAudio : public base::Object {
public:
    static AUSimpleAudio* sharedEngine();
    // Ends the audio manager and forgets the shared instance and its buffer manager.
    static void end();

    AUSimpleAudio() = default;
    ~AUSimpleAudio() override;
    virtual bool init();

    void preloadBackgroundMusic(const std::string& filePath);
    // Loops.
    void playBackgroundMusic(const std::string& filePath);
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void resumeBackgroundMusic();
    void rewindBackgroundMusic();
    [[nodiscard]] bool isBackgroundMusicPlaying() const;
    [[nodiscard]] bool willPlayBackgroundMusic() const;

    // An OpenAL source id, or AUSourceMuted (not played: disabled, group off,
    // file missing or undecodable) or AUSourceNone (no free source). Either
    // sentinel may be passed back to stopEffect(), which then does nothing.
    ALuint playEffect(const std::string& filePath);
    ALuint playEffect(const std::string& filePath, float pitch, float pan, float gain);
    void stopEffect(ALuint soundId);
    void preloadEffect(const std::string& filePath);
    void unloadEffect(const std::string& filePath);
    // A source bound to the file and lent to the caller; null when the file
    // cannot be loaded or no source is free.
    [[nodiscard]] base::Ref<AUSoundSource> soundSourceForFile(const std::string& filePath);

    [[nodiscard]] bool mute() const { return mute_; }
    void setMute(bool mute);
    [[nodiscard]] bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    [[nodiscard]] float backgroundMusicVolume() const;
    void setBackgroundMusicVolume(float volume);
    [[nodiscard]] float effectsVolume() const;
    void setEffectsVolume(float volume);

    [[nodiscard]] AUAudioManager* audioManager() const { return am_; }
    [[nodiscard]] AUSoundEngine* soundEngine() const { return soundEngine_; }
    [[nodiscard]] AUBufferManager* bufferManager() const { return bufferManager_.get(); }

private:
    AUAudioManager* am_ = nullptr;         // the shared manager, alive until end()
    AUSoundEngine* soundEngine_ = nullptr;  // owned by the manager
    base::Ref<AUBufferManager> bufferManager_;
    bool mute_ = false;
    bool enabled_ = true;
};
