// Crash record files read back from disk (one JSON section a line), as a whole, as the binary images
// a symbolicator looks addresses up in, as the threads' stack traces, and as either file of custom keys: the
// keys set since the last compaction, folded into the compacted file, or the compacted file an earlier launch
// left (whose text must read back as written either way).
#include <unistd.h>

#include <string>

#include "crash/TRMFile.h"
#include "crash/TRMSymbolResolver.h"
#include "crash/TRMUserLogging.h"
#include "fuzz/FuzzSupport.h"

namespace {

// The input is the incremental file, or (asCompacted) the compacted file with no incremental one beside it.
void compactKeys(const uint8_t* data, size_t size, bool asCompacted) {
    const fuzz::InputFile input(data, size);
    const std::string other = (fuzz::scratchFolder() / "other.trmrecord").string();
    unlink(other.c_str());
    const std::string& incremental = asCompacted ? other : input.path();
    const std::string& compacted = asCompacted ? input.path() : other;
    const TRMUserLoggingKVStorage storage{incremental.c_str(), compacted.c_str(), 1, 64};
    TRMUserLoggingCompactKVEntries(&storage);
    const base::Value once = TRMFileReadSections(compacted.c_str(), false);
    // Folded again with no new keys, the compacted file holds the same keys.
    TRMUserLoggingCompactKVEntries(&storage);
    if (TRMFileReadSections(compacted.c_str(), false) != once) fuzz::fail("compacted keys that do not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile file(data, size);
    const base::Value sections = TRMFileReadSections(file.path().c_str(), false);
    if (!sections.isNull() && !sections.isArray()) fuzz::fail("sections that are no array");
    TRMSymbolResolver resolver;
    if (resolver.loadBinaryImagesFromFile(file.path())) {
        for (const uint64_t pc : {uint64_t(0), uint64_t(0x1000), uint64_t(size) << 12, ~uint64_t(0)}) {
            if (const base::Value* image = resolver.loadedBinaryImageForPC(pc); image && !image->isDictionary())
                fuzz::fail("a binary image that is no dictionary");
        }
    }
    if (const auto threads = TRMThreadArrayFromFile(file.path())) (void)threads->size();
    compactKeys(data, size, false);
    compactKeys(data, size, true);
    return 0;
}
