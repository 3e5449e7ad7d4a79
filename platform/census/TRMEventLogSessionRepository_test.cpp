/*
 * Exercises the event store and the log and gzip files kept in it against real temporary
 * directories. The store tests lay out a tree by hand, run one operation and check which paths
 * survive, with a second lock object playing another copy of the game. The file tests compare
 * exact bytes and sizes, including after a write that was cut short. Each test has its own
 * directory, so none depends on another.
 */
#include "platform/census/TRMEventLogSessionRepository.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/fs/testing/FileSizeLimit.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/net/testing/TestHTTPServer.h"
#include "platform/census/TRMEventLogEvent.h"
#include "platform/census/TRMEventLogFile.h"
#include "platform/census/TRMGzipFile.h"
#include "base/text/SecureRandom.h"

namespace fs = std::filesystem;
using Repo = TRMEventLogSessionRepository;

namespace {

// Creates missing parents and overwrites an existing file. The stream is a temporary, so the
// content is flushed and closed when the statement ends.
void touch(const fs::path& path, const std::string& content = "x") {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

TEST(TRMEventLogSessionRepository, Naming) {
    EXPECT_EQ(Repo::activeEventLogFileNameForPriority(2), "2.log");
    EXPECT_FALSE(Repo::activeEventLogFileNameForPriority(3));
    struct Case {
        const char* name;
        long priority;
    };
    // "3.log" has the right form but lies just past the last priority; "2.txt" has the right
    // number but the wrong extension.
    for (const Case c : {Case{"0.log", 0}, Case{"1.log.zip", 1}, Case{"2.log.zip", 2}, Case{"2.txt", -1},
                         Case{"3.log", -1}, Case{"x.log", -1}}) {
        EXPECT_EQ(Repo::priorityForEventLogFileWithName(c.name), c.priority) << c.name;
    }
    EXPECT_EQ(Repo::sessionDirectoryNameWithIdentifier("ABC", 1500000000123), "1500000000123_ABC");
    // A stored identifier must not lead out of the store.
    EXPECT_EQ(Repo::sessionDirectoryNameWithIdentifier("../../etc", 1), "");
}

TEST(TRMEventLogSessionRepository, TreeAndRemovalOfEmptiedParents) {
    base::testing::TemporaryDirectory dir;
    auto repo = base::make<Repo>(dir.path());
    const fs::path file =
        repo->eventLogFileURLForStateName(Repo::kPackaged, "S", 10, "F", 20, 1);
    EXPECT_EQ(file, dir / "v1/PACKAGED/10_S/20_F/1.log");
    EXPECT_TRUE(fs::is_directory(file.parent_path()));
    EXPECT_FALSE(fs::exists(file));
    // The slash in "../x" makes the session name empty, so the call fails before it creates
    // anything.
    EXPECT_TRUE(repo->eventLogFileURLForStateName(Repo::kActive, "../x", 10, "F", 20, 1).empty());

    touch(file);
    // The only file goes, and with it 20_F, 10_S and PACKAGED, each left empty by the step before.
    // The climb ends below v1.
    ASSERT_TRUE(repo->removeLogFile(file));
    EXPECT_FALSE(fs::exists(dir / "v1/PACKAGED"));
    EXPECT_TRUE(fs::exists(dir / "v1"));
}

TEST(TRMEventLogSessionRepository, PrepDirectoriesArePurgedAndUnmarked) {
    base::testing::TemporaryDirectory dir;
    auto repo = base::make<Repo>(dir.path());
    const fs::path active = repo->sessionFragmentDirectoryURLForStateName(Repo::kActive, "S", 1, "F", 2);
    const fs::path prep = repo->prepSessionFragmentDirectoryURLForStateName(Repo::kPackaged, active);
    EXPECT_EQ(prep, dir / "v1/PACKAGED/1_S/2_F.prep");
    touch(prep / "0.log.zip");
    EXPECT_EQ(repo->removePrepStatusFromSessionFragmentDirectoryURL(prep), dir / "v1/PACKAGED/1_S/2_F");
    EXPECT_TRUE(fs::exists(dir / "v1/PACKAGED/1_S/2_F/0.log.zip"));

    // The ACTIVE source 3_G was never created: only the last two names of the path are used.
    const fs::path leftover = repo->prepSessionFragmentDirectoryURLForStateName(Repo::kPackaged, dir / "v1/ACTIVE/1_S/3_G");
    touch(leftover / "1.log.zip");
    ASSERT_TRUE(repo->purgePrepSessionFragmentDirectoriesForStateName(Repo::kPackaged));
    EXPECT_FALSE(fs::exists(leftover));
    // The finished fragment shares its session with the purged one, which shows that the suffix
    // decides and not the session.
    EXPECT_TRUE(fs::exists(dir / "v1/PACKAGED/1_S/2_F"));

    // Another copy of the game sharing the store is packaging into its own prep directory (it holds it locked):
    // that one is no leftover, and stays.
    const fs::path packing = repo->prepSessionFragmentDirectoryURLForStateName(Repo::kPackaged, dir / "v1/ACTIVE/1_S/4_H");
    touch(packing / "0.log.zip");
    {
        // Both locks are taken in one process, so the test relies on two FolderLock objects for
        // the same directory excluding each other there too.
        const base::FolderLock otherCopy(packing);
        ASSERT_TRUE(otherCopy.held());
        ASSERT_TRUE(repo->purgePrepSessionFragmentDirectoriesForStateName(Repo::kPackaged));
        EXPECT_TRUE(fs::exists(packing / "0.log.zip"));
    }
    // The lock ended with its block, so the same directory now counts as a leftover.
    ASSERT_TRUE(repo->purgePrepSessionFragmentDirectoriesForStateName(Repo::kPackaged));
    EXPECT_FALSE(fs::exists(packing));
}

TEST(TRMEventLogSessionRepository, CleanUpKeepsLogsAndTheOpenFragment) {
    base::testing::TemporaryDirectory dir;
    auto repo = base::make<Repo>(dir.path());
    touch(dir / "v1/stray.txt");
    touch(dir / "v1/OTHER/1_S/2_F/0.log");
    touch(dir / "v1/ACTIVE/1_S/2_F/0.log");
    touch(dir / "v1/ACTIVE/1_S/2_F/notes.txt");
    touch(dir / "v1/ACTIVE/1_S/3_G/sub/0.log");     // a fragment holding only a sub-directory
    touch(dir / "v1/ACTIVE/1_S/4_OPEN/scratch.tmp");  // the open fragment is left alone
    touch(dir / "v1/PACKAGED/1_S/5_H/2.log.zip");
    touch(dir / "v1/PACKAGED/loose-file");

    ASSERT_TRUE(repo->cleanUpEventLogRepositoryIgnoringSessionFragmentDirectoryURL(dir / "v1/ACTIVE/1_S/4_OPEN"));
    EXPECT_FALSE(fs::exists(dir / "v1/stray.txt"));
    // The whole tree goes although it holds a well-named log: the name of the state directory is
    // judged first and nothing below it is visited.
    EXPECT_FALSE(fs::exists(dir / "v1/OTHER"));
    EXPECT_TRUE(fs::exists(dir / "v1/ACTIVE/1_S/2_F/0.log"));
    EXPECT_FALSE(fs::exists(dir / "v1/ACTIVE/1_S/2_F/notes.txt"));
    // Two steps lead here: "sub" goes because it is no regular file, and 3_G then goes because
    // nothing was kept in it.
    EXPECT_FALSE(fs::exists(dir / "v1/ACTIVE/1_S/3_G"));
    EXPECT_TRUE(fs::exists(dir / "v1/ACTIVE/1_S/4_OPEN/scratch.tmp"));
    EXPECT_TRUE(fs::exists(dir / "v1/PACKAGED/1_S/5_H/2.log.zip"));
    EXPECT_FALSE(fs::exists(dir / "v1/PACKAGED/loose-file"));
}

// A FIFO planted in a fragment (as one of its logs, or where events are about to be written) is passed over at
// once: reading or writing it would wait for its other end for good, and the events' queues with it.
TEST(TRMEventLogSessionRepository, AFIFOInAFragmentIsPassedOverWithoutWaiting) {
    base::testing::TemporaryDirectory dir;
    auto repo = base::make<Repo>(dir.path());
    const fs::path fragment = dir / "v1/PACKAGED/1_S/2_F";
    touch(fragment / "0.log");
    ASSERT_EQ(mkfifo((fragment / "1.log").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((fragment / "2.log.zip").c_str(), 0600), 0);
    const auto logs = repo->logFileURLsForSessionFragmentDirectory(fragment);
    ASSERT_TRUE(logs);
    EXPECT_EQ(*logs, std::vector<fs::path>{fragment / "0.log"});

    // The open runs on its own thread, so if it blocks, the test can notice the timeout and fail
    // instead of hanging.
    auto opened = std::async(std::launch::async, [&] { return bool(TRMEventLogEventFile::fileWithURL(fragment / "1.log")); });
    const bool waited = opened.wait_for(base::testing::kHang) == std::future_status::timeout;
    if (waited) {
        // A non-blocking open for reading returns at once even without a writer, and its presence
        // lets a blocked writer's open finish. The descriptor must stay open until the wait is
        // over; without this, the future's destructor would block for good.
        const int reader = ::open((fragment / "1.log").c_str(), O_RDONLY | O_NONBLOCK);  // ends the wait
        opened.wait();
        if (reader >= 0) ::close(reader);
    }
    EXPECT_FALSE(waited);
    EXPECT_FALSE(opened.get());
}

TEST(TRMEventLogFile, ReplacesABlockingDirectoryAndAppendsLines) {
    base::testing::TemporaryDirectory dir;
    // Makes "0.log" a directory with something in it, so a plain non-recursive removal would not
    // be enough to clear the way.
    touch(dir / "0.log/inside");
    auto file = TRMEventLogEventFile::fileWithURL(dir / "0.log");
    ASSERT_TRUE(file);
    EXPECT_TRUE(fs::is_regular_file(dir / "0.log"));
    EXPECT_EQ(file->fileSize(), 0u);
    ASSERT_TRUE(file->appendEvent(TRMEventLogEvent(1, 7, "a")));
    ASSERT_TRUE(file->appendEvent(TRMEventLogEvent(1, 8, "b")));
    // Each line is the number, a tab, one letter and a newline, 4 bytes, so two events make 8. The
    // first constructor argument does not appear in the text.
    EXPECT_EQ(file->fileSize(), 8u);
    const auto data = file->readFromFile();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "7\ta\n8\tb\n");
    // Still writable after reading; a reopened file continues at its size.
    ASSERT_TRUE(file->appendEvent(TRMEventLogEvent(1, 9, "c")));
    // The first object is let go before the file is opened again; three lines of 4 bytes give 12.
    file = nullptr;
    EXPECT_EQ(TRMEventLogEventFile::fileWithURL(dir / "0.log")->fileSize(), 12u);
}

// A full disk (here a file size limit) stops an event part-way: the file keeps whole lines only, so the
// event written once there is room again is read back.
TEST(TRMEventLogFile, AnEventCutShortIsTakenOffAgain) {
    base::testing::TemporaryDirectory dir;
    auto file = TRMEventLogEventFile::fileWithURL(dir / "0.log");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->appendEvent(TRMEventLogEvent(1, 7, "a")));
    {
        // The file already holds 4 bytes, so a limit of 8 leaves room for just 4 more, such as
        // "8\tto" from the longer event.
        base::testing::FileSizeLimit full(8);
        ASSERT_TRUE(full.applied());
        EXPECT_FALSE(file->appendEvent(TRMEventLogEvent(1, 8, "too long for the room left")));
    }
    // Back to the size before the failed event. Had the partial text stayed, the next event would
    // have been joined to it on one line.
    EXPECT_EQ(file->fileSize(), 4u);
    ASSERT_TRUE(file->appendEvent(TRMEventLogEvent(1, 9, "c")));
    const auto data = file->readFromFile();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "7\ta\n9\tc\n");
}

TEST(TRMGzipFile, RoundTripsSmallAndIncompressibleFiles) {
    base::testing::TemporaryDirectory dir;
    // Random bytes do not shrink: one 5120-byte chunk deflates to more than 5120 bytes.
    const base::Data random = base::secureRandomBytes(3 * 5120 + 17);
    // The empty string checks that no input at all still gives a stream that unpacks, to nothing.
    for (const std::string& content : {std::string("1\tmetadata\n2\tapp_launched\n"), std::string(random.begin(), random.end()), std::string()}) {
        SCOPED_TRACE(content.size());
        touch(dir / "in", content);
        FILE* in = std::fopen((dir / "in").c_str(), "r");
        // "w+" truncates, so a longer result from the previous case can't leave its tail behind.
        FILE* out = std::fopen((dir / "out").c_str(), "w+");
        ASSERT_EQ(TRMGzipFile(in, out), 0);
        std::fclose(in);
        // Closing flushes the buffered output; reading the file by path before this could miss its
        // end.
        std::fclose(out);
        const auto zipped = base::FileManager::readTextFile(dir / "out");
        ASSERT_TRUE(zipped);
        EXPECT_EQ(base::testing::TestHTTPServer::gunzip(*zipped), content);
    }
}

}  // namespace
