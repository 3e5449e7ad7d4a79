#include "audio/engine/AUSoundSource.h"

#include <AL/alc.h>

#include <optional>

#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/OwnContextScope.h"
#include "audio/engine/SharedContextLock.h"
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

// OpenAL keeps one error per context until someone reads it, whoever caused it (the engine, a fade,
// another source, a loader thread): each call clears it first and reads it after, as one step under
// the shared context's lock, so that the error kept is the call's own.
// A source whose engine has ended calls nothing: a newer engine's context gives the same names to
// sources of its own, which this one would otherwise stop, silence or loop.
template <typename Call>
bool AUSoundSource::checked(Call&& call, Reach reach) {
    const auto engine = liveEngine();  // held over the call, so the engine cannot end amid it
    if (!engine) {
        lastError_ = AL_INVALID_NAME;
        return false;
    }
    const audio::SharedContextLock lock;
    std::optional<audio::OwnContextScope> own;
    if (reach == Reach::own) own.emplace(engine->openALContext());
    alGetError();
    call();
    lastError_ = alGetError();
    return lastError_ == AL_NO_ERROR;
}

// Gone, or ended by its owner while something else (a fade) still holds it.
base::Ref<AUSoundEngine> AUSoundSource::liveEngine() const {
    auto engine = _engine.lock();
    return engine && engine->functioning() ? engine : nullptr;
}

void AUSoundSource::setPitch(float pitch) {
    checked([&] { alSourcef(_sourceId, AL_PITCH, pitch); }, Reach::own);
}

float AUSoundSource::pitch() {
    ALfloat value = 0.0f;
    checked([&] { alGetSourcef(_sourceId, AL_PITCH, &value); }, Reach::own);
    return value;
}

void AUSoundSource::setGain(float gain) {
    if (mute_) {
        _preMuteGain = gain;
        return;
    }
    checked([&] { alSourcef(_sourceId, AL_GAIN, gain); }, Reach::own);
}

float AUSoundSource::gain() {
    if (mute_) return _preMuteGain;
    ALfloat value = 0.0f;
    checked([&] { alGetSourcef(_sourceId, AL_GAIN, &value); }, Reach::own);
    return value;
}

void AUSoundSource::setPan(float pan) {
    checked([&] { alSource3f(_sourceId, AL_POSITION, pan, 0.0f, 0.0f); }, Reach::own);
}

float AUSoundSource::pan() {
    ALfloat x = 0.0f, y = 0.0f, z = 0.0f;
    checked([&] { alGetSource3f(_sourceId, AL_POSITION, &x, &y, &z); }, Reach::own);
    return x;
}

void AUSoundSource::setLooping(bool looping) {
    checked([&] { alSourcei(_sourceId, AL_LOOPING, looping ? AL_TRUE : AL_FALSE); }, Reach::own);
}

bool AUSoundSource::looping() {
    ALint value = 0;
    checked([&] { alGetSourcei(_sourceId, AL_LOOPING, &value); }, Reach::own);
    return value != 0;
}

bool AUSoundSource::isPlaying() {
    ALint state = 0;
    checked([&] { alGetSourcei(_sourceId, AL_SOURCE_STATE, &state); });
    return state == AL_PLAYING;
}

bool AUSoundSource::play() {
    if (!enabled_) return false;
    if (checked([&] { alSourcePlay(_sourceId); })) return true;
    // Only a living engine's context can be lost; an ended engine's source has nothing to bring back.
    if (liveEngine() && !alcGetCurrentContext()) {
        base::NotificationCenter::defaultCenter()->postNotificationName(kAUN_BadAlContext, nullptr);
    }
    return false;
}

bool AUSoundSource::stop() {
    return checked([&] { alSourceStop(_sourceId); }, Reach::own);
}

bool AUSoundSource::pause() {
    return checked([&] { alSourcePause(_sourceId); }, Reach::own);
}

bool AUSoundSource::rewind() {
    return checked([&] { alSourceRewind(_sourceId); }, Reach::own);
}

void AUSoundSource::setSoundId(int soundId) {
    if (auto engine = liveEngine()) engine->_soundSourceAttachToBuffer(this, soundId);
}

float AUSoundSource::durationInSeconds() const {
    auto engine = _engine.lock();
    return engine ? engine->bufferDurationInSeconds(_soundId) : -1.0f;
}

void AUSoundSource::setMute(bool mute) {
    if (mute == mute_) return;
    if (mute) {
        _preMuteGain = gain();
        checked([&] { alSourcef(_sourceId, AL_GAIN, 0.0f); }, Reach::own);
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
