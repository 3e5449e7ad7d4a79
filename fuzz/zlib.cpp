// Compressed resources: zlib and gzip streams in memory (whole, and within a limit of exactly their
// length and one byte short of it), gzip files and GXZ files.
#include "engine/support/GXZipUtils.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    const int32_t inflated = inflateMemory(data, static_cast<uint32_t>(size), out);
    if (inflated < 0) fuzz::fail("a negative length");
    if (inflated > 0) {
        const std::vector<uint8_t> whole = out;
        const auto n = static_cast<uint32_t>(inflated);
        if (inflateMemoryWithHint(data, static_cast<uint32_t>(size), out, n, n) != inflated || out != whole)
            fuzz::fail("a stream refused by a limit of exactly its length");
        if (inflateMemoryWithHint(data, static_cast<uint32_t>(size), out, n - 1 ? n - 1 : 1, n - 1) != 0 || !out.empty())
            fuzz::fail("a stream longer than its limit accepted");
    }
    const fuzz::InputFile file(data, size);
    int32_t length = inflateGzipFile(file.path(), out);
    if (length >= 0 ? static_cast<size_t>(length) != out.size() : !out.empty()) fuzz::fail("a gzip file's length that is not the output's");
    length = inflateGxzFile(file.path(), out);
    if (length >= 0 && static_cast<size_t>(length) != out.size()) fuzz::fail("a length that is not the output's");
    return 0;
}
