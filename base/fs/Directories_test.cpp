#include "base/fs/Directories.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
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
        const std::string name = homeDirectory().filename().string();
        EXPECT_TRUE(name.starts_with("darir-test-" + std::to_string(getpid()) + "-")) << name;
    }
}

mode_t modeOf(const std::filesystem::path& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// The home holds tokens, identifiers and crash reports: nobody but its owner may enter it.
TEST(Directories, HomeIsPrivateToItsOwner) {
    testing::TemporaryDirectory dir;
    const mode_t oldMask = ::umask(0);  // the loosest umask shows the mode is chosen, not inherited
    struct Case {
        const char* what;
        const char* variable;             // the environment names the home, else setHomeDirectory
        std::filesystem::path home;
        mode_t existing;                  // 0: absent before
        mode_t expected;
    } cases[] = {
        {"a new chosen home", nullptr, dir / "new" / "home", 0, 0700},
        {"an existing chosen home keeps its mode", nullptr, dir / "chosen", 0755, 0755},
        {"a new default home", "XDG_DATA_HOME", dir / "xdg" / "darir", 0, 0700},
        {"an open default home from an older launch", "XDG_DATA_HOME", dir / "old" / "darir", 0755, 0700},
    };
    const std::string test = std::getenv("DARIR_TEST") ? std::getenv("DARIR_TEST") : "";
    for (const Case& c : cases) {
        if (c.existing) {
            std::filesystem::create_directories(c.home);
            std::filesystem::permissions(c.home, std::filesystem::perms(c.existing));
        }
        if (c.variable) {
            unsetenv("DARIR_TEST");
            setenv(c.variable, c.home.parent_path().c_str(), 1);
        } else {
            setHomeDirectory(c.home);
        }
        const auto documents = documentsDirectory();
        if (c.variable) {
            unsetenv(c.variable);
            if (!test.empty()) setenv("DARIR_TEST", test.c_str(), 1);
        }
        setHomeDirectory({});
        EXPECT_EQ(documents, c.home / "Documents") << c.what;
        EXPECT_EQ(modeOf(c.home), c.expected) << c.what;
    }
    ::umask(oldMask);
}

}  // namespace
}  // namespace base
