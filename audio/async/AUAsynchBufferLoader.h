// Background work of the audio engine: creating the shared audio manager, and loading a list of sounds into engine buffers with progress.
// The operations run on operation-queue threads; "kAUN_AsynchLoadComplete" reaches observers on the loader's thread.
// Each operation is owned by the queue made for it; a loader retains its requests and its engine.
#pragma once

#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "base/thread/Operation.h"

class AUSoundEngine;

// Posted (object null) on the loader's thread when every request has been tried.
inline constexpr const char* kAUN_AsynchLoadComplete = "kAUN_AsynchLoadComplete";

class AUBufferLoadRequest : public base::Object {
public:
    [[nodiscard]] static base::Ref<AUBufferLoadRequest> request(int soundId, std::string filePath);
    bool init(int soundId, std::string filePath);
    [[nodiscard]] int soundId() const { return soundId_; }
    [[nodiscard]] const std::string& filePath() const { return filePath_; }

private:
    int soundId_ = -1;
    std::string filePath_;
};

// Calls AUAudioManager::sharedManager() on its thread.
class AUAsynchInitialiser : public base::Operation {
public:
    void main() override;
};

// Loads each request in order, raising the engine's progress by 1/n after each;
// a failed load only leaves its buffer marked failed.
class AUAsynchBufferLoader : public base::Operation {
public:
    bool init(std::vector<base::Ref<AUBufferLoadRequest>> loadRequests, AUSoundEngine* theSoundEngine);
    void main() override;

private:
    std::vector<base::Ref<AUBufferLoadRequest>> _loadRequests;
    base::Ref<AUSoundEngine> _soundEngine;
};
