#include "base/fs/Directories.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"

namespace base {
namespace {

TEST(Directories, FoldersAreMadeUnderTheHomeOnFirstUse) {
    testing::TemporaryDirectory dir;
    const auto home = dir / "home";
    setHomeDirectory(home);
    EXPECT_FALSE(FileManager::fileExists(home));

    const std::pair<std::filesystem::path (*)(), std::filesystem::path> table[] = {
        {documentsDirectory, home / "Documents"},
        {libraryDirectory, home / "Library"},
        {cachesDirectory, home / "Library" / "Caches"},
        {applicationSupportDirectory, home / "Library" / "Application Support"},
        {preferencesDirectory, home / "Library" / "Preferences"},
        {temporaryDirectory, home / "tmp"},
        {homeDirectory, home},
    };
    for (const auto& [folder, expected] : table) {
        EXPECT_EQ(folder(), expected);
        EXPECT_TRUE(FileManager::isDirectory(expected)) << expected;
    }
    setHomeDirectory({});
}

TEST(Directories, HomeComesFromTheEnvironment) {
    testing::TemporaryDirectory dir;
    setHomeDirectory({});
    ASSERT_EQ(setenv("DARIR_HOME", (dir / "env").c_str(), 1), 0);
    EXPECT_EQ(homeDirectory(), dir / "env");
    unsetenv("DARIR_HOME");
    // Tests run with DARIR_TEST set and get a home of their own per process.
    if (std::getenv("DARIR_TEST")) {
        EXPECT_EQ(homeDirectory().filename(), "darir-test-" + std::to_string(getpid()));
    }
}

}  // namespace
}  // namespace base
