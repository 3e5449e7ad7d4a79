/*
 * Puts one lazily built Mersenne Twister behind a mutex for both drawing and reseeding;
 * generator() may be called only with gMutex held.
 */
#include "game/support/GameRandom.h"

#include <mutex>
#include <random>

namespace {

std::mutex gMutex;

std::mt19937& generator() {
    static std::mt19937 engine{std::random_device{}()};  // Guarded by gMutex
    return engine;
}

}  // namespace

uint32_t gameRandom() {
    std::lock_guard lock(gMutex);
    return static_cast<uint32_t>(generator()());
}

void seedGameRandom(uint32_t seed) {
    std::lock_guard lock(gMutex);
    generator().seed(seed);
}
