#include "game/app/MallocSettings.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Pictures decoded on a worker and freed on the main thread, as the texture loader's are, while
// small blocks made in between stay alive: the arenas keep none of the pictures' space afterwards.
void loadPicturesAndMeasureTheArenas() {
    applyMallocSettings();
    const struct mallinfo2 before = mallinfo2();
    const size_t sides[] = {300, 512, 1024, 700, 2048, 400};
    std::vector<std::unique_ptr<char[]>> outliving;
    for (int load = 0; load < 24; ++load) {
        std::vector<uint8_t> pixels;
        const size_t side = sides[load % std::size(sides)];
        std::thread([&] {
            pixels.assign(side * side * 4, 0x5a);
            outliving.emplace_back(new char[64]);
        }).join();
        outliving.emplace_back(new char[200]);
        std::vector<uint8_t>().swap(pixels);
    }
    const struct mallinfo2 after = mallinfo2();
    // The child's own report does not reach the parent; its standard error does.
    std::fprintf(stderr, "arena %zu -> %zu, mapped %zu -> %zu\n", before.arena, after.arena, before.hblkhd, after.hblkhd);
    EXPECT_LT(after.arena, before.arena + kMallocMapThreshold * 4) << before.arena << " -> " << after.arena;
    EXPECT_EQ(after.hblkhd, before.hblkhd);
}

// Measured in a fresh copy of the test binary (the death test's child, run with this test alone): in this
// process, threads that earlier tests left running allocate and free meanwhile, and the arenas they made
// were there before the settings.
TEST(MallocSettings, PicturesFreedOnAnotherThreadLeaveTheArenasAsTheyWere) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for malloc";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            loadPicturesAndMeasureTheArenas();
            std::exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
