// The OpenAL device and context, a growable table of buffers addressed by sound id, up to 32 sources and the groups that choose among them.
// Main thread; buffer loads may also come from a loader thread and are serialised on the buffer-load lock.
// Every OpenAL call into the engine's context is made under audio::SharedContextLock (after the buffer-load lock).
// Owned by the audio manager; lent sources hold it weakly.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/engine/AUAudioInterruptTarget.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class AUSoundSource;
class AUBufferLoadRequest;

// Returned by playSound() in place of an OpenAL source id.
// Not played: the engine is disabled or not functioning, the group is switched off, or the sound is not loaded.
inline constexpr ALuint AUSourceMuted = 0xFEEDBAB;
// Not played: no free source in the group, or OpenAL failed to start one.
inline constexpr ALuint AUSourceNone = 0xFEEDFAC;

// Posted (object null) when playing fails because no OpenAL context is current.
inline constexpr const char* kAUN_BadAlContext = "kAUN_BadAlContext";

class AUSoundEngine : public base::Object, public AUAudioInterruptTarget {
public:
    enum BufferState : int32_t { kBufferUnused = 0, kBufferLoaded = 1, kBufferFailed = 2 };

    struct _bufferInfo {
        ALuint bufferId = 0;
        int32_t bufferState = kBufferUnused;
        void* bufferData = nullptr;  // unused: OpenAL keeps its own copy
        int32_t format = 0;
        int32_t sizeInBytes = 0;
        int32_t frequencyInHertz = 0;
    };
    struct _sourceInfo {
        bool usable = false;
        ALuint sourceId = 0;
        ALuint attachedBufferId = 0;  // the buffer last attached, 0 for none
    };
    struct _sourceGroup {
        int32_t startIndex = 0;
        int32_t currentIndex = 0;
        int32_t totalSources = 0;
        bool enabled = false;  // set means switched off: the group plays nothing
        bool nonInterruptible = false;
        // (slot index << 1) | lock bit; a locked (lent) slot is never chosen.
        std::vector<int32_t> sourceStatuses;
    };

    static constexpr int kMaxSources = 32;
    static constexpr int kInitialBufferTotal = 64;
    // Sound ids run from 0 below this; a larger one is refused. The table grows up to the id asked
    // for, so without a bound one stray id would claim gigabytes (and overflow the count).
    static constexpr int kMaxSoundIds = 65536;

    // Stored for the next engine. OpenAL Soft offers no way to change the
    // mixer rate of the default device after the fact, so it has no effect.
    static void setMixerSampleRate(float rate);
    static float mixerSampleRate();

    // A new engine after init(); check functioning().
    [[nodiscard]] static base::Ref<AUSoundEngine> soundEngine();

    AUSoundEngine() = default;
    ~AUSoundEngine() override;

    // Opens the default device, makes a context current and creates the
    // buffers and sources. Always true: a failed start leaves the engine
    // usable but not functioning, its device closed.
    virtual bool init();
    // Deletes the sources and buffers and closes the device now, for an owner that ends while others
    // (a fade, a loader) still hold the engine: from then on it is not functioning and calls nothing
    // into OpenAL, whose current context is a newer engine's. Its lent sources do nothing either.
    void end();

    // Replaces every group (a source still lent stays out of reach until it is given back). Refused
    // (false, nothing changed) when a size is negative or the sizes add up to more than sourceTotal().
    bool defineSourceGroups(const int32_t* sizes, int total);
    bool defineSourceGroups(const std::vector<int32_t>& sizes);
    bool defineSourceGroups(std::initializer_list<int32_t> sizes) { return defineSourceGroups(std::vector<int32_t>(sizes)); }
    // An array of numbers; an element that is no number counts as 0.
    bool defineSourceGroups(const base::Value& sizes);

    [[nodiscard]] int sourceGroupTotal() const { return static_cast<int>(_sourceGroups.size()); }
    [[nodiscard]] int sourceTotal() const { return sourceTotal_; }
    [[nodiscard]] bool functioning() const { return functioning_; }
    // The last OpenAL error of the engine's calls on the calling thread: a load on a loader thread and a
    // play on the main thread each read their own.
    [[nodiscard]] int32_t lastErrorCode() const;
    [[nodiscard]] bool getGainWorks() const { return getGainWorks_; }
    [[nodiscard]] ALCcontext* openALContext() const { return context.get(); }
    [[nodiscard]] ALCdevice* openALDevice() const { return _device.get(); }
    // Buffer records in the table; it only grows.
    [[nodiscard]] int bufferTotalCount() const {
        std::lock_guard<std::mutex> lock(_mutexBufferLoad);
        return bufferTotal;
    }
    [[nodiscard]] float asynchLoadProgress() const { return asynchLoadProgress_.load(std::memory_order_relaxed); }
    void setAsynchLoadProgress(float progress) { asynchLoadProgress_.store(progress, std::memory_order_relaxed); }

