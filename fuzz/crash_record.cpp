// Crash record files read back from disk (one JSON section a line), as a whole, as the binary images
// a symbolicator looks addresses up in, and as the threads' stack traces.
#include "crash/TRMFile.h"
#include "crash/TRMSymbolResolver.h"
#include "fuzz/FuzzSupport.h"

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
    return 0;
}
