// Crash record files read back from disk (one JSON section a line).
#include "crash/TRMFile.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::InputFile file(data, size);
    const base::Value sections = TRMFileReadSections(file.path().c_str(), false);
    if (!sections.isNull() && !sections.isArray()) fuzz::fail("sections that are no array");
    return 0;
}
