/*
 * Runs the crash report tree against a real temporary directory and checks the results on disk.
 * The fixture gives a test its own root and calls prepareForNewLaunch, so the test starts with
 * active, processing and prepared in place but no pending. Tests then plant files, folders or
 * locks directly, call the manager and look at what was moved, kept or removed. The last test goes
 * one step further and loads a report object from a directory the manager set up. One test stands
 * outside the fixture, because it needs the default constructor, which works out the root itself.
 */
#include "crash/TRMFileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <optional>
#include <fstream>

#include "base/fs/Directories.h"
#include "crash/TRMInternalReport.h"
#include "platform/testing/PlatformTestEnvironment.h"

namespace fs = std::filesystem;

namespace {

class TRMFileManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart; the removal below clears what an
        // earlier process with the same id may have left.
        root = fs::temp_directory_path() / ("trmfm-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        manager = base::make<TRMFileManager>(root);
        ASSERT_TRUE(manager->prepareForNewLaunch());
    }
    void TearDown() override {
        // A test may leave processing read-only, and then its entries could not be unlinked by
        // remove_all. This overload throws when the path is missing, so a test that deletes
        // processing has to make it again before it ends.
        fs::permissions(manager->processingPath(), fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }
    // Opening truncates, so touching a file again replaces its text. The temporary stream closes
    // at the end of the statement, which puts the bytes in the file before the next line runs.
    static void touch(const fs::path& path, const std::string& text = "") { std::ofstream(path) << text; }
    // Sorted because the manager lists entries in readdir order, which differs between file
    // systems.
    static std::vector<std::string> names(const std::vector<fs::path>& paths) {
        std::vector<std::string> result;
        for (const auto& p : paths) result.push_back(p.filename().string());
        std::sort(result.begin(), result.end());
        return result;
    }

    fs::path root;
    base::Ref<TRMFileManager> manager;
};

// The bundle identifier names the tree's folder: ".." would put the tree's root (which a legacy launch clears) at
// the caches folder itself.
TEST(TRMFileManagerRoot, StaysOneFolderInsideTheCrashData) {
    // Has to exist before the manager is made: the default constructor asks for the bundle's
    // folder name while it runs.
    platformtest::PlatformTestEnvironment environment(base::Value::dictionary({{"CFBundleIdentifier", ".."}}));
    EXPECT_EQ(base::make<TRMFileManager>()->rootPath(), base::cachesDirectory() / "com.tremor.data" / "_");
}

TEST_F(TRMFileManagerTest, LaysOutTheTreeAndHidesDotFiles) {
    EXPECT_EQ(manager->activePath(), root / "v3" / "active");
    for (const fs::path& dir : {manager->activePath(), manager->processingPath(), manager->preparedPath()}) {
        EXPECT_TRUE(fs::is_directory(dir)) << dir;
        // The mask keeps the nine rwx bits, so a set-group-ID bit inherited from the parent
        // directory does not fail the check.
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms(0700));
    }
    std::optional<base::FolderLock> live;
    const auto report = manager->setupNewPathForExecutionIdentifier("exec-1", live);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, manager->activePath() / "exec-1");
    touch(manager->activePath() / ".hidden");
    touch(manager->activePath() / "a.gz");
    EXPECT_EQ(names(manager->activePathContents()), (std::vector<std::string>{"a.gz", "exec-1"}));
    std::vector<std::string> extensions;
    // Extensions arrive without their dot: "a.gz" gives "gz", the directory "exec-1" gives "", and
    // ".hidden" is not visited.
    manager->enumerateFilesInActiveDirectory([&](const fs::path&, const std::string& ext) { extensions.push_back(ext); });
    std::sort(extensions.begin(), extensions.end());
    EXPECT_EQ(extensions, (std::vector<std::string>{"", "gz"}));

    // True although pending was never made: a directory that cannot be opened lists as empty, so
    // nothing in it can fail.
    EXPECT_TRUE(manager->removeContentsOfAllPaths());
    EXPECT_TRUE(fs::exists(manager->activePath() / ".hidden")) << "hidden entries are left alone";
    EXPECT_TRUE(manager->activePathContents().empty());
}

