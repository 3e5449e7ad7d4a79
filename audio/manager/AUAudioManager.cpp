/*
 * Keeps one shared manager that ties the audio session, the sound engine and the long-audio
 * channels together. The instance is built on demand under a class-wide lock, and init()
 * subscribes it to session interruptions and application notifications. Those events then arrive
 * as callbacks and are turned into calls on the session, the channels and the OpenAL context. The
 * _resigned and _interrupted flags pair each leaving with one return, so repeated events do
 * nothing. Teardown runs in a fixed order, with the players released before the engine whose
 * device they use.
 */
#include "audio/manager/AUAudioManager.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <mutex>

#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/SharedContextLock.h"
#include "base/thread/DispatchQueue.h"
#include "host/Application.h"

namespace {

// Recursive because beginAsynchronousCreation() calls configure() while already holding it.
std::recursive_mutex gClassLock;
// The reference itself is allocated once and never freed, so no static destructor tears the
// manager down at process exit; end() is what lets go of it.
base::Ref<AUAudioManager>& gSharedManager() {  // Guarded by gClassLock.
    static auto& value = *new base::Ref<AUAudioManager>;
    return value;
}
// Written under gClassLock, but atomic so that sharedManagerState() can read it without waiting
// for a creation in progress.
std::atomic<int> gState{AUAudioManager::kStateNotCreated};
int gConfiguredMode = AUAudioManager::kModeMusicUnlessOtherAudio;  // Guarded by gClassLock.
bool gModeConfigured = false;                                       // Guarded by gClassLock.

// Ten retries half a second apart, so the last one comes about five seconds after the first
// refusal.
constexpr double kActivationRetryInterval = 0.5;  // seconds
constexpr int kActivationRetries = 10;

audio::AudioSession* session() { return audio::AudioSession::sharedInstance(); }

}  // namespace

AUAudioManager* AUAudioManager::sharedManager() {
    bool created = false;
    AUAudioManager* manager;
    {
        std::lock_guard<std::recursive_mutex> lock(gClassLock);
        if (!gSharedManager()) {
            if (!gModeConfigured) gConfiguredMode = kModeMusicUnlessOtherAudio;
            auto fresh = base::make<AUAudioManager>();
            fresh->init(gConfiguredMode);
            // Stored only after init() has returned, so a thread waiting for the lock finds a
            // finished manager. Code run by init() must not call sharedManager(): the recursive
            // lock would let it in, and it would find no instance and start a second one.
            gSharedManager() = fresh;
            gState = kStateCreated;
            created = true;
        }
        manager = gSharedManager().get();
    }
    // Told outside the lock, so that observers may use the manager at once.
    if (created) base::NotificationCenter::defaultCenter()->postNotificationName(kAUN_AudioManagerInitialised, nullptr);
    return manager;
}

int AUAudioManager::sharedManagerState() { return gState.load(); }

void AUAudioManager::configure(int mode) {
    std::lock_guard<std::recursive_mutex> lock(gClassLock);
    gConfiguredMode = mode;
    gModeConfigured = true;
}

// The test and the change of state share one lock, so of two callers just one gets true.
// sharedManager() looks at the instance and not at this state, so a call made while the state is
// creating builds the manager itself.
bool AUAudioManager::beginAsynchronousCreation(int mode) {
    std::lock_guard<std::recursive_mutex> lock(gClassLock);
    if (gState != kStateNotCreated) return false;
    gState = kStateCreating;
    configure(mode);
    return true;
}

void AUAudioManager::end() {
    // Declared outside the locked block so that, if this is the last reference, the destructor
    // runs after the lock is released and its calls into the session and engine don't hold up
    // other threads.
    base::Ref<AUAudioManager> ending;
    {
        std::lock_guard<std::recursive_mutex> lock(gClassLock);
        ending = std::move(gSharedManager());
        gSharedManager() = nullptr;
        gState = kStateNotCreated;  // the configured mode stays, for the next manager
    }
}

