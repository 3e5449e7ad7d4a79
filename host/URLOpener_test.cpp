/*
 * Checks which addresses may leave the application, what is logged when one may not, and how the
 * desktop's opener is started. The address cases collect what open hands over instead of starting
 * anything, while DesktopProgramTest puts a small shell script in the opener's place and reads
 * back what it wrote. The launcher and program hooks are shared by the whole process, so each test
 * has to leave them unset for the next.
 */
#include "host/URLOpener.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "base/thread/testing/TurnUntil.h"
#include "host/testing/OpenedURLs.h"

namespace host {
namespace {

TEST(URLOpener, HandsOverOnlyAbsoluteWebAddressesWithAHost) {
    struct Case {
        const char* address;
        bool opened;
    };
    // The last two cases have a good scheme and host, so only a failed parse in URL::fromString
    // can refuse them.
    const Case cases[] = {
        {"https://shop.example/cake", true},
        {"HTTP://Shop.Example:8080/a?b=c#d", true},
        {"http://127.0.0.1/", true},
        {"file:///etc/passwd", false},
        {"https:///no-host", false},
        {"https:", false},
        {"mailto:party@darir.example", false},
        {"javascript:alert(1)", false},
        {"darir://party/cake", false},  // an application's own scheme has no handler here
        {"itms-services://?action=download-manifest&url=https://beta.example/m.plist", false},
        {"/relative/path", false},
        {"//shop.example/no-scheme", false},
        {"", false},
        {"https://shop.example/a b", false},
        {"https://shop.example/\nsecond line", false},
    };
    for (const Case& c : cases) {
        // New for each case, so an address or log line from one case can't satisfy the next.
        hosttest::OpenedURLs opened;
        base::LogCapture log;
        EXPECT_EQ(URLOpener::isOpenable(c.address), c.opened) << c.address;
        EXPECT_EQ(URLOpener::open(c.address), c.opened) << c.address;
        EXPECT_EQ(opened.addresses(), c.opened ? std::vector<std::string>{c.address} : std::vector<std::string>{})
            << c.address;
        EXPECT_EQ(log.contains("only http and https addresses leave the app"), !c.opened) << c.address;
    }
}

TEST(URLOpener, RefusalLogLineKeepsOutsideTextOnOneLine) {
    base::LogCapture log;
    EXPECT_FALSE(URLOpener::open("darir://x\nforged line"));
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].find('\n'), std::string::npos);
    // The newline arrives as %0A and the space as %20, which leaves the log message on a single
    // line.
    EXPECT_TRUE(log.contains("darir://x%0Aforged%20line"));
}

TEST(URLOpener, TestsWithoutALauncherNeverReachTheDesktop) {
    base::LogCapture log;
    // Goes through the overload for a parsed URL. With no launcher and no program set, DARIR_TEST
    // is what makes open refuse.
    EXPECT_FALSE(URLOpener::open(base::URL::fromString("https://shop.example/cake").value()));
    EXPECT_TRUE(log.contains("tests open nothing outside"));
}

// A stand-in for the desktop's opener that writes its argument count, its first argument and its
// process id beside itself.
class DesktopProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        program = dir / "opener";
        // The script writes to a .tmp file and renames it, so .out never shows up half written.
        // The unnamed stream closes at the end of this statement, before anything runs the script.
        std::ofstream(program)
            << "#!/bin/sh\n"
               "printf '%s\\n%s\\n%s\\n' \"$#\" \"$1\" \"$$\" > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n";
        // Without the execute permission the script could not be spawned.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        URLOpener::setDesktopProgramForTesting(program.string());
    }
    // An empty program restores the default, so later tests are refused again instead of running a
    // deleted script.
    void TearDown() override { URLOpener::setDesktopProgramForTesting(""); }
    // Gives no lines when the script has not written its output.
    std::vector<std::string> written() const {
        std::ifstream in(program.string() + ".out");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    base::testing::TemporaryDirectory dir;
    std::filesystem::path program;
};

TEST_F(DesktopProgramTest, GetsTheAddressAsOneArgumentWithoutAShellAndIsReaped) {
    // Shell syntax that a command line would run arrives as text.
    const std::string address = "https://shop.example/x?q=$(id)&b=1;c='d'";
    ASSERT_TRUE(URLOpener::open(address));
    // open returns once the child is started, not when it is done, so the output has to be waited
    // for.
    ASSERT_TRUE(base::testing::turnUntil([&] { return std::filesystem::exists(program.string() + ".out"); }, 30));
    const std::vector<std::string> lines = written();
    ASSERT_EQ(lines.size(), 3u);
    // One argument: a shell would have split the address at the ampersand and semicolon and run
    // the part in $( ).
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], address);
    // Reaped: a zombie would keep its /proc entry.
    const std::filesystem::path proc = "/proc/" + lines[2];
    // waitpid runs on a detached thread, so the entry may outlast the output file for a moment.
    EXPECT_TRUE(base::testing::turnUntil([&] { return !std::filesystem::exists(proc); }, 30));
}

TEST_F(DesktopProgramTest, AProgramThatCannotStartIsAFailure) {
    // A path with a slash is not searched for on PATH, so no installed program can be started by
    // chance.
    URLOpener::setDesktopProgramForTesting((dir / "missing-opener").string());
    base::LogCapture log;
    EXPECT_FALSE(URLOpener::open("https://shop.example/cake"));
    EXPECT_TRUE(log.contains("did not start"));
}

}  // namespace
}  // namespace host