// Another copy of the game started with the same home must never find a launch's report directory unlocked, from
// the moment it can be listed until the launch ends.
TEST_F(TRMFileManagerTest, ALaunchsReportIsLockedForAsLongAsItsLockLives) {
    std::optional<base::FolderLock> live;
    const auto report = manager->setupNewPathForExecutionIdentifier("exec-1", live);
    ASSERT_TRUE(report);
    ASSERT_TRUE(live && live->held());
    // The lock was taken under the hidden name, so this also shows that it stays with the
    // directory through the rename. Wait::Never makes the attempt return at once instead of
    // blocking on this test's own lock.
    EXPECT_FALSE(base::FolderLock(*report, base::FolderLock::Wait::Never).held());
    EXPECT_EQ(names(manager->activePathContents()), std::vector<std::string>{"exec-1"});
    // Iterates the raw directory, since activePathContents would hide a leftover ".exec-1.new".
    EXPECT_EQ(std::distance(fs::directory_iterator(manager->activePath()), fs::directory_iterator()), 1)
        << "nothing is left under the name it was made with";
    live.reset();  // the launch ended (a crash lets go of it too)
    EXPECT_TRUE(base::FolderLock(*report, base::FolderLock::Wait::Never).held());
}

// A launch killed between making its report directory and renaming it leaves it under its hidden name: a later
// start removes it once clearly abandoned, never one another copy of the game may be setting up right now.
TEST_F(TRMFileManagerTest, AStartRemovesTheReportSetUpsOfKilledLaunches) {
    // Plants a folder under the name a set-up uses before its rename, and backdates it because the
    // sweep judges age by the modification time.
    const auto hidden = [&](const char* identifier, std::chrono::minutes age) {
        const fs::path path = manager->activePath() / ("." + std::string(identifier) + ".new");
        fs::create_directory(path);
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    };
    // Eleven minutes must stay above FileManager::abandonedTemporaryAge; if that is raised past
    // it, this folder is kept and the test fails.
    const fs::path killed = hidden("killed", std::chrono::minutes(11));
    const fs::path beingMade = hidden("being-made", std::chrono::minutes(0));
    const fs::path locked = hidden("locked", std::chrono::minutes(11));
    const fs::path holding = hidden("holding", std::chrono::minutes(11));
    touch(holding / "record");
    // This folder is old enough to go, so the lock held here is what keeps it.
    base::FolderLock settingUp(locked);
    // The fixture has already called this once; directories that exist are accepted, and the sweep
    // runs again. Its outcome is not part of the return value, so the folders are checked
    // directly.
    ASSERT_TRUE(manager->prepareForNewLaunch());
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(beingMade));
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_TRUE(fs::exists(holding / "record")) << "not an empty set-up: not ours to remove";
}

TEST_F(TRMFileManagerTest, MovesStopAtTheFirstFailureAndRemovalsTryEverything) {
    touch(manager->processingPath() / "one");
    touch(manager->processingPath() / "two");
    touch(manager->preparedPath() / "one");  // the destination is taken: the move of "one" fails
    const auto before = names(manager->processingPathContents());
    EXPECT_FALSE(manager->moveProcessingContentsToPrepared());
    const auto after = names(manager->processingPathContents());
    EXPECT_TRUE(std::find(after.begin(), after.end(), "one") != after.end());
    // Listing order decides the count: if "one" comes first, both entries stay; if "two" comes
    // first, it has already moved and one entry stays.
    EXPECT_LE(after.size(), before.size());

    fs::remove(manager->preparedPath() / "one");
    EXPECT_TRUE(manager->moveProcessingContentsToPrepared());
    EXPECT_EQ(names(manager->preparedPathContents()), (std::vector<std::string>{"one", "two"}));
    // An empty file answers 0, which is distinct from the empty optional a missing file gives.
    EXPECT_EQ(manager->fileSizeAtPath(manager->preparedPath() / "one"), 0u);
    EXPECT_FALSE(manager->fileSizeAtPath(root / "missing"));

    // Root ignores permission bits, so the failure below could not be provoked.
    if (geteuid() != 0) {
        fs::create_directory(manager->processingPath() / "locked");
        touch(manager->processingPath() / "locked" / "inner");
        // Without write permission on processing, no entry can be unlinked from it. It is emptied
        // first, so its failure comes before prepared is reached.
        fs::permissions(manager->processingPath(), fs::perms(0555));
        EXPECT_FALSE(manager->removeContentsOfAllPaths());
        EXPECT_TRUE(manager->preparedPathContents().empty()) << "the other directories are still emptied";
    }
}

