/*
 * Exercises the lock within one process: each FolderLock opens the path itself, and flock treats
 * separate opens as rivals, so a second object stands in for another process. Probes with
 * Wait::Never test whether the lock is free without blocking, while threads play the waiters that
 * must find their target gone.
 */
#include "base/fs/FolderLock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <utility>

#include "base/fs/testing/LockWaiters.h"
#include "base/fs/testing/TemporaryDirectory.h"

namespace base {
namespace {

TEST(FolderLock, OneHolderAtATimeUntilReleased) {
    testing::TemporaryDirectory dir;
    FolderLock first(dir.path());
    ASSERT_TRUE(first.held());
    EXPECT_FALSE(FolderLock(dir.path(), FolderLock::Wait::Never).held());

    FolderLock moved = std::move(first);
    // The move left -1 in the source, so its destructor cannot close the descriptor that now
    // belongs to the other object.
    EXPECT_FALSE(first.held());
    EXPECT_FALSE(FolderLock(dir.path(), FolderLock::Wait::Never).held());
    moved.release();
    EXPECT_TRUE(FolderLock(dir.path(), FolderLock::Wait::Never).held());
}

TEST(FolderLock, NothingIsHeldOnAMissingOrRemovedFolder) {
    testing::TemporaryDirectory dir;
    EXPECT_FALSE(FolderLock(dir / "missing").held());

    // Whoever holds the lock removes the folder: one that was waiting for it gets nothing.
    const auto folder = dir / "fragment";
    std::filesystem::create_directory(folder);
    std::optional<FolderLock> remover(std::in_place, folder);
    ASSERT_TRUE(remover->held());
    std::thread waiter([&] { EXPECT_FALSE(FolderLock(folder).held()); });
    // Removing the folder before the waiter blocks could make its open fail, and the link count
    // check after the lock would go untested.
    EXPECT_TRUE(testing::untilSomeoneWaitsToLock(folder));
    std::filesystem::remove(folder);
    // Closing the descriptor wakes the waiter, which then sees zero links and drops its lock.
    remover.reset();
    waiter.join();
}

// A file that is only removed when done (a package being sent) is locked as a folder is.
TEST(FolderLock, AFileIsLockedUntilReleasedOrRemoved) {
    testing::TemporaryDirectory dir;
    const auto file = dir / "package";
    std::ofstream(file) << "body";
    std::optional<FolderLock> sender(std::in_place, file, FolderLock::Wait::Never);
    ASSERT_TRUE(sender->held());
    EXPECT_FALSE(FolderLock(file, FolderLock::Wait::Never).held());
    std::thread waiter([&] { EXPECT_FALSE(FolderLock(file).held()); });
    EXPECT_TRUE(testing::untilSomeoneWaitsToLock(file));
    std::filesystem::remove(file);
    sender.reset();
    waiter.join();
    EXPECT_FALSE(FolderLock(file, FolderLock::Wait::Never).held());
}

}  // namespace
}  // namespace base
