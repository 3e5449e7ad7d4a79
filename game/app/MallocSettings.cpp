#include "game/app/MallocSettings.h"

#include <malloc.h>

void applyMallocSettings() {
    // Pictures decoded on whichever worker loads them are freed later from the main thread into that
    // worker's arena; with an arena per worker every loading left its peak behind in another one.
    mallopt(M_ARENA_MAX, 2);
    // A fixed threshold: by default malloc raises it to the size of each mapped block that is freed,
    // so after the first picture went back, every later one was carved out of an arena and left holes
    // there between the small blocks that outlive it (resident memory crept up round after round and
    // settled about 25 MB higher on the phone; see docs/design.md, "Start-up and screens").
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMallocMapThreshold));
}
