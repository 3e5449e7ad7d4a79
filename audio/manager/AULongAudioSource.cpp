/*
 * Runs one music file at a time through a player that load creates and the other calls steer.
 * Volume, mute, loop count and enabling are also stored in the channel, so they survive a missing
 * player and load applies them to the next one. Resuming and the end of an interruption both go
 * through play, where the enabled check sits.
 */
#include "audio/manager/AULongAudioSource.h"

#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/AUUtilities.h"
#include "audio/manager/AUAudioManager.h"

// The player is reference counted and may outlive the channel, so its pointer back is cleared.
AULongAudioSource::~AULongAudioSource() {
    if (audioSourcePlayer_) audioSourcePlayer_->setDelegate(nullptr);
}

bool AULongAudioSource::init(AUAudioManager* manager, bool isBackgroundMusic) {
    manager_ = manager;
    backgroundMusic_ = isBackgroundMusic;
    volume_ = 1.0f;
    mute_ = false;
    enabled_ = true;
    state_ = kNotLoaded;
    return true;
}

void AULongAudioSource::load(const std::string& filePath) {
    // Requiring a player here sends a file that failed to open down the other branch, which tries
    // it again.
    if (state_ == kLoaded && audioSourcePlayer_ && filePath == audioSourceFilePath_) {
        audioSourcePlayer_->pause();
        audioSourcePlayer_->setCurrentTime(0);
    } else {
        _releasePlayer();
        audioSourceFilePath_ = filePath;
        ALCdevice* device = nullptr;
        // The manager is held weakly; once it is gone the device stays null.
        if (auto manager = manager_.lock(); manager && manager->soundEngine()) device = manager->soundEngine()->openALDevice();
        const std::string fullPath = AUUtilities::fullPathFromRelativePath(filePath);
        if (!fullPath.empty()) audioSourcePlayer_ = audio::MusicPlayer::playerWithContentsOfFile(fullPath, device);
        if (audioSourcePlayer_) {
            audioSourcePlayer_->prepareToPlay();
            audioSourcePlayer_->setDelegate(this);
            if (delegate_) delegate_->auAudioSourceFileDidChange(this);
        }
    }
    if (audioSourcePlayer_) {
        // Applied on both paths. A channel at 0.5 that is muted hands the player 0 and keeps 0.5
        // for unmuting.
        audioSourcePlayer_->setVolume(mute_ ? 0.0f : volume_);
        audioSourcePlayer_->setNumberOfLoops(numberOfLoops_);
    }
    state_ = kLoaded;
}

void AULongAudioSource::play() {
    if (!enabled_) return;
    systemPaused = false;
    if (audioSourcePlayer_) audioSourcePlayer_->play();
}

void AULongAudioSource::stop() {
    if (audioSourcePlayer_) audioSourcePlayer_->stop();
}

void AULongAudioSource::pause() {
    if (audioSourcePlayer_) audioSourcePlayer_->pause();
}

// Resuming is playing, so a disabled channel stays quiet.
void AULongAudioSource::resume() { play(); }

void AULongAudioSource::rewind() {
    if (audioSourcePlayer_) audioSourcePlayer_->setCurrentTime(0);
}

bool AULongAudioSource::isPlaying() const {
    return state_ == kLoaded && audioSourcePlayer_ && audioSourcePlayer_->isPlaying();
}

void AULongAudioSource::setVolume(float volume) {
    volume_ = volume;
    // While muted the value is only stored, as passing it on would make the player audible;
    // setMute(false) delivers it later.
    if (state_ == kLoaded && !mute_ && audioSourcePlayer_) audioSourcePlayer_->setVolume(volume);
}

void AULongAudioSource::setMute(bool mute) {
    if (mute == mute_) return;
    if (audioSourcePlayer_) audioSourcePlayer_->setVolume(mute ? 0.0f : volume_);
    mute_ = mute;
}

void AULongAudioSource::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    if (!enabled && audioSourcePlayer_) {
        audioSourcePlayer_->pause();
        audioSourcePlayer_->setCurrentTime(0);
    }
    enabled_ = enabled;
}

void AULongAudioSource::setNumberOfLoops(int numberOfLoops) {
    if (audioSourcePlayer_) audioSourcePlayer_->setNumberOfLoops(numberOfLoops);
    numberOfLoops_ = numberOfLoops;
}

// Stops before the reference is dropped, as another holder could keep the player sounding.
void AULongAudioSource::_releasePlayer() {
    if (!audioSourcePlayer_) return;
    audioSourcePlayer_->stop();
    audioSourcePlayer_->setDelegate(nullptr);
    audioSourcePlayer_.reset();
}

void AULongAudioSource::musicPlayerDidFinishPlaying(audio::MusicPlayer*, bool) {
    if (delegate_) delegate_->auAudioSourceDidFinishPlaying(this);
}

// Background music asks the manager at this moment, so a mode changed during the interruption
// counts; other channels skip the question.
void AULongAudioSource::musicPlayerEndInterruption(audio::MusicPlayer*) {
    if (backgroundMusic_) {
        auto manager = manager_.lock();
        if (!manager || !manager->willPlayBackgroundMusic()) return;
    }
    play();  // so a channel disabled meanwhile stays quiet
}
