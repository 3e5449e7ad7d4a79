// Where a cached picture came from.
#pragma once

enum WIImageCacheSource : long {
    WIImageCacheSourceNone = 0,  // not from the cache
    WIImageCacheSourceDisk = 1,
    WIImageCacheSourceMemory = 2,
};