    // Any thread. Resolves the path among the resources, decodes and loads it.
    bool loadBuffer(int soundId, const std::string& filePath);
    // Any thread. Null or empty data marks the buffer failed.
    bool loadBufferFromData(int soundId, const void* soundData, int32_t format, int32_t size, int32_t freq);
    bool unloadBuffer(int soundId);
    // Loads the requests on a queue of their own; see AUAsynchBufferLoader.
    void loadBuffersAsynchronously(std::vector<base::Ref<AUBufferLoadRequest>> loadRequests);

    [[nodiscard]] bool validateBufferId(int soundId) const;
    [[nodiscard]] float bufferDurationInSeconds(int soundId) const;  // seconds, -1 when invalid
    [[nodiscard]] int32_t bufferSizeInBytes(int soundId) const;
    [[nodiscard]] int32_t bufferFrequencyInHertz(int soundId) const;

    // An OpenAL source id or AUSourceMuted / AUSourceNone.
    ALuint playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    // A source of the group lent to the caller until it releases it; null when none is free. Bound in the engine's
    // own context, also while an interruption leaves none current.
    [[nodiscard]] base::Ref<AUSoundSource> soundSourceForSound(int soundId, int sourceGroupId);

    // In the engine's own context, also while an interruption leaves none current.
    void stopSound(ALuint sourceId);
    void stopSourceGroup(int sourceGroupId);
    void stopAllSounds();

    void setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible);
    // Storing true switches the group off (and stops it) until false is stored.
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    [[nodiscard]] bool sourceGroupEnabled(int sourceGroupId) const;

    // The listener gain of the engine's own context, also while an interruption leaves none current; while
    // muted, the gain to come back to. Without a context (ended, or never started) the gain is only kept.
    [[nodiscard]] float masterGain() const;
    void setMasterGain(float gain);
    [[nodiscard]] bool mute() const { return mute_; }
    void setMute(bool mute) override;
    [[nodiscard]] bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) override;

    // Stops or restarts all mixing on the engine's device, the music players' contexts on it
    // included; sources keep their state and go on from where they were. False when the device
    // cannot pause.
    bool setDevicePaused(bool paused);
    [[nodiscard]] bool devicePaused() const { return _devicePaused; }

    // For AUSoundSource only.
    void _lockSource(int sourceIndex, bool lock);
    bool _soundSourceAttachToBuffer(AUSoundSource* soundSource, int soundId);
    void _soundSourcePreRelease(AUSoundSource* soundSource);
    // Keeps the error of an OpenAL call made on the engine's behalf, for the calling thread.
    void _setLastErrorCode(int32_t code);

    // For tests: run inside a load's step, between its buffer-data call and the read of its error.
    using TestHook = void (*)();
    static void setBetweenBufferDataAndCheckHookForTesting(TestHook hook);

private:
    struct DeviceCloser {
        void operator()(ALCdevice* device) const;
    };
    struct ContextDestroyer {
        void operator()(ALCcontext* context) const;
    };

    bool initOpenAL();
    void createSources();
    void createBuffers(int first, int last);  // Needs _mutexBufferLoad.
    bool unloadBufferLocked(int soundId);     // Needs _mutexBufferLoad.
    bool validateBufferIdLocked(int soundId) const;
    int chooseSlot(int sourceGroupId);  // slot index or -1
    bool isSourcePlaying(ALuint sourceId) const;
    void stopToRebind(ALuint sourceId);  // stops a playing or paused source, so it takes another buffer
    void tearDown();

    std::vector<_bufferInfo> _buffers;  // Guarded by _mutexBufferLoad.
    std::array<_sourceInfo, kMaxSources> _sources{};  // attachedBufferId guarded by _mutexBufferLoad.
    std::array<bool, kMaxSources> _lentSlots{};       // lent out as an AUSoundSource, whatever the groups
    std::vector<_sourceGroup> _sourceGroups;
    std::unique_ptr<ALCdevice, DeviceCloser> _device;
    std::unique_ptr<ALCcontext, ContextDestroyer> context;
    float _preMuteGain = 1.0f;  // the gain to come back to while muted, and the gain kept without a context
    mutable std::mutex _mutexBufferLoad;
    std::mutex _asynchLoadLock;
    bool mute_ = false;
    bool enabled_ = true;
    // Names this engine among the calling thread's last errors; never reused, unlike an address.
    const uint64_t _errorKey = nextErrorKey();
    static uint64_t nextErrorKey();
    bool functioning_ = false;
    std::atomic<float> asynchLoadProgress_{0.0f};
    bool getGainWorks_ = false;
    bool _devicePaused = false;
    int sourceTotal_ = 0;
    int bufferTotal = 0;  // Guarded by _mutexBufferLoad.
};
