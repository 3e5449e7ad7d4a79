// An exclusive advisory lock (flock) on a folder, held while the object lives. Processes (and threads) that
// share files in a folder take it around each read-modify-write of them, so that none overwrites another's
// change; a lock held for longer marks the folder as in use. The lock is on the folder itself: a file in it
// that is replaced by a rename would take a lock on it away. A file that is only ever removed, never replaced
// (a package being sent), may be locked the same way, to mark it as in use. Any thread; move-only.
#pragma once

#include <filesystem>

namespace base {

class FolderLock {
public:
    enum class Wait { UntilFree, Never };

    // Waits for the lock, or with Wait::Never holds nothing when another has it. Holds nothing when the folder
    // (or file) cannot be opened, or when it was removed before the lock was had (whoever removed it held the lock).
    explicit FolderLock(const std::filesystem::path& folder, Wait wait = Wait::UntilFree);
    ~FolderLock();
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    [[nodiscard]] bool held() const noexcept { return _fd >= 0; }
    // Lets go of the lock now.
    void release() noexcept;

private:
    int _fd = -1;
};

}  // namespace base
