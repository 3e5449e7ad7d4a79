/*
 * Moves slow audio work off the caller's thread, each job being one operation on its own queue:
 * creating the shared manager, or loading a list of files into engine buffers. A load goes through
 * its requests in order, raises the engine's progress from 0 to 1 and then posts
 * kAUN_AsynchLoadComplete.
 */
#include "audio/async/AUAsynchBufferLoader.h"

#include <mutex>

#include "audio/engine/AUSoundEngine.h"
#include "audio/manager/AUAudioManager.h"
#include "base/core/NotificationCenter.h"
#include "base/thread/OperationQueue.h"

namespace {

// A queue of its own for one operation; it lives until the operation is done.
void runOnNewQueue(base::Operation* operation) {
    auto queue = base::make<base::OperationQueue>();
    // The empty block exists for its capture, which keeps the queue alive after this function
    // returns. It is set before the operation is added, since that may finish at once.
    operation->setCompletionBlock([queue] {});
    queue->addOperation(operation);
}

}  // namespace

base::Ref<AUBufferLoadRequest> AUBufferLoadRequest::request(int soundId, std::string filePath) {
    auto request = base::make<AUBufferLoadRequest>();
    request->init(soundId, std::move(filePath));
    return request;
}

bool AUBufferLoadRequest::init(int soundId, std::string filePath) {
    soundId_ = soundId;
    filePath_ = std::move(filePath);
    return true;
}

void AUAsynchInitialiser::main() { AUAudioManager::sharedManager(); }

bool AUAsynchBufferLoader::init(std::vector<base::Ref<AUBufferLoadRequest>> loadRequests, AUSoundEngine* theSoundEngine) {
    _loadRequests = std::move(loadRequests);
    _soundEngine = theSoundEngine;
    return true;
}

void AUAsynchBufferLoader::main() {
    _soundEngine->setAsynchLoadProgress(0.0f);
    const size_t n = _loadRequests.size();
    for (const auto& request : _loadRequests) {
        _soundEngine->loadBuffer(request->soundId(), request->filePath());
        // Four requests add 0.25 each. An empty list skips the loop, so there is no division by
        // zero.
        _soundEngine->setAsynchLoadProgress(_soundEngine->asynchLoadProgress() + 1.0f / static_cast<float>(n));
    }
    // Set outright, since rounded steps may not add up to exactly 1 and an empty list adds none.
    _soundEngine->setAsynchLoadProgress(1.0f);
    // Posted from the operation's thread, after progress has reached 1.
    base::NotificationCenter::defaultCenter()->postNotificationName(kAUN_AsynchLoadComplete, nullptr);
}

void AUSoundEngine::loadBuffersAsynchronously(std::vector<base::Ref<AUBufferLoadRequest>> loadRequests) {
    std::lock_guard<std::mutex> lock(_asynchLoadLock);
    // Reset before queuing too, so a caller polling at once does not see the last load's 1.
    setAsynchLoadProgress(0.0f);
    auto loader = base::make<AUAsynchBufferLoader>();
    loader->init(std::move(loadRequests), this);
    runOnNewQueue(loader.get());
}

void AUAudioManager::initAsynchronously(int mode) {
    if (!AUAudioManager::beginAsynchronousCreation(mode)) return;
    runOnNewQueue(base::make<AUAsynchInitialiser>().get());
}
