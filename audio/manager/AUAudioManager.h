// The process-wide owner of the sound engine and the two long-audio channels (channel 0 is the background music):
// session category by mode, mute and enable of everything together, interruptions and a lost OpenAL context.
// Main thread, except the shared instance's creation, which is locked. The shared instance lives until end().
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "audio/engine/AUAudioInterruptTarget.h"
#include "audio/manager/AULongAudioSource.h"
#include "audio/session/AudioSession.h"
#include "base/core/NotificationCenter.h"
#include "base/core/Ref.h"

class AUSoundEngine;

// Posted (object null) once the shared manager exists.
inline constexpr const char* kAUN_AudioManagerInitialised = "kAUN_AudioManagerInitialised";

class AUAudioManager : public base::Object, public AUAudioInterruptTarget, public AULongAudioSourceDelegate {
public:
    // Modes: which session category is used and whether background music plays.
    enum Mode : int {
        kModeEffectsOnly = 0,                        // Ambient, no music
        kModeEffectsAndMusic = 1,                   // SoloAmbient, music
        kModeMusicUnlessOtherAudio = 2,     // the default: music unless other audio plays
        kModePlayback = 3,                 // Playback, music
        kModePlayAndRecord = 4,                 // PlayAndRecord, music
    };
    // What happens when the application resigns active.
    enum ResignBehavior : int { kResignDoNothing = 0, kResignStopAndResume = 1, kResignStop = 2 };
    enum ManagerState : int { kStateNotCreated = 0, kStateCreating = 1, kStateCreated = 2 };
    enum Channel : int { kChannelMusic = 0, kChannelOther = 1 };

    // Creates the manager on first use (mode 2 unless configure() chose another).
    static AUAudioManager* sharedManager();
    static int sharedManagerState();
    // The mode of the manager yet to be created, and of every one after an end().
    static void configure(int mode);
    // Creates the shared manager on a queue of its own; does nothing once creation has begun.
    static void initAsynchronously(int mode);
    // Releases the shared manager; the next one comes up in the mode configured.
    static void end();

    AUAudioManager() = default;
    ~AUAudioManager() override;
    virtual bool init(int mode);

    void setMode(int mode);
    [[nodiscard]] int mode() const { return _mode; }
    [[nodiscard]] bool isOtherAudioPlaying() const;
    [[nodiscard]] bool isDeviceMuted() const;
    bool audioSessionSetActive(bool active);
    bool audioSessionSetCategory(const std::string& category);
    [[nodiscard]] const std::string& audioSessionCategory() const { return _audioSessionCategory; }
    [[nodiscard]] bool audioSessionActive() const { return _audioSessionActive; }

    [[nodiscard]] bool mute() const { return _mute; }
    void setMute(bool mute) override;
    [[nodiscard]] bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) override;

    [[nodiscard]] AUSoundEngine* soundEngine() const { return soundEngine_.get(); }
    [[nodiscard]] AULongAudioSource* backgroundMusic() const { return audioSourceForChannel(kChannelMusic); }
    [[nodiscard]] bool willPlayBackgroundMusic() const { return willPlayBackgroundMusic_; }

    void preloadBackgroundMusic(const std::string& filePath);
    // Loads the file; plays it only when music may play and nothing is muted.
    void playBackgroundMusic(const std::string& filePath, bool loop);
    void stopBackgroundMusic();
    void pauseBackgroundMusic();
    void rewindBackgroundMusic();
    void resumeBackgroundMusic();
    [[nodiscard]] bool isBackgroundMusicPlaying() const;

    [[nodiscard]] AULongAudioSource* audioSourceForChannel(int index) const;
    AULongAudioSource* audioSourceLoad(const std::string& filePath, int channel);

    // Calls listener->selector() when the background music finishes. The listener is not retained.
    template <class T>
    void setBackgroundMusicCompletionListener(T* listener, void (T::*selector)()) {
        backgroundMusicCompletionListener = listener;
        if (listener && selector) {
            backgroundMusicCompletionSelector = [listener, selector] { (listener->*selector)(); };
        } else {
            backgroundMusicCompletionSelector = nullptr;
        }
    }
    void auAudioSourceDidFinishPlaying(AULongAudioSource* audioSource) override;

    // With autoHandle the manager follows the application's life-cycle
    // notifications itself; otherwise the caller calls the three handlers.
    void setResignBehavior(int resignBehavior, bool autoHandle);
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void applicationWillTerminate();

    // Session interruptions, as the session reports them.
    void interruption(const audio::AudioSession::Interruption& interruption);
    void beginInterruption();
    void endInterruption();
    void endInterruptionWithOptions(int options);
    void endInterruptionWithFlags(int flags);
    void audioSessionInterrupted();
    // Reactivates the session (retrying in the background, every 0.5 s, up to
    // ten more times, when it refuses) and gives OpenAL its context back.
    void audioSessionResumed();
    void badAlContextHandler();
    [[nodiscard]] bool interrupted() const { return _interrupted; }

    // For initAsynchronously(): under the class lock, moves the state from not
    // created to creating and configures the mode; false when creation has begun.
    static bool beginAsynchronousCreation(int mode);

private:
    void badAlContextNotification(base::Notification*);
    void applicationWillResignActive(base::Notification*) { applicationWillResignActive(); }
    void applicationDidBecomeActive(base::Notification*) { applicationDidBecomeActive(); }
    void applicationWillTerminate(base::Notification*) { applicationWillTerminate(); }
    void applicationDidEnterBackground(base::Notification*);
    void applicationWillEnterForeground(base::Notification*);
    void retryActivation(int attemptsLeft);

    base::Ref<AUSoundEngine> soundEngine_;
    std::vector<base::Ref<AULongAudioSource>> audioSourceChannels;
    std::string _audioSessionCategory;
    int _mode = kModeMusicUnlessOtherAudio;
    std::function<void()> backgroundMusicCompletionSelector;
    void* backgroundMusicCompletionListener = nullptr;
    audio::AudioSession::ObserverId _interruptionObserver = 0;
    bool willPlayBackgroundMusic_ = false;
    bool _mute = false;
    bool _resigned = false;
    bool _interrupted = false;
    bool _audioSessionActive = false;
    bool enabled_ = true;
    bool _isObservingAppEvents = false;
    int _resignBehavior = kResignDoNothing;
};
