#include "base/fs/FileManager.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "base/fs/testing/TemporaryDirectory.h"

namespace base {
namespace {

class FileManagerTest : public ::testing::Test {
protected:
    testing::TemporaryDirectory dir;
};

TEST_F(FileManagerTest, AtomicWriteCreatesAndReplacesLeavingNothingBehind) {
    const auto file = dir / "state.plist";
    ASSERT_TRUE(FileManager::writeAtomically(file, "first"));
    ASSERT_TRUE(FileManager::writeAtomically(file, "second, longer"));
    EXPECT_EQ(FileManager::readTextFile(file), "second, longer");
    EXPECT_EQ(FileManager::contentsOfDirectory(dir.path()), (std::vector<std::string>{"state.plist"}));

    ASSERT_TRUE(FileManager::writeAtomically(file, ""));
    EXPECT_EQ(FileManager::readFile(file), Data{});
}

// Writes cut short by the end of the process leave their hidden temporaries; other hidden files stay.
TEST_F(FileManagerTest, AbandonedTemporariesOfAWholeDirectoryAreRemoved) {
    for (const char* name : {"a.png", ".a.png.tmp-Ab3xYz", ".b.tmp-123456", ".tmp-notour", ".c.tmp-short", ".hidden"})
        ASSERT_TRUE(FileManager::writeAtomically(dir / name, "x"));
    EXPECT_EQ(FileManager::removeAbandonedTemporaryFilesInDirectory(dir.path()), 2);
    auto left = FileManager::contentsOfDirectory(dir.path()).value_or(std::vector<std::string>{});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".c.tmp-short", ".hidden", ".tmp-notour", "a.png"}));
}

// Where another process may be writing the file, only its temporaries unchanged for a while go: a fresh one may be
// that process's write in progress, whose rename would fail without it.
TEST_F(FileManagerTest, AbandonedTemporariesOfAFileOldEnoughAreRemoved) {
    const auto old =
        std::filesystem::file_time_type::clock::now() - FileManager::abandonedTemporaryAge - std::chrono::minutes(1);
    for (const char* name : {".a.plist.tmp-Ab3xYz", ".a.plist.tmp-Cd4uVw", ".b.plist.tmp-Ef5tUs", "a.plist"}) {
        ASSERT_TRUE(FileManager::writeAtomically(dir / name, "x"));
        std::filesystem::last_write_time(dir / name, old);
    }
    ASSERT_TRUE(FileManager::writeAtomically(dir / ".a.plist.tmp-Gh6sTr", "writing"));
    EXPECT_EQ(FileManager::removeAbandonedTemporaryFiles(dir / "a.plist", FileManager::abandonedTemporaryAge), 2);
    auto left = FileManager::contentsOfDirectory(dir.path()).value_or(std::vector<std::string>{});
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".a.plist.tmp-Gh6sTr", ".b.plist.tmp-Ef5tUs", "a.plist"}));

    // Without an age (no other writer), every temporary of the file goes.
    EXPECT_EQ(FileManager::removeAbandonedTemporaryFiles(dir / "a.plist"), 1);
}

// A new file gets the mode a plain creation would (a private umask is kept); a replaced one keeps its own.
TEST_F(FileManagerTest, AtomicWriteGivesTheModeOfAPlainCreation) {
    struct Case {
        mode_t umask;
        mode_t existing;  // 0: no file before
        mode_t expected;
    } cases[] = {{022, 0, 0644}, {077, 0, 0600}, {002, 0, 0664}, {022, 0600, 0600}, {077, 0644, 0644}};
    int n = 0;
    for (const Case& c : cases) {
        const auto file = dir / ("file-" + std::to_string(n++));
        if (c.existing) {
            ASSERT_TRUE(FileManager::writeAtomically(file, "old"));
            ASSERT_EQ(::chmod(file.c_str(), c.existing), 0);
        }
        const mode_t old = ::umask(c.umask);
        const bool written = FileManager::writeAtomically(file, "new");
        ::umask(old);
        ASSERT_TRUE(written);
        struct stat st{};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << "umask " << c.umask << ", existing " << c.existing;
    }
}

