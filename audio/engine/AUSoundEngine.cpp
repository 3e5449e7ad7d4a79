#include "audio/engine/AUSoundEngine.h"

#include <cmath>
#include <optional>
#include <unordered_map>

#include "base/core/NotificationCenter.h"
#include "audio/engine/AUSoundSource.h"
#include "audio/engine/AUUtilities.h"
#include "audio/engine/OwnContextScope.h"
#include "audio/engine/SharedContextLock.h"
#include "audio/files/AUAudioFile.h"
#include "host/sound/ALThreadContext.h"

namespace {

std::atomic<float> gMixerSampleRate{0.0f};
std::atomic<bool> gMixerSampleRateSet{false};
std::atomic<AUSoundEngine::TestHook> gBetweenBufferDataAndCheck{nullptr};

// The calling thread's last error, per engine it has called.
std::unordered_map<uint64_t, int32_t>& threadLastErrors() {
    thread_local std::unordered_map<uint64_t, int32_t> errors;
    return errors;
}

}  // namespace

void AUSoundEngine::DeviceCloser::operator()(ALCdevice* device) const { alcCloseDevice(device); }

void AUSoundEngine::ContextDestroyer::operator()(ALCcontext* context) const {
    const audio::SharedContextLock alLock;
    if (alcGetCurrentContext() == context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
}

void AUSoundEngine::setMixerSampleRate(float rate) {
    gMixerSampleRate.store(rate);
    gMixerSampleRateSet.store(true);
}

float AUSoundEngine::mixerSampleRate() { return gMixerSampleRate.load(); }

base::Ref<AUSoundEngine> AUSoundEngine::soundEngine() {
    auto engine = base::make<AUSoundEngine>();
    engine->init();
    return engine;
}

AUSoundEngine::~AUSoundEngine() {
    tearDown();
    threadLastErrors().erase(_errorKey);
}

uint64_t AUSoundEngine::nextErrorKey() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

int32_t AUSoundEngine::lastErrorCode() const {
    const auto& errors = threadLastErrors();
    const auto found = errors.find(_errorKey);
    return found == errors.end() ? AL_NO_ERROR : found->second;
}

void AUSoundEngine::_setLastErrorCode(int32_t code) {
    if (code == AL_NO_ERROR) {
        threadLastErrors().erase(_errorKey);  // only errors take room
    } else {
        threadLastErrors()[_errorKey] = code;
    }
}

bool AUSoundEngine::init() {
    asynchLoadProgress_ = 0.0f;
    {
        std::lock_guard<std::mutex> lock(_mutexBufferLoad);
        bufferTotal = kInitialBufferTotal;
        _buffers.assign(bufferTotal, _bufferInfo{});
    }
    if (!initOpenAL()) {
        functioning_ = false;
        return true;
    }
    const int32_t all = sourceTotal_;
    functioning_ = true;
    defineSourceGroups(&all, 1);
    _preMuteGain = masterGain();
    mute_ = false;
    enabled_ = true;

    // Some implementations ignore a gain read back; the gain test tells.
    getGainWorks_ = false;
    if (sourceTotal_ > 0) {
        const audio::SharedContextLock alLock;
        const ALuint probe = _sources[0].sourceId;
        alSourcef(probe, AL_GAIN, 0.0f);
        alSourcef(probe, AL_GAIN, 0.7f);
        ALfloat read = 0.0f;
        alGetSourcef(probe, AL_GAIN, &read);
        getGainWorks_ = std::fabs(read - 0.7f) < 1e-6f;
        alGetError();
    }
    return true;
}

bool AUSoundEngine::initOpenAL() {
    context.reset();
    if (!gMixerSampleRateSet.load()) gMixerSampleRate.store(44100.0f);

    _device.reset(alcOpenDevice(nullptr));
    if (!_device) return false;
    context.reset(alcCreateContext(_device.get(), nullptr));
    if (!context) {
        // A device without a context can do nothing: report the failure and let the device go.
        _setLastErrorCode(alcGetError(_device.get()));
        _device.reset();
        return false;
    }
    std::lock_guard<std::mutex> lock(_mutexBufferLoad);
    const audio::SharedContextLock alLock;
    alcMakeContextCurrent(context.get());
    createBuffers(0, bufferTotal - 1);
    createSources();
    alGetError();
    return true;
}

void AUSoundEngine::createSources() {
    const audio::SharedContextLock alLock;
    _sources.fill(_sourceInfo{});
    sourceTotal_ = 0;
    alGetError();
    while (sourceTotal_ < kMaxSources) {
        _sourceInfo& slot = _sources[sourceTotal_];
        alGenSources(1, &slot.sourceId);
        if (alGetError() != AL_NO_ERROR) {
            slot.sourceId = 0;
            break;
        }
        alSourcei(slot.sourceId, AL_BUFFER, 0);
        if (alGetError() != AL_NO_ERROR) {
            alDeleteSources(1, &slot.sourceId);
            slot.sourceId = 0;
            break;
        }
        slot.usable = true;
        ++sourceTotal_;
    }
    for (int i = sourceTotal_; i < kMaxSources; ++i) _sources[i].usable = false;
}

void AUSoundEngine::createBuffers(int first, int last) {
    const audio::SharedContextLock alLock;
    const audio::OwnContextScope own(context.get());  // also during an interruption, as a load is
    alGetError();
    for (int id = first; id <= last; ++id) {
        _bufferInfo& info = _buffers[id];
        info.bufferData = nullptr;
        alGenBuffers(1, &info.bufferId);
        info.bufferState = alGetError() == AL_NO_ERROR ? kBufferUnused : kBufferFailed;
    }
}

bool AUSoundEngine::defineSourceGroups(const int32_t* sizes, int total) {
    if (total < 0 || (total > 0 && !sizes)) return false;
    int64_t sum = 0;
    for (int i = 0; i < total; ++i) {
        if (sizes[i] < 0) return false;
        sum += sizes[i];
    }
    if (sum > sourceTotal_) return false;

    stopAllSounds();
    _sourceGroups.assign(total, _sourceGroup{});
    int32_t nextSlot = 0;
    for (int i = 0; i < total; ++i) {
        _sourceGroup& group = _sourceGroups[i];
        group.totalSources = sizes[i];
        group.sourceStatuses.resize(sizes[i]);
        // A source still lent out stays locked in its new group: its borrower holds it until it gives it back.
        for (int32_t& status : group.sourceStatuses) {
            status = (nextSlot << 1) | (_lentSlots[nextSlot] ? 1 : 0);
            ++nextSlot;
        }
    }
    return true;
}

bool AUSoundEngine::defineSourceGroups(const std::vector<int32_t>& sizes) {
    return defineSourceGroups(sizes.data(), static_cast<int>(sizes.size()));
}

bool AUSoundEngine::defineSourceGroups(const base::Value& sizes) {
    std::vector<int32_t> counts;
    for (const base::Value& size : sizes.asArray()) counts.push_back(size.isNumber() ? size.intValue() : 0);
    return defineSourceGroups(counts);
}

bool AUSoundEngine::loadBuffer(int soundId, const std::string& filePath) {
    const std::string path = AUUtilities::fullPathFromRelativePath(filePath);
    if (path.empty()) return false;
    const auto data = AUGetAudioData(path);
    if (!data) return loadBufferFromData(soundId, nullptr, 0, 0, 0);
    return loadBufferFromData(soundId, data->bytes.data(), data->format, data->sizeInBytes(), data->frequency);
}

bool AUSoundEngine::loadBufferFromData(int soundId, const void* soundData, int32_t format, int32_t size, int32_t freq) {
    std::lock_guard<std::mutex> lock(_mutexBufferLoad);
    if (soundId < 0 || soundId >= kMaxSoundIds || !functioning_) return false;
    if (soundId >= bufferTotal) {
        int increment = 16;
        while (bufferTotal + increment <= soundId) increment += 16;
        try {
            _buffers.resize(bufferTotal + increment);
        } catch (const std::bad_alloc&) {
            return false;
        }
        createBuffers(bufferTotal, bufferTotal + increment - 1);
        bufferTotal += increment;
    }
    _bufferInfo& info = _buffers[soundId];
    if (!soundData || size <= 0) {
        info.bufferState = kBufferFailed;
        return false;
    }
    if (info.bufferState != kBufferUnused && !unloadBufferLocked(soundId)) return false;

    ALenum error = AL_NO_ERROR;
    {
        // In the engine's own context: a sound loaded during an interruption (a phase starting meanwhile) failed,
        // and the phase played without it.
        const audio::SharedContextLock alLock;
        const audio::OwnContextScope own(context.get());
        alGetError();
        alBufferData(info.bufferId, format, soundData, size, freq);
        if (const TestHook hook = gBetweenBufferDataAndCheck.load()) hook();
        error = alGetError();
    }
    _setLastErrorCode(error);
    if (error != AL_NO_ERROR) {
        info.bufferState = kBufferFailed;
        return false;
    }
    info.format = format;
    info.sizeInBytes = size;
    info.frequencyInHertz = freq;
    info.bufferState = kBufferLoaded;
    return true;
}

bool AUSoundEngine::unloadBuffer(int soundId) {
    std::lock_guard<std::mutex> lock(_mutexBufferLoad);
    return unloadBufferLocked(soundId);
}

bool AUSoundEngine::unloadBufferLocked(int soundId) {
    if (soundId < 0 || soundId >= bufferTotal) return false;
    _bufferInfo& info = _buffers[soundId];
    const audio::SharedContextLock alLock;
    const audio::OwnContextScope own(context.get());  // also during an interruption, as a load is
    // An error left by a call that keeps none (a refused master gain) is not this unload's: taken for a failed
    // delete, it kept the deleted buffer's name, and every later load into the id failed deleting it again.
    alGetError();
    for (int i = 0; i < sourceTotal_; ++i) {
        _sourceInfo& slot = _sources[i];
        // 0 marks a source with nothing attached, never a buffer of ours.
        if (info.bufferId == 0 || slot.attachedBufferId != info.bufferId) continue;
        alSourceStop(slot.sourceId);
        _setLastErrorCode(alGetError());
        alSourcei(slot.sourceId, AL_BUFFER, 0);
        const ALenum error = alGetError();
        _setLastErrorCode(error);
        if (error == AL_NO_ERROR) slot.attachedBufferId = 0;
    }
    alDeleteBuffers(1, &info.bufferId);
    if (alGetError() != AL_NO_ERROR) {
        info.bufferState = kBufferFailed;
        return false;
    }
    info.bufferId = 0;
    alGenBuffers(1, &info.bufferId);
    if (alGetError() != AL_NO_ERROR) {
        info.bufferState = kBufferFailed;
        return false;
    }
    info.bufferState = kBufferUnused;
    return true;
}

bool AUSoundEngine::validateBufferIdLocked(int soundId) const {
    return soundId >= 0 && soundId < bufferTotal && _buffers[soundId].bufferState == kBufferLoaded;
}

bool AUSoundEngine::validateBufferId(int soundId) const {
    std::lock_guard<std::mutex> lock(_mutexBufferLoad);
    return validateBufferIdLocked(soundId);
}

float AUSoundEngine::bufferDurationInSeconds(int soundId) const {
    std::lock_guard<std::mutex> lock(_mutexBufferLoad);
    if (!validateBufferIdLocked(soundId)) return -1.0f;
    const _bufferInfo& info = _buffers[soundId];
    float factor = 0.0f;
    switch (info.format) {
    case AL_FORMAT_MONO8: factor = 1.0f; break;
    case AL_FORMAT_MONO16:
    case AL_FORMAT_STEREO8: factor = 0.5f; break;
    case AL_FORMAT_STEREO16: factor = 0.25f; break;
    default: return 0.0f;
    }
    return factor * static_cast<float>(info.sizeInBytes) / static_cast<float>(info.frequencyInHertz);
}

int32_t AUSoundEngine::bufferSizeInBytes(int soundId) const {
    std::lock_guard<std::mutex> lock(_mutexBufferLoad);
    return validateBufferIdLocked(soundId) ? _buffers[soundId].sizeInBytes : -1;
}

int32_t AUSoundEngine::bufferFrequencyInHertz(int soundId) const {
    std::lock_guard<std::mutex> lock(_mutexBufferLoad);
    return validateBufferIdLocked(soundId) ? _buffers[soundId].frequencyInHertz : -1;
}

// Read in the engine's own context, as a stop is: while an interruption leaves none current the state
// read nowhere, and a non-interruptible group took a source still playing for a quiet one.
bool AUSoundEngine::isSourcePlaying(ALuint sourceId) const {
    ALint state = 0;
    const audio::SharedContextLock alLock;
    const audio::OwnContextScope own(context.get());
    alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

// A paused source holds on to its buffer as a playing one does: OpenAL refuses it another until it is
// stopped. Left paused (by a borrower who gave it back, or rebinds it), the next sound's buffer was refused
// and the play resumed the old sound, which then could not be unloaded.
void AUSoundEngine::stopToRebind(ALuint sourceId) {
    ALint state = AL_INITIAL;
    const audio::SharedContextLock alLock;
    alGetSourcei(sourceId, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING || state == AL_PAUSED) alSourceStop(sourceId);
}

int AUSoundEngine::chooseSlot(int sourceGroupId) {
    if (sourceGroupId < 0 || sourceGroupId >= sourceGroupTotal()) return -1;
    _sourceGroup& group = _sourceGroups[sourceGroupId];
    if (group.totalSources <= 0) return -1;
    int taken = -1;
    group.currentIndex = group.startIndex;
    do {
        const int32_t status = group.sourceStatuses[group.currentIndex];
        if ((status & 1) == 0) {
            const int slot = status >> 1;
            // An interruptible group cuts off the oldest sound; the other kind waits for a quiet source.
            if (!group.nonInterruptible || !isSourcePlaying(_sources[slot].sourceId)) {
                taken = slot;
                group.startIndex = group.currentIndex + 1;
                break;
            }
        }
        if (++group.currentIndex >= group.totalSources) group.currentIndex = 0;
    } while (group.currentIndex != group.startIndex);
    if (group.startIndex >= group.totalSources) group.startIndex = 0;
    return taken;
}

ALuint AUSoundEngine::playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop) {
    {
        // The buffer stays locked until it is attached and recorded: a load on another thread
        // must neither replace it in between nor miss the source it has to take it from.
        std::lock_guard<std::mutex> lock(_mutexBufferLoad);
        if (!enabled_ || !functioning_ || !validateBufferIdLocked(soundId)) return AUSourceMuted;
        const ALuint buffer = _buffers[soundId].bufferId;
        if (sourceGroupId < 0 || sourceGroupId >= sourceGroupTotal()) return AUSourceNone;
        if (_sourceGroups[sourceGroupId].enabled) return AUSourceMuted;

        const int slot = chooseSlot(sourceGroupId);
        if (slot < 0) return AUSourceNone;
        const ALuint source = _sources[slot].sourceId;

        const audio::SharedContextLock alLock;
        alGetError();
        stopToRebind(source);
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        alSourcef(source, AL_PITCH, pitch);
        alSourcei(source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alSourcef(source, AL_GAIN, gain);
        alSource3f(source, AL_POSITION, pan, 0.0f, 0.0f);
        alGetError();
        alSourcePlay(source);
        const ALenum error = alGetError();
        _setLastErrorCode(error);
        if (error == AL_NO_ERROR) {
            _sources[slot].attachedBufferId = buffer;
            return source;
        }
    }
    if (!alcGetCurrentContext()) base::NotificationCenter::defaultCenter()->postNotificationName(kAUN_BadAlContext, nullptr);
    return AUSourceNone;
}

base::Ref<AUSoundSource> AUSoundEngine::soundSourceForSound(int soundId, int sourceGroupId) {
    if (!functioning_) return nullptr;
    const int slot = chooseSlot(sourceGroupId);
    if (slot < 0) return nullptr;
    auto source = base::make<AUSoundSource>();
    source->init(_sources[slot].sourceId, slot, this);
    _lockSource(slot, true);
    if (!_soundSourceAttachToBuffer(source.get(), soundId)) return nullptr;  // releasing unlocks the slot
    source->setPitch(1.0f);
    source->setPan(0.0f);
    source->setGain(1.0f);
    source->setLooping(false);
    return source;
}

void AUSoundEngine::_lockSource(int sourceIndex, bool lock) {
    if (sourceIndex < 0 || sourceIndex >= kMaxSources) return;
    _lentSlots[sourceIndex] = lock;
    for (_sourceGroup& group : _sourceGroups) {
        for (int32_t& status : group.sourceStatuses) {
            if ((status >> 1) != sourceIndex) continue;
            status = lock ? (status | 1) : (status & ~1);
            return;
        }
    }
}

bool AUSoundEngine::_soundSourceAttachToBuffer(AUSoundSource* soundSource, int soundId) {
    // Locked as in playSound, until the attached buffer is recorded.
    std::lock_guard<std::mutex> lock(_mutexBufferLoad);
    if (!validateBufferIdLocked(soundId)) return false;
    const ALuint buffer = _buffers[soundId].bufferId;
    const ALuint source = soundSource->sourceId();
    const audio::SharedContextLock alLock;
    // In the engine's own context, as a stop or a load is: a sound lent or rebound during an interruption was bound
    // nowhere, so the lend gave nothing and a rebound source played its old sound after it.
    const audio::OwnContextScope own(context.get());
    stopToRebind(source);
    alGetError();
    alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
    const ALenum error = alGetError();
    _setLastErrorCode(error);
    if (error != AL_NO_ERROR) return false;
    _sources[soundSource->sourceIndex()].attachedBufferId = buffer;
    soundSource->_setSoundIdValue(soundId);
    return true;
}

void AUSoundEngine::setBetweenBufferDataAndCheckHookForTesting(TestHook hook) { gBetweenBufferDataAndCheck.store(hook); }

void AUSoundEngine::_soundSourcePreRelease(AUSoundSource* soundSource) { _lockSource(soundSource->sourceIndex(), false); }

// Stops read and clear the OpenAL error but keep none: a sentinel id handed back to stopSound()
// stops nothing, and the last error stays that of the last load or play.
// They reach the engine's own context also while an interruption leaves none current: a looping sound
// stopped meanwhile (or on an engine or group switched off) played on for good after it.
void AUSoundEngine::stopSound(ALuint sourceId) {
    if (!functioning_) return;
    const audio::SharedContextLock alLock;
    const audio::OwnContextScope own(context.get());
    alSourceStop(sourceId);
    alGetError();
}

void AUSoundEngine::stopSourceGroup(int sourceGroupId) {
    if (!functioning_ || sourceGroupId < 0 || sourceGroupId >= sourceGroupTotal()) return;
    const audio::SharedContextLock alLock;
    const audio::OwnContextScope own(context.get());
    for (const int32_t status : _sourceGroups[sourceGroupId].sourceStatuses) alSourceStop(_sources[status >> 1].sourceId);
    alGetError();
}

void AUSoundEngine::stopAllSounds() {
    if (!context) return;  // ended, or never started: no source of its own
    const audio::SharedContextLock alLock;
    const audio::OwnContextScope own(context.get());
    for (int i = 0; i < sourceTotal_; ++i) alSourceStop(_sources[i].sourceId);
    alGetError();
}

void AUSoundEngine::setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible) {
    if (sourceGroupId < 0 || sourceGroupId >= sourceGroupTotal()) return;
    _sourceGroups[sourceGroupId].nonInterruptible = isNonInterruptible;
}

void AUSoundEngine::setSourceGroupEnabled(int sourceGroupId, bool enabled) {
    if (sourceGroupId < 0 || sourceGroupId >= sourceGroupTotal()) return;
    _sourceGroups[sourceGroupId].enabled = enabled;
    if (enabled) stopSourceGroup(sourceGroupId);
}

bool AUSoundEngine::sourceGroupEnabled(int sourceGroupId) const {
    if (sourceGroupId < 0 || sourceGroupId >= sourceGroupTotal()) return false;
    return _sourceGroups[sourceGroupId].enabled;
}

// The listener is the current context's, which belongs to this engine only while it has a context of
// its own: an ended engine's would be a newer engine's listener.
float AUSoundEngine::masterGain() const {
    if (mute_ || !context) return _preMuteGain;
    ALfloat gain = 0.0f;
    const audio::SharedContextLock alLock;
    const audio::OwnContextScope own(context.get());
    alGetListenerf(AL_GAIN, &gain);
    return gain;
}

void AUSoundEngine::setMasterGain(float gain) {
    if (mute_ || !context) {
        _preMuteGain = gain;
    } else {
        const audio::SharedContextLock alLock;
        const audio::OwnContextScope own(context.get());
        alListenerf(AL_GAIN, gain);
    }
}

void AUSoundEngine::setMute(bool mute) {
    if (mute == mute_) return;
    if (!context) {
        mute_ = mute;
        return;
    }
    const audio::SharedContextLock alLock;
    const audio::OwnContextScope own(context.get());
    if (mute) {
        ALfloat gain = 0.0f;
        alGetListenerf(AL_GAIN, &gain);
        _preMuteGain = gain;
        mute_ = true;
        alListenerf(AL_GAIN, 0.0f);
    } else {
        mute_ = false;
        alListenerf(AL_GAIN, _preMuteGain);
    }
}

void AUSoundEngine::setEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    if (!enabled) stopAllSounds();
}

