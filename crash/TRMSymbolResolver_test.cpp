/*
 * Checks how recorded crash addresses are turned into names and images. The file-based tests write
 * JSON-line records into a temporary directory, load the image list into a resolver, and then
 * query that resolver or pass it to TRMSymbolicateFile. The images have to be loaded first, since
 * lookups by address go by the recorded ranges.
 */
#include "crash/TRMSymbolResolver.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fs/testing/TemporaryDirectory.h"

namespace {

TEST(TRMSymbolResolver, DemanglesCppAndBlockNamesOnly) {
    // An empty result means the input was not demangled. The block case has one more leading
    // underscore than a plain C++ name: the expected text drops it but keeps the _block_invoke_2
    // suffix unchanged.
    const struct {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"_ZN6Tremor5crashEv", "Tremor::crash()"},
        {"__ZN6Tremor5startEv_block_invoke_2", "Tremor::start()_block_invoke_2"},
        {"__Z_block_invoke", std::nullopt},  // too short to hold a name before the suffix
        {"_TFC5Party4cakefT_T_", std::nullopt},
        {"trm_plain", std::nullopt},
        {"_Znot a name", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TRMSymbolResolver::demangleSymbol(c.in), c.out) << c.in;
    EXPECT_EQ(TRMSymbolResolver::demangleSymbol(nullptr), std::nullopt);
}

TEST(TRMSymbolResolver, FramesOfImagesNotLoadedNowKeepTheirAddressOnly) {
    base::testing::TemporaryDirectory dir;
    // The first image covers 4096000 up to 4104191, so 4096100 falls inside it and 99 outside. The
    // second record has a null size, which must not make the whole load fail.
    std::ofstream(dir / "binary_images.trmrecord")
        << R"({"load":{"base":4096000,"size":8192,"uuid":"00112233445566778899aabbccddeeff","path":"/gone/libold.so"}})"
        << "\n" << R"({"load":{"base":1,"size":null}})" << "\n";
    std::ofstream(dir / "signal.trmrecord") << R"({"signal":{"number":11}})" << "\n"
                                            << R"({"threads":[{"stacktrace":[4096100,99]},{"stacktrace":[]}]})" << "\n";
    TRMSymbolResolver resolver;
    ASSERT_TRUE(resolver.loadBinaryImagesFromFile(dir / "binary_images.trmrecord"));
    EXPECT_NE(resolver.loadedBinaryImageForPC(4096100), nullptr);
    EXPECT_EQ(resolver.loadedBinaryImageForPC(99), nullptr);
    ASSERT_TRUE(TRMSymbolicateFile(dir / "signal.trmrecord", resolver));
    std::ifstream in(dir / "signal.trmrecord.symbolicated");
    std::string line;
    std::getline(in, line);
    // Both frames end as offset 0 with no symbol, though 4096100 lies in a recorded image. The
    // empty stack stays as an empty array, so later threads would keep their positions.
    EXPECT_EQ(line, R"({"threads":[[{"offset":0},{"offset":0}],[]]})");

    std::ofstream(dir / "exception.trmrecord") << R"({"exception":{"type":"c++"}})" << "\n";
    EXPECT_FALSE(TRMSymbolicateFile(dir / "exception.trmrecord", resolver)) << "no threads, no output";
    EXPECT_FALSE(std::filesystem::exists(dir / "exception.trmrecord.symbolicated"));
    EXPECT_FALSE(resolver.loadBinaryImagesFromFile(dir / "missing.trmrecord"));
}

// The last image may end at the very top of the address space, where its start plus its size comes back to 0.
TEST(TRMSymbolResolver, AnImageEndingAtTheTopOfTheAddressSpaceHoldsItsLastAddresses) {
    base::testing::TemporaryDirectory dir;
    std::ofstream(dir / "binary_images.trmrecord")
        << R"({"load":{"base":4096,"size":4096}})" << "\n"
        << R"({"load":{"base":18446744073709486080,"size":65536}})" << "\n";
    TRMSymbolResolver resolver;
    ASSERT_TRUE(resolver.loadBinaryImagesFromFile(dir / "binary_images.trmrecord"));
    const uint64_t top = 18446744073709486080u;
    const struct {
        uint64_t pc;
        // Zero can mean none because neither image starts there.
        uint64_t base;  // of the image found, 0 for none
    } cases[] = {
        {UINT64_MAX, top},
        {top, top},
        {top - 1, 0},
        {8191, 4096},
        {8192, 0},
    };
    // The cases probe both sides of each edge: 8191 is the first image's last address, 8192 is
    // already past it, and top - 1 falls in the gap between the images.
    for (const auto& c : cases) {
        const base::Value* image = resolver.loadedBinaryImageForPC(c.pc);
        EXPECT_EQ(image ? (*image)["base"].unsignedIntegerValue() : 0, c.base) << c.pc;
    }
}

}  // namespace
