#include "audio/engine/AUSoundSource.h"

#include <AL/alc.h>

#include "audio/engine/AUSoundEngine.h"
#include "base/core/NotificationCenter.h"

AUSoundSource::~AUSoundSource() {
    if (auto engine = _engine.lock()) engine->_soundSourcePreRelease(this);
}

bool AUSoundSource::init(ALuint sourceId, int sourceIndex, AUSoundEngine* soundEngine) {
    _sourceId = sourceId;
    _sourceIndex = sourceIndex;
    _engine = soundEngine;
    enabled_ = true;
    mute_ = false;
    _preMuteGain = gain();
    return true;
}

// OpenAL keeps one error per context until someone reads it, whoever caused it (the engine, a
// fade, another source): each call clears it first, so that the error kept is the call's own.
void AUSoundSource::clearError() { alGetError(); }

bool AUSoundSource::checkError() {
    lastError_ = alGetError();
    return lastError_ == AL_NO_ERROR;
}

void AUSoundSource::setPitch(float pitch) {
    clearError();
    alSourcef(_sourceId, AL_PITCH, pitch);
    checkError();
}

float AUSoundSource::pitch() {
    ALfloat value = 0.0f;
    clearError();
    alGetSourcef(_sourceId, AL_PITCH, &value);
    checkError();
    return value;
}

void AUSoundSource::setGain(float gain) {
    if (mute_) {
        _preMuteGain = gain;
        return;
    }
    clearError();
    alSourcef(_sourceId, AL_GAIN, gain);
    checkError();
}

float AUSoundSource::gain() {
    if (mute_) return _preMuteGain;
    ALfloat value = 0.0f;
    clearError();
    alGetSourcef(_sourceId, AL_GAIN, &value);
    checkError();
    return value;
}

void AUSoundSource::setPan(float pan) {
    clearError();
    alSource3f(_sourceId, AL_POSITION, pan, 0.0f, 0.0f);
    checkError();
}

float AUSoundSource::pan() {
    ALfloat x = 0.0f, y = 0.0f, z = 0.0f;
    clearError();
    alGetSource3f(_sourceId, AL_POSITION, &x, &y, &z);
    checkError();
    return x;
}

void AUSoundSource::setLooping(bool looping) {
    clearError();
    alSourcei(_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
    checkError();
}

bool AUSoundSource::looping() {
    ALint value = 0;
    clearError();
    alGetSourcei(_sourceId, AL_LOOPING, &value);
    checkError();
    return value != 0;
}

bool AUSoundSource::isPlaying() {
    ALint state = 0;
    clearError();
    alGetSourcei(_sourceId, AL_SOURCE_STATE, &state);
    checkError();
    return state == AL_PLAYING;
}

bool AUSoundSource::play() {
    if (!enabled_) return false;
    clearError();
    alSourcePlay(_sourceId);
    if (checkError()) return true;
    if (!alcGetCurrentContext()) base::NotificationCenter::defaultCenter()->postNotificationName(kAUN_BadAlContext, nullptr);
    return false;
}

bool AUSoundSource::stop() {
    clearError();
    alSourceStop(_sourceId);
    return checkError();
}

bool AUSoundSource::pause() {
    clearError();
    alSourcePause(_sourceId);
    return checkError();
}

bool AUSoundSource::rewind() {
    clearError();
    alSourceRewind(_sourceId);
    return checkError();
}

void AUSoundSource::setSoundId(int soundId) {
    if (auto engine = _engine.lock()) engine->_soundSourceAttachToBuffer(this, soundId);
}

float AUSoundSource::durationInSeconds() const {
    auto engine = _engine.lock();
    return engine ? engine->bufferDurationInSeconds(_soundId) : -1.0f;
}

void AUSoundSource::setMute(bool mute) {
    if (mute == mute_) return;
    if (mute) {
        _preMuteGain = gain();
        clearError();
        alSourcef(_sourceId, AL_GAIN, 0.0f);
        checkError();
        mute_ = true;
    } else {
        mute_ = false;
        setGain(_preMuteGain);
    }
}

void AUSoundSource::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) stop();
}
