// Test support: moves the process's home to a test's own folder (an empty path: back to the process's
// own test home).
#pragma once

#include <filesystem>

#include "base/fs/Directories.h"
#include "base/net/URLCache.h"

namespace base::testing {

inline void useTestHome(const std::filesystem::path& home) {
    base::setHomeDirectory(home);
    // The shared URL cache keeps the folder of the home it was made in: each home gets its own, made at
    // first use, and none writes into a home after it is removed.
    base::URLCache::setSharedURLCache(nullptr);
}

}  // namespace base::testing