TEST_F(FileManagerTest, FailureBeforeTheRenameLeavesTheOldFileWhole) {
    const auto file = dir / "state.plist";
    ASSERT_TRUE(FileManager::writeAtomically(file, "old contents"));
    const std::string fresh(100000, 'n');

    std::optional<std::string> duringWrite;
    std::optional<std::string> temporaryContents;
    Error error;
    const bool ok = detail::writeAtomically(
        file, std::span(reinterpret_cast<const std::uint8_t*>(fresh.data()), fresh.size()), &error,
        [&](const std::filesystem::path& temporary) {
            duringWrite = FileManager::readTextFile(file);
            temporaryContents = FileManager::readTextFile(temporary);
            return false;  // the process dies, the disk fills...
        });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(error);
    EXPECT_EQ(duringWrite, "old contents");       // the target is never written in place
    EXPECT_EQ(temporaryContents, fresh);          // the new bytes were complete before the rename
    EXPECT_EQ(FileManager::readTextFile(file), "old contents");
    EXPECT_EQ(FileManager::contentsOfDirectory(dir.path()), (std::vector<std::string>{"state.plist"}));
}

TEST_F(FileManagerTest, FailuresReportPosixErrors) {
    Error error;
    EXPECT_FALSE(FileManager::writeAtomically(dir / "missing" / "f", "x", &error));
    EXPECT_EQ(error.domain(), POSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_NE(error.localizedDescription().find("missing"), std::string::npos);

    EXPECT_FALSE(FileManager::readFile(dir / "nothing", &error));
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_FALSE(FileManager::readFile(dir.path(), &error));
    EXPECT_EQ(error.code(), EISDIR);
    EXPECT_FALSE(FileManager::removeItem(dir / "nothing", &error));
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_FALSE(FileManager::contentsOfDirectory(dir / "nothing", &error));
    EXPECT_FALSE(FileManager::attributesOfItem(dir / "nothing", &error));
    EXPECT_FALSE(FileManager::createDirectory(dir / "a" / "b", false, &error));
    EXPECT_EQ(error.code(), ENOENT);
}

// A pipe in a file's place is refused at once, whether or not a writer holds it, and stays; a reader would
// otherwise wait for a writer (or for the writer's end) for good.
TEST_F(FileManagerTest, APipeIsRefusedWithoutWaiting) {
    namespace fs = std::filesystem;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "link");
    for (const bool withWriter : {false, true}) {
        SCOPED_TRACE(withWriter ? "a writer holds it" : "no writer");
        // A writer may open without waiting only while a reader holds the pipe: this one is held for that.
        const int holder = withWriter ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        const int writer = withWriter ? ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK) : -1;
        if (withWriter) ASSERT_GE(writer, 0);
        for (const char* name : {"pipe", "link"}) {
            Error error;
            EXPECT_FALSE(FileManager::readFile(dir / name, &error)) << name;
            EXPECT_EQ(error.code(), EINVAL) << name;
            EXPECT_NE(error.localizedDescription().find("pipe"), std::string::npos) << error.localizedDescription();
            EXPECT_FALSE(FileManager::readTextFile(dir / name)) << name;
        }
        if (writer >= 0) ::close(writer);
        if (holder >= 0) ::close(holder);
        EXPECT_TRUE(fs::is_fifo(fifo));
    }
    // A device still reads.
    EXPECT_EQ(FileManager::readFile("/dev/null"), Data{});
}

