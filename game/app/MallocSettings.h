// How the game's process asks malloc to keep its memory. Called first thing in main, before any
// thread starts; process-wide.
#pragma once

#include <cstddef>

// Blocks of this size and above (decoded pictures, their texture layouts, the GL driver's copies of
// textures) are mapped on their own and go back to the system when freed.
inline constexpr size_t kMallocMapThreshold = size_t(256) << 10;

// Two arenas for all threads, and a fixed map threshold of kMallocMapThreshold.
void applyMallocSettings();
