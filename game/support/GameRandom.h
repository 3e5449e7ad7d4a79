// The one source of the game's random choices: 32-bit values from a single generator, seeded from
// the system at first use or by a test. Any thread.
#pragma once

#include <cstdint>

// The next value, uniform over all 32-bit values.
uint32_t gameRandom();
// Restarts the sequence: the same seed gives the same values.
void seedGameRandom(uint32_t seed);
