// For the targets that read what the analytics instance reads with the A/B library's hooks: the
// library installed as the game installs it, once per process, and an archive kept in an analytics
// file and read back.
#pragma once

#include "abtest/TLABTesting.h"
#include "analytics/TallyArchive.h"

namespace fuzz {

inline void installABTestingOnce() {
    static const bool installed = [] {
        TLABTesting::install();
        return true;
    }();
    (void)installed;
}

// The archive as a file of the analytics instance gives it back; null when no file could hold it.
inline base::Value keptAndRead(const base::Value& archive) {
    const base::Data bytes = TallyArchive::dataWithRootObject(archive);
    if (bytes.empty()) return {};
    return TallyArchive::rootObjectWithData(bytes).value_or(base::Value());
}

}  // namespace fuzz
