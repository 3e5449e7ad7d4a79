#include "base/fs/Directories.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// The test homes in the temporary folder named after a process.
std::vector<std::filesystem::path> testHomesOf(pid_t pid) {
    std::vector<std::filesystem::path> found;
    const std::string prefix = "darir-test-" + std::to_string(pid) + "-";
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    return found;
}

// Starts one of the DirectoriesChild tests in a fresh copy of this binary.
pid_t startChild(const char* test) {
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DARIR_DIRECTORIES_CHILD", "1", 1);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
        const std::string filter = std::string("--gtest_filter=DirectoriesChild.") + test;
        execl("/proc/self/exe", "directories-child", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

bool inChild() { return std::getenv("DARIR_DIRECTORIES_CHILD") != nullptr; }

TEST(DirectoriesChild, MakesItsHomeAndStops) {
    if (!inChild()) GTEST_SKIP() << "runs only as a child";
    (void)homeDirectory();
    raise(SIGSTOP);  // killed there by the parent, as a test at its time-out
}

TEST(DirectoriesChild, MakesItsHomeAndExits) {
    if (!inChild()) GTEST_SKIP() << "runs only as a child";
    (void)homeDirectory();
}

// A test process that ends without exiting (killed at a time-out, a crash or death test child, _exit) never
// removes its home: the next test process to make its home or to exit does, and leaves a live one's alone.
TEST(Directories, HomesOfTestProcessesThatEndedWithoutExitingGo) {
    if (!std::getenv("DARIR_TEST") || std::getenv("DARIR_HOME")) GTEST_SKIP() << "runs with the tests' own homes";
    setHomeDirectory({});
    const std::filesystem::path ownHome = homeDirectory();

    const pid_t killed = startChild("MakesItsHomeAndStops");
    int status = 0;
    ASSERT_EQ(waitpid(killed, &status, WUNTRACED), killed);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_EQ(testHomesOf(killed).size(), 1u) << "a live process keeps its home";
    kill(killed, SIGKILL);
    waitpid(killed, &status, 0);
    const pid_t exited = startChild("MakesItsHomeAndExits");
    waitpid(exited, &status, 0);
    EXPECT_TRUE(testHomesOf(killed).empty());
    EXPECT_TRUE(testHomesOf(exited).empty());
    EXPECT_TRUE(FileManager::isDirectory(ownHome));

    GTEST_FLAG_SET(death_test_style, "fast");  // a forked child, with this process's home and exit handlers
    EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
    EXPECT_TRUE(FileManager::isDirectory(ownHome)) << "a forked child that exits leaves its parent's home";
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
