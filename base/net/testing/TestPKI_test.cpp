#include "base/net/testing/TestPKI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace base::testing {
namespace {

// The shared authority is never destroyed, yet its folder must not outlive the process. A handler
// registered before the authority exists runs after its clean-up and looks.
TEST(TestPKI, SharedFolderGoesWhenTheProcessEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static std::filesystem::path folder;
            std::atexit([] { std::_Exit(std::filesystem::exists(folder) ? 8 : 7); });
            folder = std::filesystem::path(TestPKI::shared().rootPEMPath()).parent_path();
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace base::testing
