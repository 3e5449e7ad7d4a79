// Maps sound file paths to sound ids of the engine and hands released ids out again, last released first.
// Main thread. Owned by the audio facade; the engine is held weakly.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "base/core/Ref.h"

class AUSoundEngine;

class AUBufferManager : public base::Object {
public:
    AUBufferManager() = default;
    bool initWithEngine(AUSoundEngine* theSoundEngine);

    // The sound id of the file, loading it first when create is true; -1 when
    // it is not loaded (create false) or cannot be loaded.
    int bufferForFile(const std::string& filePath, bool create);
    // Unloads the file's buffer and frees its id for the next load.
    void releaseBufferForFile(const std::string& filePath);

private:
    std::unordered_map<std::string, int> loadedBuffers;
    std::vector<int> freedBuffers;
    base::Weak<AUSoundEngine> soundEngine;
    int nextBufferId = 0;
};
