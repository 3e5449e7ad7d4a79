#include "audio/engine/SharedContextLock.h"

namespace audio {

SharedContextLock::SharedContextLock() {
    if (mutex().try_lock()) return;
    if (const ContendedHook hook = contendedHook().load()) hook();
    mutex().lock();
}

// Never destroyed: an engine may end on a worker thread while the process exits.
std::recursive_mutex& SharedContextLock::mutex() {
    static auto* const instance = new std::recursive_mutex;
    return *instance;
}

std::atomic<SharedContextLock::ContendedHook>& SharedContextLock::contendedHook() {
    static std::atomic<ContendedHook> hook{nullptr};
    return hook;
}

}  // namespace audio
