#include "base/fs/ProcessHomes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace base::detail {

namespace {

// The process a folder is named after, or 0 when its name is not "<prefix><pid>-XXXXXX".
pid_t ownerOf(const std::string& name, const std::string& prefix) {
    if (!name.starts_with(prefix)) return 0;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 6) return 0;
    pid_t pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9' || pid > 99999999) return 0;
        pid = pid * 10 + (rest[i] - '0');
    }
    return pid;
}

int openFolder(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

std::filesystem::path makeProcessHome(const std::filesystem::path& parent, const std::string& prefix) {
    // A process that ends by another's removal between mkdtemp and the lock finds its folder gone
    // (no links left) once the lock is its own, and makes another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::string pattern = (parent / (prefix + std::to_string(getpid()) + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data())) return {};
        const int fd = openFolder(pattern);
        if (fd < 0) continue;
        struct stat st{};
        if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
            return pattern;  // the descriptor stays open, and the lock held, for the process's life
        }
        ::close(fd);
    }
    return {};
}

void removeHomesOfEndedProcesses(const std::filesystem::path& parent, const std::string& prefix) {
    std::error_code ec;
    std::vector<std::filesystem::path> candidates;
    for (std::filesystem::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
        const pid_t pid = ownerOf(it->path().filename().string(), prefix);
        // A live process keeps its folder, also one that holds no lock (made before folders had one).
        if (pid > 0 && pid != getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) candidates.push_back(it->path());
    }
    for (const auto& path : candidates) {
        const int fd = openFolder(path);
        if (fd < 0) continue;
        struct stat st{};
        if (::fstat(fd, &st) == 0 && st.st_uid == ::getuid() && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::filesystem::remove_all(path, ec);
        }
        ::close(fd);
    }
}

}  // namespace base::detail