// Through a link the file it names is replaced, as atomically as any file; the link stays and names it still.
TEST_F(FileManagerTest, WritesThroughALinkReplaceTheFileItNames) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(FileManager::createDirectory(dir / "data", false));
    ASSERT_TRUE(FileManager::writeAtomically(dir / "data" / "state.plist", "old"));
    fs::create_symlink("data/state.plist", dir / "relative");
    fs::create_symlink(dir / "data" / "state.plist", dir / "absolute");
    fs::create_symlink("relative", dir / "chained");
    fs::create_symlink("data/later.plist", dir / "dangling");
    const struct {
        const char* link;
        const char* file;
    } cases[] = {{"relative", "data/state.plist"},
                 {"absolute", "data/state.plist"},
                 {"chained", "data/state.plist"},
                 {"dangling", "data/later.plist"}};
    for (const auto& c : cases) {
        const std::string text = std::string("through ") + c.link;
        Error error;
        ASSERT_TRUE(FileManager::writeAtomically(dir / c.link, text, &error))
            << c.link << ": " << error.localizedDescription();
        EXPECT_TRUE(fs::is_symlink(dir / c.link)) << c.link;
        EXPECT_EQ(FileManager::readTextFile(dir / c.file), text) << c.link;
    }
    EXPECT_EQ(FileManager::contentsOfDirectory(dir / "data"), (std::vector<std::string>{"later.plist", "state.plist"}));

    // A write cut short leaves the file whole. Its temporary sits beside the file, where the link's clean looks.
    Error error;
    fs::path temporary;
    EXPECT_FALSE(detail::writeAtomically(dir / "chained", std::span<const std::uint8_t>(), &error,
                                         [&](const fs::path& t) {
                                             temporary = t;
                                             return false;
                                         }));
    EXPECT_EQ(FileManager::readTextFile(dir / "data" / "state.plist"), "through chained");
    EXPECT_TRUE(fs::is_symlink(dir / "chained"));
    EXPECT_EQ(temporary.parent_path(), dir / "data");
    ASSERT_TRUE(FileManager::writeAtomically(dir / "data" / ".state.plist.tmp-Ab3xYz", "abandoned"));
    EXPECT_EQ(FileManager::removeAbandonedTemporaryFiles(dir / "chained"), 1);

    // Links that name each other lead to no file: nothing is written and both stay.
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    EXPECT_FALSE(FileManager::writeAtomically(dir / "loop-a", "x", &error));
    EXPECT_EQ(error.code(), ELOOP);
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
    EXPECT_TRUE(fs::is_symlink(dir / "loop-b"));
}

