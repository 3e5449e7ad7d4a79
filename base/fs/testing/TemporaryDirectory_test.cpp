#include "base/fs/testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace base::testing {
namespace {

namespace fs = std::filesystem;

// Work a test left running writes into the directory after it went; the process then exits normally.
[[noreturn]] void writeAfterItWentAndExit(const fs::path& note) {
    fs::path made;
    {
        TemporaryDirectory dir;
        made = dir.path();
    }
    fs::create_directories(made / "Library" / "Caches");
    std::ofstream(note) << made.string();
    std::exit(0);
}

TEST(TemporaryDirectory, WhatIsWrittenAfterItWentIsRemovedWhenTheProcessExits) {
    GTEST_FLAG_SET(death_test_style, "fast");  // a forked child: it has the parent's directory in its list too
    TemporaryDirectory parent;
    ASSERT_FALSE(parent.path().empty());
    const fs::path note = parent / "made";
    EXPECT_EXIT(writeAfterItWentAndExit(note), ::testing::ExitedWithCode(0), "");
    std::ifstream in(note);
    std::string made;
    std::getline(in, made);
    ASSERT_FALSE(made.empty());
    EXPECT_FALSE(fs::exists(made)) << made;
    EXPECT_TRUE(fs::exists(parent.path())) << "the child's exit left the parent's directory alone";
}

}  // namespace
}  // namespace base::testing