bool AUSoundEngine::setDevicePaused(bool paused) {
    if (!_device || !alcIsExtensionPresent(_device.get(), "ALC_SOFT_pause_device")) return false;
    using DeviceFn = void(ALC_APIENTRY*)(ALCdevice*);
    const auto fn = reinterpret_cast<DeviceFn>(
        alcGetProcAddress(_device.get(), paused ? "alcDevicePauseSOFT" : "alcDeviceResumeSOFT"));
    if (!fn) return false;
    fn(_device.get());
    _devicePaused = paused;
    return true;
}

void AUSoundEngine::end() { tearDown(); }

void AUSoundEngine::tearDown() {
    if (!_device) return;
    // Sources and buffers can only be deleted through our own context. It is made current for this
    // thread alone where OpenAL allows, else for the process and the one before put back after:
    // an engine ending late (its last holder a loader or a fade) leaves a newer engine's context current.
    // Both locks are held throughout (the buffer-load lock first), so no other call lands in this
    // context while it is current for the process.
    const std::lock_guard<std::mutex> bufferLock(_mutexBufferLoad);
    const audio::SharedContextLock alLock;
    ALCcontext* const previous = alcGetCurrentContext();
    std::optional<host::ALContextScope> ownThread;
    if (context && host::alThreadContextsAvailable()) {
        ownThread.emplace(context.get());
    } else if (context) {
        alcMakeContextCurrent(context.get());
    }
    stopAllSounds();
    if (context && !mute_) alGetListenerf(AL_GAIN, &_preMuteGain);  // what masterGain() answers from now on
    _sourceGroups.clear();
    for (int i = 0; i < sourceTotal_; ++i) {
        alSourcei(_sources[i].sourceId, AL_BUFFER, 0);
        alDeleteSources(1, &_sources[i].sourceId);
    }
    for (_bufferInfo& info : _buffers) {
        if (info.bufferId) alDeleteBuffers(1, &info.bufferId);
    }
    _buffers.clear();
    bufferTotal = 0;
    ownThread.reset();
    if (context && alcGetCurrentContext() == context.get()) {
        alcMakeContextCurrent(previous == context.get() ? nullptr : previous);
    }
    context.reset();
    _device.reset();
    _sources.fill(_sourceInfo{});
    _lentSlots.fill(false);
    sourceTotal_ = 0;
    functioning_ = false;
}