bool AUAudioManager::init(int mode) {
    // The callback captures a bare this, so the destructor has to remove the observer.
    _interruptionObserver = session()->addInterruptionObserver(
        [this](const audio::AudioSession::Interruption& i) { interruption(i); });
    _mode = mode;
    backgroundMusicCompletionSelector = nullptr;
    backgroundMusicCompletionListener = nullptr;
    _mute = false;
    _resigned = false;
    _interrupted = false;
    _audioSessionActive = false;
    _isObservingAppEvents = false;
    enabled_ = true;
    setMode(mode);

    soundEngine_ = AUSoundEngine::soundEngine();
    // The order fixes the indices: the background music channel is created first and so lands at
    // kChannelMusic, 0.
    for (const bool isBackgroundMusic : {true, false}) {
        auto channel = base::make<AULongAudioSource>();
        channel->init(this, isBackgroundMusic);
        audioSourceChannels.push_back(channel);
    }
    // Only the music channel reports back, which is why the completion handler needn't ask which
    // source finished.
    audioSourceChannels[kChannelMusic]->setDelegate(this);
    auto* center = base::NotificationCenter::defaultCenter();
    center->addObserver(this, &AUAudioManager::badAlContextNotification, kAUN_BadAlContext, nullptr);
    center->addObserver(this, &AUAudioManager::applicationDidEnterBackground,
                        host::UIApplicationDidEnterBackgroundNotification, nullptr);
    center->addObserver(this, &AUAudioManager::applicationWillEnterForeground,
                        host::UIApplicationWillEnterForegroundNotification, nullptr);
    return true;
}

// A phone's system silences an application without background audio once it leaves the screen,
// and lets it sound again on its return; a desktop does not, so the manager holds the device.
void AUAudioManager::applicationDidEnterBackground(base::Notification*) {
    if (soundEngine_) soundEngine_->setDevicePaused(true);
}

void AUAudioManager::applicationWillEnterForeground(base::Notification*) {
    // Asks first, so a foreground notice without an earlier pause leaves the device alone.
    if (soundEngine_ && soundEngine_->devicePaused()) soundEngine_->setDevicePaused(false);
}

AUAudioManager::~AUAudioManager() {
    // Runs while the channels, their delegate and the engine are all still in place. Removing the
    // observers next keeps notifications from reaching a half-dismantled manager.
    stopBackgroundMusic();
    base::NotificationCenter::defaultCenter()->removeObserver(this);
    if (_interruptionObserver) session()->removeInterruptionObserver(_interruptionObserver);
    audioSessionSetActive(false);
    // The players' contexts live on the engine's device: they go first, also from a channel that
    // something (a fade) still holds. Left open, a closing device would take a player's context along, and
    // the player's next calls would land in whatever context is current: a newer engine's.
    for (const auto& channel : audioSourceChannels) {
        channel->setDelegate(nullptr);
        channel->_releasePlayer();
    }
    audioSourceChannels.clear();
    // Ended now, even while a fade or a loader still holds it: the context current from here on
    // may be a newer engine's.
    if (soundEngine_) soundEngine_->end();
    soundEngine_.reset();
}

// Sets the session category and whether music may play, both from the mode. The default case
// decides by what is playing at the moment of the call: with other audio running it gives Ambient
// and no music, otherwise SoloAmbient and music. Calling it again with the same mode can therefore
// give a different answer.
void AUAudioManager::setMode(int mode) {
    _mode = mode;
    switch (mode) {
    case kModeEffectsOnly:
        _audioSessionCategory = audio::AudioSession::kCategoryAmbient;
        willPlayBackgroundMusic_ = false;
        break;
    case kModeEffectsAndMusic:
        _audioSessionCategory = audio::AudioSession::kCategorySoloAmbient;
        willPlayBackgroundMusic_ = true;
        break;
    case kModePlayback:
        _audioSessionCategory = audio::AudioSession::kCategoryPlayback;
        willPlayBackgroundMusic_ = true;
        break;
    case kModePlayAndRecord:
        _audioSessionCategory = audio::AudioSession::kCategoryPlayAndRecord;
        willPlayBackgroundMusic_ = true;
        break;
    default:  // mode 2 and anything unknown
        if (isOtherAudioPlaying()) {
            _audioSessionCategory = audio::AudioSession::kCategoryAmbient;
            willPlayBackgroundMusic_ = false;
        } else {
            _audioSessionCategory = audio::AudioSession::kCategorySoloAmbient;
            willPlayBackgroundMusic_ = true;
        }
        break;
    }
    audioSessionSetCategory(_audioSessionCategory);
}

bool AUAudioManager::isOtherAudioPlaying() const { return session()->isOtherAudioPlaying(); }

