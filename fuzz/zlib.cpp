// Compressed resources: zlib and gzip streams in memory, and GXZ files.
#include "engine/support/GXZipUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    if (inflateMemory(data, static_cast<uint32_t>(size), out) < 0) fuzz::fail("a negative length");
    const fuzz::InputFile file(data, size);
    const int32_t length = inflateGxzFile(file.path(), out);
    if (length >= 0 && static_cast<size_t>(length) != out.size()) fuzz::fail("a length that is not the output's");
    return 0;
}