TEST_F(TRMFileManagerTest, LegacyMarkerClearsTheRootButKeepsTheUsageEvents) {
    // Without the "sendable" marker this changes nothing.
    manager->removeLegacyDirectories();
    EXPECT_TRUE(fs::exists(manager->structurePath()));
    touch(root / "sendable");
    fs::create_directories(root / "old-reports" / "r1");
    fs::create_directories(root / "analytics" / "v1" / "ACTIVE");
    touch(root / "analytics" / "v1" / "ACTIVE" / "0.log");
    manager->removeLegacyDirectories();
    EXPECT_FALSE(fs::exists(root / "sendable"));
    EXPECT_FALSE(fs::exists(root / "old-reports"));
    // The current v3 tree goes as well, so the directories have to be made again before further
    // use.
    EXPECT_FALSE(fs::exists(manager->structurePath()));
    EXPECT_TRUE(fs::exists(root / "analytics" / "v1" / "ACTIVE" / "0.log")) << "the usage-event tree is not ours";
    fs::create_directories(manager->processingPath());  // for TearDown
}

TEST_F(TRMFileManagerTest, ReportsReadTheirMetadataAndFiles) {
    std::optional<base::FolderLock> live;
    const fs::path dir = *manager->setupNewPathForExecutionIdentifier("exec-2", live);
    EXPECT_FALSE(TRMInternalReport::reportWithPath(dir)) << "no metadata";
    touch(dir / "metadata.trmrecord", "{\"identity\":{\"api_key\":\"k\",\"started_at\":1700000000}}\n");
    EXPECT_FALSE(TRMInternalReport::reportWithPath(dir)) << "no session identifier";

    // Replaces the earlier metadata. Display and build versions differ on purpose: the report must
    // answer "6.1" and "1.2", not "#1" and "7".
    touch(dir / "metadata.trmrecord",
          "{\"identity\":{\"api_key\":\"k\",\"started_at\":1700000000,\"session_id\":\"exec-2\"}}\n"
          "{\"host\":{\"os_display_version\":\"6.1\",\"os_build_version\":\"#1\"}}\n"
          "{\"application\":{\"build_version\":\"7\",\"display_version\":\"1.2\"}}\n");
    // None of these files makes the report worth submitting.
    for (const char* name : {"binary_images.trmrecord", "log_a.trmrecord", "user_compacted_kv.trmrecord"}) {
        touch(dir / name);
    }
    base::Ref<TRMInternalReport> report = TRMInternalReport::reportWithPath(dir);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->identifier(), "exec-2");
    EXPECT_EQ(report->APIKey(), "k");
    EXPECT_EQ(report->dateCreated()->timeIntervalSince1970(), 1700000000.0);
    EXPECT_EQ(report->OSVersion(), "6.1");
    EXPECT_EQ(report->bundleShortVersionString(), "1.2");
    EXPECT_FALSE(report->needsToBeSubmitted());
    EXPECT_FALSE(report->isCrash());

    // The same report object is asked again after files appear, so its answers must come from the
    // directory as it is now, not from when it was loaded.
    touch(dir / "errors_b.trmrecord");
    EXPECT_TRUE(report->needsToBeSubmitted());
    EXPECT_FALSE(report->isCrash());
    touch(dir / "signal.trmrecord");
    EXPECT_TRUE(report->isCrash());

    std::vector<std::string> crashFiles;
    report->enumerateSymbolicatableFilesInContent([&](const fs::path& p) { crashFiles.push_back(p.filename()); });
    EXPECT_EQ(crashFiles, TRMInternalReport::crashFilenames());
}

}  // namespace