// An empty output route is what counts as muted here; the manager's own mute flag plays no part.
bool AUAudioManager::isDeviceMuted() const { return session()->currentRoute().empty(); }

// The flag follows the session only when it agrees: a refused deactivation leaves it true, and a
// refused activation leaves it false, which retryActivation() relies on.
bool AUAudioManager::audioSessionSetActive(bool active) {
    if (!session()->setActive(active)) return false;
    _audioSessionActive = active;
    return true;
}

bool AUAudioManager::audioSessionSetCategory(const std::string& category) { return session()->setCategory(category); }

void AUAudioManager::setMute(bool mute) {
    if (mute == _mute) return;
    _mute = mute;
    if (soundEngine_) soundEngine_->setMute(mute);
    for (const auto& channel : audioSourceChannels) channel->setMute(mute);
}

void AUAudioManager::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (soundEngine_) soundEngine_->setEnabled(enabled);
    for (const auto& channel : audioSourceChannels) channel->setEnabled(enabled);
}

void AUAudioManager::preloadBackgroundMusic(const std::string& filePath) { backgroundMusic()->load(filePath); }

// The file is loaded and its loop count set even when music may not play, so only the start is
// skipped.
void AUAudioManager::playBackgroundMusic(const std::string& filePath, bool loop) {
    AULongAudioSource* music = backgroundMusic();
    music->load(filePath);
    music->setNumberOfLoops(loop ? -1 : 0);
    if (willPlayBackgroundMusic_ && !_mute) music->play();
}

void AUAudioManager::stopBackgroundMusic() {
    // The destructor comes through here too, and a manager whose init() never ran has no channels,
    // hence the null test.
    if (auto* music = backgroundMusic()) music->stop();
}

void AUAudioManager::pauseBackgroundMusic() { backgroundMusic()->pause(); }

void AUAudioManager::rewindBackgroundMusic() { backgroundMusic()->rewind(); }

void AUAudioManager::resumeBackgroundMusic() {
    if (willPlayBackgroundMusic_ && !_mute) backgroundMusic()->resume();
}

bool AUAudioManager::isBackgroundMusicPlaying() const { return backgroundMusic()->isPlaying(); }

// Gives null for an index out of range, and for every index before init() has filled the list.
AULongAudioSource* AUAudioManager::audioSourceForChannel(int index) const {
    if (index < 0 || index >= static_cast<int>(audioSourceChannels.size())) return nullptr;
    return audioSourceChannels[index].get();
}

AULongAudioSource* AUAudioManager::audioSourceLoad(const std::string& filePath, int channel) {
    AULongAudioSource* source = audioSourceForChannel(channel);
    if (source) source->load(filePath);
    return source;
}

void AUAudioManager::auAudioSourceDidFinishPlaying(AULongAudioSource*) {
    if (backgroundMusicCompletionSelector) backgroundMusicCompletionSelector();
}

// The behaviour changes on each call, but the observers are added at most once, and a later call
// with autoHandle false does not remove them.
void AUAudioManager::setResignBehavior(int resignBehavior, bool autoHandle) {
    _resignBehavior = resignBehavior;
    if (!autoHandle || _isObservingAppEvents) return;
    _isObservingAppEvents = true;
    auto* center = base::NotificationCenter::defaultCenter();
    // The typed pointers pick the private overloads that take a notification; the public ones of
    // the same name take no argument.
    void (AUAudioManager::*resign)(base::Notification*) = &AUAudioManager::applicationWillResignActive;
    void (AUAudioManager::*active)(base::Notification*) = &AUAudioManager::applicationDidBecomeActive;
    void (AUAudioManager::*terminate)(base::Notification*) = &AUAudioManager::applicationWillTerminate;
    center->addObserver(this, resign, host::UIApplicationWillResignActiveNotification, nullptr);
    center->addObserver(this, active, host::UIApplicationDidBecomeActiveNotification, nullptr);
    center->addObserver(this, terminate, host::UIApplicationWillTerminateNotification, nullptr);
}

