#include "base/fs/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace base {

FolderLock::FolderLock(const std::filesystem::path& folder, Wait wait) {
    // A folder, or a file (a stray FIFO must not block the open).
    const int fd = ::open(folder.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    const int operation = wait == Wait::UntilFree ? LOCK_EX : LOCK_EX | LOCK_NB;
    int locked;
    while ((locked = ::flock(fd, operation)) != 0 && errno == EINTR) {
    }
    struct stat st{};
    // A folder (or file) removed while we waited has no links left: what it held is gone, and so is the point of its lock.
    if (locked != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
        ::close(fd);
        return;
    }
    _fd = fd;
}

FolderLock::~FolderLock() { release(); }

FolderLock::FolderLock(FolderLock&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        _fd = std::exchange(other._fd, -1);
    }
    return *this;
}

void FolderLock::release() noexcept {
    if (_fd >= 0) ::close(_fd);  // closing lets go of the lock
    _fd = -1;
}

}  // namespace base
