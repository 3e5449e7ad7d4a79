/*
 * Passes the game's sound calls on: music goes to the audio manager, effects to its sound engine,
 * and the buffer manager turns file names into the buffer ids the engine plays. init() has to run
 * before the other methods, which use those three objects unchecked; sharedEngine() sees to that.
 * Pointers got from the facade are borrowed and must not be used after end().
 */
#include "audio/AUSimpleAudio.h"

#include <mutex>

#include "audio/engine/AUBufferManager.h"
#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/AUSoundSource.h"
#include "audio/manager/AUAudioManager.h"

namespace {

std::mutex gClassLock;
base::Ref<AUSimpleAudio>& gShared() {  // Guarded by gClassLock.
    // Made on the heap and never deleted, so no destructor runs for it at process exit.
    static auto& value = *new base::Ref<AUSimpleAudio>;
    return value;
}

}  // namespace

AUSimpleAudio* AUSimpleAudio::sharedEngine() {
    // The manager tells its observers when it is made, and they may ask for this facade: make it
    // before taking our lock.
    AUAudioManager::sharedManager();
    std::lock_guard<std::mutex> lock(gClassLock);
    if (!gShared()) {
        auto fresh = base::make<AUSimpleAudio>();
        fresh->init();
        // Stored only after init(), so no caller can get a half-built facade.
        gShared() = fresh;
    }
    return gShared().get();
}

void AUSimpleAudio::end() {
    // Keeps the facade alive until this method returns. Its buffer manager therefore goes after
    // the audio manager has ended, and neither is torn down under gClassLock.
    base::Ref<AUSimpleAudio> ending;
    {
        std::lock_guard<std::mutex> lock(gClassLock);
        ending = std::move(gShared());
        gShared() = nullptr;
    }
    AUAudioManager::end();
}

AUSimpleAudio::~AUSimpleAudio() = default;

bool AUSimpleAudio::init() {
    am_ = AUAudioManager::sharedManager();
    soundEngine_ = am_->soundEngine();
    bufferManager_ = base::make<AUBufferManager>();
    bufferManager_->initWithEngine(soundEngine_);
    // Starting values of the facade's own flags, not read from the manager, which may differ if it
    // was changed directly.
    mute_ = false;
    enabled_ = true;
    return true;
}

void AUSimpleAudio::preloadBackgroundMusic(const std::string& filePath) { am_->preloadBackgroundMusic(filePath); }

void AUSimpleAudio::playBackgroundMusic(const std::string& filePath) { playBackgroundMusic(filePath, true); }

void AUSimpleAudio::playBackgroundMusic(const std::string& filePath, bool loop) { am_->playBackgroundMusic(filePath, loop); }

void AUSimpleAudio::stopBackgroundMusic() { am_->stopBackgroundMusic(); }

void AUSimpleAudio::pauseBackgroundMusic() { am_->pauseBackgroundMusic(); }

void AUSimpleAudio::resumeBackgroundMusic() { am_->resumeBackgroundMusic(); }

void AUSimpleAudio::rewindBackgroundMusic() { am_->rewindBackgroundMusic(); }

bool AUSimpleAudio::isBackgroundMusicPlaying() const { return am_->isBackgroundMusicPlaying(); }

bool AUSimpleAudio::willPlayBackgroundMusic() const { return am_->willPlayBackgroundMusic(); }

ALuint AUSimpleAudio::playEffect(const std::string& filePath) { return playEffect(filePath, 1.0f, 0.0f, 1.0f); }

ALuint AUSimpleAudio::playEffect(const std::string& filePath, float pitch, float pan, float gain) {
    // With true, a file not yet loaded is loaded now, so the first play of an effect pays for
    // reading it unless preloadEffect() came before.
    const int soundId = bufferManager_->bufferForFile(filePath, true);
    if (soundId == -1) return AUSourceMuted;
    return soundEngine_->playSound(soundId, 0, pitch, pan, gain, false);
}

void AUSimpleAudio::stopEffect(ALuint soundId) { soundEngine_->stopSound(soundId); }

// The id is dropped, so a failed load is not reported here; it shows when playEffect() answers
// AUSourceMuted.
void AUSimpleAudio::preloadEffect(const std::string& filePath) { bufferManager_->bufferForFile(filePath, true); }

void AUSimpleAudio::unloadEffect(const std::string& filePath) { bufferManager_->releaseBufferForFile(filePath); }

base::Ref<AUSoundSource> AUSimpleAudio::soundSourceForFile(const std::string& filePath) {
    const int soundId = bufferManager_->bufferForFile(filePath, true);
    if (soundId == -1) return nullptr;
    return soundEngine_->soundSourceForSound(soundId, 0);
}

void AUSimpleAudio::setMute(bool mute) {
    // Compares with the facade's flag, not the manager's: if the manager was muted directly,
    // setMute(false) returns here and leaves it muted.
    if (mute == mute_) return;
    mute_ = mute;
    am_->setMute(mute);
}

void AUSimpleAudio::setEnabled(bool enabled) {
    // As in setMute(), only a change of the facade's own flag reaches the manager.
    if (enabled == enabled_) return;
    enabled_ = enabled;
    am_->setEnabled(enabled);
}

// No copy is kept here, unlike mute_ and enabled_, so a volume set directly on the manager's music
// shows at once.
float AUSimpleAudio::backgroundMusicVolume() const { return am_->backgroundMusic()->volume(); }

void AUSimpleAudio::setBackgroundMusicVolume(float volume) { am_->backgroundMusic()->setVolume(volume); }

// The engine's master gain covers effects only; music keeps its own volume.
float AUSimpleAudio::effectsVolume() const { return soundEngine_->masterGain(); }

void AUSimpleAudio::setEffectsVolume(float volume) { soundEngine_->setMasterGain(volume); }
