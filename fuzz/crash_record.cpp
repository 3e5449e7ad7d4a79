// Crash record files read back from disk (one JSON section a line), as a whole, as the binary images
// a symbolicator looks addresses up in, as the threads' stack traces, and as a file of custom keys set
// since the last compaction, folded into the compacted file (whose text must read back as written).
#include <unistd.h>

#include <string>

#include "crash/TRMFile.h"
#include "crash/TRMSymbolResolver.h"
#include "crash/TRMUserLogging.h"
#include "fuzz/FuzzSupport.h"

namespace {

void compactKeys(const uint8_t* data, size_t size) {
    const fuzz::InputFile incremental(data, size);
    const std::string compacted = (fuzz::scratchFolder() / "compacted.trmrecord").string();
    unlink(compacted.c_str());
    const TRMUserLoggingKVStorage storage{incremental.path().c_str(), compacted.c_str(), 1, 64};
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
    compactKeys(data, size);
    return 0;
}