// A pipe or a device gets the bytes written into it and stays what it is; its failures are reported. Nothing is
// ever renamed over one (as root that would take a device of the whole system away).
TEST_F(FileManagerTest, PipesAndDevicesAreWrittenIntoAndStay) {
    namespace fs = std::filesystem;
    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("pipe", dir / "stdout");
    for (const char* name : {"pipe", "stdout"}) {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        Error error;
        EXPECT_TRUE(FileManager::writeAtomically(dir / name, "picture", &error)) << error.localizedDescription();
        std::string received(16, '\0');
        const ssize_t n = ::read(reader, received.data(), received.size());
        ::close(reader);
        received.resize(n > 0 ? static_cast<size_t>(n) : 0);
        EXPECT_EQ(received, "picture") << name;
        ASSERT_TRUE(fs::is_fifo(fifo)) << name;
        ASSERT_TRUE(fs::is_symlink(dir / "stdout")) << name;
    }
    EXPECT_EQ(FileManager::contentsOfDirectory(dir.path()), (std::vector<std::string>{"pipe", "stdout"}));

    // A pipe that no one reads fails at once instead of waiting for a reader for good.
    Error unread;
    EXPECT_FALSE(FileManager::writeAtomically(fifo, "picture", &unread));
    EXPECT_EQ(unread.code(), ENXIO);
    ASSERT_TRUE(fs::is_fifo(fifo));

    // A reader that goes away mid-way fails the write; the process lives on.
    {
        const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        Error error;
        bool written = true;
        std::thread writer([&] { written = FileManager::writeAtomically(fifo, std::string(4 << 20, 'p'), &error); });
        pollfd ready{reader, POLLIN, 0};
        ::poll(&ready, 1, -1);  // the writer is in, filling the pipe
        ::close(reader);
        writer.join();
        EXPECT_FALSE(written);
        EXPECT_EQ(error.code(), EPIPE);
    }

    // A full device. Were it ever renamed over, the hook stops that before the rename.
    struct stat before{};
    if (::stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode)) GTEST_SKIP() << "no /dev/full device";
    Error error;
    const std::uint8_t byte = 'x';
    const auto neverRename = [](const fs::path&) { return false; };
    EXPECT_FALSE(detail::writeAtomically("/dev/full", std::span(&byte, 1), &error, neverRename));
    EXPECT_EQ(error.code(), ENOSPC);
    EXPECT_NE(error.localizedDescription().find("No space left on device"), std::string::npos)
        << error.localizedDescription();
    struct stat after{};
    ASSERT_EQ(::stat("/dev/full", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

TEST_F(FileManagerTest, DirectoriesMovesCopiesAndRemovals) {
    const auto tree = dir / "a" / "b" / "c";
    ASSERT_TRUE(FileManager::createDirectory(tree, true));
    EXPECT_TRUE(FileManager::createDirectory(tree, true));  // already there: fine with intermediates
    Error error;
    EXPECT_FALSE(FileManager::createDirectory(tree, false, &error));
    EXPECT_EQ(error.code(), EEXIST);
    ASSERT_TRUE(FileManager::writeAtomically(tree / "f.txt", "hello"));
    ASSERT_TRUE(FileManager::writeAtomically(dir / "a" / "z.txt", "z"));

    EXPECT_TRUE(FileManager::isDirectory(tree));
    bool isDir = true;
    EXPECT_TRUE(FileManager::fileExists(tree / "f.txt", &isDir));
    EXPECT_FALSE(isDir);
    EXPECT_EQ(FileManager::contentsOfDirectory(dir / "a"), (std::vector<std::string>{"b", "z.txt"}));

    const auto attributes = FileManager::attributesOfItem(tree / "f.txt");
    ASSERT_TRUE(attributes);
    EXPECT_EQ(attributes->size, 5u);
    EXPECT_FALSE(attributes->isDirectory);
    EXPECT_NEAR(attributes->modificationDate.timeIntervalSinceNow(), 0, 60);

    ASSERT_TRUE(FileManager::copyItem(dir / "a", dir / "copy"));
    EXPECT_EQ(FileManager::readTextFile(dir / "copy" / "b" / "c" / "f.txt"), "hello");
    EXPECT_FALSE(FileManager::copyItem(dir / "a", dir / "copy", &error));
    EXPECT_EQ(error.code(), EEXIST);

    EXPECT_FALSE(FileManager::moveItem(dir / "a", dir / "copy", &error));
    EXPECT_EQ(error.code(), EEXIST);
    ASSERT_TRUE(FileManager::moveItem(dir / "a", dir / "moved"));
    EXPECT_FALSE(FileManager::fileExists(dir / "a"));
    EXPECT_EQ(FileManager::readTextFile(dir / "moved" / "z.txt"), "z");

    ASSERT_TRUE(FileManager::removeItem(dir / "moved"));
    ASSERT_TRUE(FileManager::removeItem(dir / "copy" / "b" / "c" / "f.txt"));
    EXPECT_EQ(FileManager::contentsOfDirectory(dir.path()), (std::vector<std::string>{"copy"}));
}

// Only an empty directory goes: a file, a directory with contents, or nothing at all stays as it was.
TEST_F(FileManagerTest, OnlyAnEmptyDirectoryIsRemovedAsOne) {
    ASSERT_TRUE(FileManager::createDirectory(dir / "empty", false));
    ASSERT_TRUE(FileManager::createDirectory(dir / "full", false));
    ASSERT_TRUE(FileManager::writeAtomically(dir / "full" / "f.txt", "kept"));
    ASSERT_TRUE(FileManager::writeAtomically(dir / "file", "kept"));

    EXPECT_TRUE(FileManager::removeEmptyDirectory(dir / "empty"));
    EXPECT_FALSE(FileManager::fileExists(dir / "empty"));
    EXPECT_FALSE(FileManager::removeEmptyDirectory(dir / "full"));
    EXPECT_EQ(FileManager::readTextFile(dir / "full" / "f.txt"), "kept");
    EXPECT_FALSE(FileManager::removeEmptyDirectory(dir / "file"));
    EXPECT_EQ(FileManager::readTextFile(dir / "file"), "kept");
    EXPECT_FALSE(FileManager::removeEmptyDirectory(dir / "missing"));
}

// A folder on another file system than the test's directory (in /dev/shm), removed with what it holds.
struct OtherFileSystemFolder {
    explicit OtherFileSystemFolder(const std::filesystem::path& here) {
        std::string pattern = "/dev/shm/darir-move-XXXXXX";
        if (!mkdtemp(pattern.data())) return;
        path = pattern;
        struct stat a{}, b{};
        onAnother = ::stat(here.c_str(), &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev != b.st_dev;
    }
    ~OtherFileSystemFolder() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
    bool onAnother = false;
};

// A move to another file system copies, then removes the original. A copy that fails part-way (here a file
// size limit, as a full disk would) leaves no partial destination, and the source keeps everything.
TEST_F(FileManagerTest, AMoveAcrossFileSystemsThatFailsLeavesTheSourceWholeAndNoDestination) {
    const OtherFileSystemFolder shm(dir.path());
    if (!shm.onAnother) GTEST_SKIP() << "no /dev/shm on another file system";
    const std::filesystem::path other = shm.path;

    const std::string big(256 * 1024, 'x');
    ASSERT_TRUE(FileManager::createDirectory(other / "tree" / "sub", true));
    ASSERT_TRUE(FileManager::writeAtomically(other / "tree" / "a.txt", "a"));
    ASSERT_TRUE(FileManager::writeAtomically(other / "tree" / "sub" / "big.bin", big));
    ASSERT_TRUE(FileManager::writeAtomically(other / "big.bin", big));

    for (const char* name : {"tree", "big.bin"}) {
        SCOPED_TRACE(name);
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        Error error;
        const bool moved = FileManager::moveItem(other / name, dir / name, &error);
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous);

        EXPECT_FALSE(moved);
        EXPECT_TRUE(error);
        EXPECT_FALSE(FileManager::fileExists(dir / name)) << "no partial copy is left";
    }
    EXPECT_EQ(FileManager::readTextFile(other / "tree" / "a.txt"), "a");
    EXPECT_EQ(FileManager::readTextFile(other / "tree" / "sub" / "big.bin"), big);
    EXPECT_EQ(FileManager::readTextFile(other / "big.bin"), big);

    ASSERT_TRUE(FileManager::moveItem(other / "tree", dir / "tree")) << "without the limit the move succeeds";
    EXPECT_EQ(FileManager::readTextFile(dir / "tree" / "sub" / "big.bin"), big);
    EXPECT_FALSE(FileManager::fileExists(other / "tree"));
}

// After the copy, the source cannot be removed (a folder it may not change, a file in use): the move fails and
// leaves only the source, whole, even where the removal took part of a tree before it stopped.
TEST_F(FileManagerTest, AMoveAcrossFileSystemsWhoseSourceCannotBeRemovedLeavesOnlyTheSource) {
    const OtherFileSystemFolder shm(dir.path());
    if (!shm.onAnother) GTEST_SKIP() << "no /dev/shm on another file system";
    const std::filesystem::path other = shm.path;
    ASSERT_TRUE(FileManager::createDirectory(other / "tree" / "sub", true));
    ASSERT_TRUE(FileManager::writeAtomically(other / "tree" / "a.txt", "a"));
    ASSERT_TRUE(FileManager::writeAtomically(other / "tree" / "sub" / "b.txt", "b"));
    ASSERT_TRUE(FileManager::writeAtomically(other / "file.txt", "f"));
    std::filesystem::create_symlink("a.txt", other / "tree" / "link");

    // Takes the subfolder (and, in the first pass, the link) and stops, as remove_all does at an entry it
    // may not remove.
    bool takeLink = true;
    const auto removalThatStops = [&](const std::filesystem::path& source, Error* error) {
        std::error_code ignored;
        std::filesystem::remove_all(source / "sub", ignored);
        if (takeLink) std::filesystem::remove(source / "link", ignored);
        setError(error, Error(std::string(POSIXErrorDomain), EACCES));
        return false;
    };
    for (const char* name : {"tree", "tree", "file.txt"}) {
        SCOPED_TRACE(name);
        Error error;
        EXPECT_FALSE(detail::moveItem(other / name, dir / name, &error, removalThatStops));
        EXPECT_EQ(error.code(), EACCES);
        EXPECT_FALSE(FileManager::fileExists(dir / name)) << "the copy is gone";
        takeLink = false;
    }
    EXPECT_EQ(FileManager::readTextFile(other / "tree" / "a.txt"), "a");
    EXPECT_EQ(FileManager::readTextFile(other / "tree" / "sub" / "b.txt"), "b");
    EXPECT_EQ(std::filesystem::read_symlink(other / "tree" / "link"), "a.txt");
    EXPECT_EQ(FileManager::readTextFile(other / "file.txt"), "f");
}

}  // namespace
}  // namespace base
