/*
 * Gives each loaded sound file path one engine id. A known path returns its id at once; a new one
 * takes a freed id, or else the next fresh one, and is recorded only if the engine loads it.
 */
#include "audio/engine/AUBufferManager.h"

#include "audio/engine/AUSoundEngine.h"

bool AUBufferManager::initWithEngine(AUSoundEngine* theSoundEngine) {
    soundEngine = theSoundEngine;
    loadedBuffers.reserve(64);
    nextBufferId = 0;
    return true;
}

int AUBufferManager::bufferForFile(const std::string& filePath, bool create) {
    if (const auto found = loadedBuffers.find(filePath); found != loadedBuffers.end()) return found->second;
    if (!create) return -1;
    auto engine = soundEngine.lock();
    if (!engine) return -1;

    int soundId;
    if (!freedBuffers.empty()) {
        soundId = freedBuffers.back();
        freedBuffers.pop_back();
    } else {
        soundId = nextBufferId++;
    }
    if (engine->loadBuffer(soundId, filePath)) {
        loadedBuffers.emplace(filePath, soundId);
        return soundId;
    }
    // The path stays unrecorded, so a later call tries the file again, and the next load takes
    // this id.
    freedBuffers.push_back(soundId);
    return -1;
}

void AUBufferManager::releaseBufferForFile(const std::string& filePath) {
    const auto found = loadedBuffers.find(filePath);
    if (found == loadedBuffers.end()) return;
    const int soundId = found->second;
    // With the engine gone there is nothing to unload, but the path and id are still released.
    if (auto engine = soundEngine.lock()) engine->unloadBuffer(soundId);
    loadedBuffers.erase(found);
    freedBuffers.push_back(soundId);
}