// The category drops to Ambient whatever the behaviour; with kResignDoNothing the channels
// themselves are left alone.
void AUAudioManager::applicationWillResignActive() {
    _resigned = true;
    audioSessionSetCategory(audio::AudioSession::kCategoryAmbient);
    if (_resignBehavior == kResignStop) {
        for (const auto& channel : audioSourceChannels) channel->stop();
    } else if (_resignBehavior == kResignStopAndResume) {
        for (const auto& channel : audioSourceChannels) {
            // State and position are noted before stop(), which ends the playing they describe. An
            // idle channel has its flag cleared, so a mark from an earlier resignation can't
            // restart it.
            if (channel->isPlaying()) {
                channel->systemPaused = true;
                channel->systemPauseLocation = channel->audioSourcePlayer()->currentTime();
            } else {
                channel->systemPaused = false;
            }
            channel->stop();
        }
    }
}

void AUAudioManager::applicationDidBecomeActive() {
    if (!_resigned) return;
    _resigned = false;
    // Restores the category that resigning replaced and, in the default mode, decides afresh
    // whether music may play. It has to come before the test below, which reads that decision.
    setMode(_mode);
    if (_resignBehavior == kResignStopAndResume && willPlayBackgroundMusic_) {
        for (const auto& channel : audioSourceChannels) {
            // With channel 0 playing and channel 1 idle at resignation, only channel 0 resumes.
            // The flag is cleared afterwards so that one pause leads to one resume.
            if (!channel->systemPaused) continue;
            channel->resume();
            channel->systemPaused = false;
        }
    }
}

void AUAudioManager::applicationWillTerminate() { stopBackgroundMusic(); }

void AUAudioManager::interruption(const audio::AudioSession::Interruption& interruption) {
    if (interruption.type == audio::AudioSession::kInterruptionBegan) {
        beginInterruption();
    } else if (interruption.type == audio::AudioSession::kInterruptionEnded) {
        endInterruptionWithOptions(interruption.option);
    }
}

void AUAudioManager::beginInterruption() { audioSessionInterrupted(); }

void AUAudioManager::endInterruption() { audioSessionResumed(); }

void AUAudioManager::endInterruptionWithOptions(int options) {
    // Without the resume option the manager stays interrupted until endInterruption(), a later end
    // that carries the option, or a bad-context report brings it back.
    if (options == audio::AudioSession::kOptionShouldResume) audioSessionResumed();
}

void AUAudioManager::endInterruptionWithFlags(int) {}

// Deactivates the session and detaches the OpenAL context. The flag is set first, so a second
// report is ignored and a pending activation retry gives up.
void AUAudioManager::audioSessionInterrupted() {
    if (_interrupted) return;
    _interrupted = true;
    audioSessionSetActive(false);
    const audio::SharedContextLock alLock;  // never amid another thread's call and its error read
    if (alcGetCurrentContext()) {
        alcMakeContextCurrent(nullptr);
        alGetError();
    }
}

void AUAudioManager::audioSessionResumed() {
    if (!_interrupted) return;
    // Cleared before activation is tried, because a retry that finds it set does nothing.
    _interrupted = false;
    // A refusing session is asked again later instead of holding up the main thread.
    if (!audioSessionSetActive(true)) retryActivation(kActivationRetries);
    const audio::SharedContextLock alLock;
    // The context comes back even if the session refused, but only where none is current, so one
    // made current in the meantime is kept.
    if (!alcGetCurrentContext() && soundEngine_) {
        alcMakeContextCurrent(soundEngine_->openALContext());
        alGetError();
    }
}

// Each refusal schedules the next try with one fewer left, and the chain ends at zero. The weak
// reference keeps a waiting retry from prolonging the manager's life, and a new interruption or an
// activation that succeeded elsewhere also ends it.
void AUAudioManager::retryActivation(int attemptsLeft) {
    if (attemptsLeft <= 0) return;
    base::Weak<AUAudioManager> weak(this);
    base::DispatchQueue::main()->after(kActivationRetryInterval, [weak, attemptsLeft] {
        auto self = weak.lock();
        if (!self || self->_interrupted || self->_audioSessionActive) return;
        if (!self->audioSessionSetActive(true)) self->retryActivation(attemptsLeft - 1);
    });
}

void AUAudioManager::badAlContextHandler() {
    // Acts only when an interruption is still open and no context is current; other bad-context
    // reports are ignored.
    if (_interrupted && !alcGetCurrentContext()) audioSessionResumed();
}

void AUAudioManager::badAlContextNotification(base::Notification*) { badAlContextHandler(); }
