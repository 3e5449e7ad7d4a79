#include "base/fs/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/fs/SigpipeGuard.h"

namespace base {

namespace {

namespace stdfs = std::filesystem;

// An open file descriptor, closed on destruction.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) noexcept : _fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& o) noexcept : _fd(std::exchange(o._fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o) {
            reset();
            _fd = std::exchange(o._fd, -1);
        }
        return *this;
    }
    [[nodiscard]] int get() const noexcept { return _fd; }
    explicit operator bool() const noexcept { return _fd >= 0; }
    // Closes now, reporting close's own failure (a late write error on some file systems).
    bool close() noexcept {
        const int fd = std::exchange(_fd, -1);
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() noexcept {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

private:
    int _fd;
};

bool fail(Error* error, int code, const std::string& what, const stdfs::path& path) {
    setError(error, Error::withDescription(std::string(POSIXErrorDomain), code,
                                           what + " \u201c" + path.string() + "\u201d: " + std::strerror(code)));
    return false;
}

bool fail(Error* error, const std::error_code& ec, const std::string& what, const stdfs::path& path) {
    return fail(error, ec.value() ? ec.value() : EIO, what, path);
}

// Copies back under source what is missing of copy (a removal of source stopped part-way); false when it cannot.
bool restoreMissing(const stdfs::path& copy, const stdfs::path& source) {
    std::error_code ec;
    const stdfs::file_status status = stdfs::symlink_status(source, ec);
    if (!stdfs::exists(status)) {
        stdfs::copy(copy, source, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
        return !ec;
    }
    if (!stdfs::is_directory(status)) return true;  // a file or link still there is whole: removal is one step
    for (stdfs::directory_iterator it(copy, ec), end; !ec && it != end; it.increment(ec))
        if (!restoreMissing(it->path(), source / it->path().filename())) return false;
    return !ec;
}

// False with errno set when a write fails (EIO for one that takes nothing).
bool writeAll(int fd, const std::uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// The mode a replaced file keeps, else the one a plain creation gives (0666 less the process's umask,
// which the kernel reports without changing it). mkstemp's own 0600 would be narrower than asked, a fixed
// 0644 would ignore a private umask.
mode_t replacementMode(const stdfs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    mode_t mask = 022;
    if (UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC)); status) {
        char text[4096];
        const ssize_t n = ::read(status.get(), text, sizeof text - 1);
        text[std::max<ssize_t>(n, 0)] = '\0';
        if (const char* line = std::strstr(text, "\nUmask:"))
            mask = static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8));
    }
    return 0666 & ~mask;
}

// Every temporary file of an atomic write is named "." + the target's name + this + six characters.
constexpr std::string_view kTemporaryMark = ".tmp-";

bool isTemporaryFileName(std::string_view name) {
    const size_t mark = name.rfind(kTemporaryMark);
    return name.starts_with('.') && mark != std::string_view::npos && mark > 1 &&
           name.size() == mark + kTemporaryMark.size() + 6;
}

// The path a chain of links at path ends at (path itself when it is no link), whether or not a file is there yet;
// relative links count from their own folder. Empty when the chain loops.
stdfs::path linkedPath(const stdfs::path& path) {
    stdfs::path current = path;
    for (int links = 0; links <= 40; ++links) {  // the kernel's own bound on a chain
        std::error_code ec;
        if (!stdfs::is_symlink(current, ec)) return current;
        const stdfs::path next = stdfs::read_symlink(current, ec);
        if (ec) return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return {};
}

// A device or a pipe gets the bytes written into it, as any program writing to it would. A pipe that no one
// reads fails at once (ENXIO) instead of holding the writer, and every queue waiting on it, for good.
bool writeInto(const stdfs::path& path, std::span<const std::uint8_t> bytes, Error* error) {
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return fail(error, errno, "Could not open", path);
    // Once open, the writes wait for a slow reader as usual.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags == -1 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == -1)
        return fail(error, errno, "Could not open", path);
    // A pipe whose reader went away fails the write instead of ending the process.
    const SigpipeGuard guard;
    if (!writeAll(fd.get(), bytes.data(), bytes.size())) return fail(error, errno, "Could not write", path);
    if (!fd.close() && errno != EINTR) return fail(error, errno, "Could not close", path);
    return true;
}

}  // namespace

bool detail::writeAtomically(const stdfs::path& path, std::span<const std::uint8_t> bytes, Error* error,
                             const std::function<bool(const stdfs::path&)>& beforeRename) {
    // Nothing is renamed over a device or a pipe (also one named through a link, as /dev/stdout): that would
    // take the node away and leave a plain file in its place.
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)))
        return writeInto(path, bytes, error);
    // Through a link, the file it names is replaced and the link stays.
    const stdfs::path target = linkedPath(path);
    if (target.empty()) return fail(error, ELOOP, "Could not write", path);
    const stdfs::path dir = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
    std::string pattern = (dir / ("." + target.filename().string() + std::string(kTemporaryMark) + "XXXXXX")).string();
    UniqueFd fd(::mkstemp(pattern.data()));
    if (!fd) return fail(error, errno, "Could not create a temporary file for", path);
    const stdfs::path temporary = pattern;
    // Whatever happens below, the target is either untouched or wholly replaced.
    auto abandon = [&](int code, const char* what) {
        fd.reset();
        ::unlink(temporary.c_str());
        return fail(error, code, what, path);
    };
    ::fchmod(fd.get(), replacementMode(target));
    if (!writeAll(fd.get(), bytes.data(), bytes.size())) return abandon(errno, "Could not write");
    if (::fsync(fd.get()) != 0) return abandon(errno, "Could not flush");
    if (!fd.close()) return abandon(errno, "Could not close");
    if (beforeRename && !beforeRename(temporary)) return abandon(EIO, "Could not finish writing");
    if (::rename(temporary.c_str(), target.c_str()) != 0) return abandon(errno, "Could not replace");
    // Make the rename itself durable.
    if (UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dirFd) ::fsync(dirFd.get());
    return true;
}

bool FileManager::writeAtomically(const Path& path, std::span<const std::uint8_t> bytes, Error* error) {
    return detail::writeAtomically(path, bytes, error, nullptr);
}

bool FileManager::writeAtomically(const Path& path, std::string_view bytes, Error* error) {
    return detail::writeAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), error,
        nullptr);
}

int FileManager::removeFilesInDirectory(const Path& directory, std::chrono::seconds olderThan,
                                        const std::function<bool(const std::string& name)>& chosen) {
    std::error_code ec;
    int removed = 0;
    const auto changedBefore = stdfs::file_time_type::clock::now() - olderThan;
    for (stdfs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code ignored;
        if (!chosen(it->path().filename().string()) || !it->is_regular_file(ignored)) continue;
        if (olderThan.count() > 0) {
            const auto changed = stdfs::last_write_time(it->path(), ignored);
            if (ignored || changed > changedBefore) continue;
        }
        if (stdfs::remove(it->path(), ignored)) ++removed;
    }
    return removed;
}

int FileManager::removeAbandonedTemporaryFiles(const Path& path, std::chrono::seconds olderThan) {
    // Writes through a link leave theirs beside the file it names.
    const stdfs::path target = linkedPath(path);
    if (target.empty()) return 0;
    const stdfs::path dir = target.has_parent_path() ? target.parent_path() : stdfs::path(".");
    const std::string prefix = "." + target.filename().string() + std::string(kTemporaryMark);
    return removeFilesInDirectory(dir, olderThan, [&](const std::string& name) { return name.starts_with(prefix); });
}

int FileManager::removeAbandonedTemporaryFilesInDirectory(const Path& directory, std::chrono::seconds olderThan) {
    return removeFilesInDirectory(directory, olderThan, isTemporaryFileName);
}

std::optional<Data> FileManager::readFile(const Path& path, Error* error) {
    // Opened without waiting: a pipe in the file's place would hold the open until a writer came, for good.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        fail(error, errno, "Could not open", path);
        return std::nullopt;
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) {
        fail(error, errno, "Could not read", path);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        fail(error, EISDIR, "Could not read", path);
        return std::nullopt;
    }
    if (S_ISFIFO(st.st_mode)) {
        // Its reads would wait for a writer as long as one holds it open: it is no file to read, and stays.
        setError(error, Error::withDescription(std::string(POSIXErrorDomain), EINVAL,
                                               "Could not read \u201c" + path.string() + "\u201d: it is a pipe, not a file"));
        return std::nullopt;
    }
    // A device reads as it always does, waiting for its data.
    if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
        fail(error, errno, "Could not read", path);
        return std::nullopt;
    }
    Data out;
    out.reserve(st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0);
    std::uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(error, errno, "Could not read", path);
            return std::nullopt;
        }
        if (n == 0) break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

std::optional<std::string> FileManager::readTextFile(const Path& path, Error* error) {
    std::optional<Data> data = readFile(path, error);
    if (!data) return std::nullopt;
    return std::string(data->begin(), data->end());
}

bool FileManager::createDirectory(const Path& path, bool withIntermediateDirectories, Error* error) {
    std::error_code ec;
    if (withIntermediateDirectories) {
        stdfs::create_directories(path, ec);
        if (ec) return fail(error, ec, "Could not create the folder", path);
        if (!stdfs::is_directory(path, ec)) return fail(error, EEXIST, "Could not create the folder", path);
        return true;
    }
    if (::mkdir(path.c_str(), 0755) != 0) return fail(error, errno, "Could not create the folder", path);
    return true;
}

bool FileManager::moveItem(const Path& from, const Path& to, Error* error) {
    return detail::moveItem(from, to, error, [](const Path& source, Error* e) { return removeItem(source, e); });
}

bool detail::moveItem(const stdfs::path& from, const stdfs::path& to, Error* error,
                      const std::function<bool(const stdfs::path& source, Error* error)>& removeSource) {
    std::error_code ec;
    if (!stdfs::exists(stdfs::symlink_status(from, ec))) return fail(error, ENOENT, "Could not move", from);
    if (stdfs::exists(stdfs::symlink_status(to, ec))) return fail(error, EEXIST, "Could not move onto", to);
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    if (errno != EXDEV) return fail(error, errno, "Could not move", from);
    // Another file system: copy, then remove the original.
    if (!FileManager::copyItem(from, to, error)) return false;
    if (removeSource(from, error)) return true;
    // A caller told the move failed keeps the source: a copy left beside it would be a second one (a report
    // sent twice). What the removal took of a tree before it stopped is put back from the copy, then the copy
    // goes. Should the source not be made whole again, the copy is the only whole one and stays.
    if (restoreMissing(to, from)) stdfs::remove_all(to, ec);
    return false;
}

bool FileManager::copyItem(const Path& from, const Path& to, Error* error) {
    std::error_code ec;
    if (!stdfs::exists(stdfs::symlink_status(from, ec))) return fail(error, ENOENT, "Could not copy", from);
    if (stdfs::exists(stdfs::symlink_status(to, ec))) return fail(error, EEXIST, "Could not copy onto", to);
    stdfs::copy(from, to, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
    if (ec) {
        // The destination was not there before: what a failed copy made of it is only part of the source.
        std::error_code ignored;
        stdfs::remove_all(to, ignored);
        return fail(error, ec, "Could not copy", from);
    }
    return true;
}

bool FileManager::removeItem(const Path& path, Error* error) {
    std::error_code ec;
    if (!stdfs::exists(stdfs::symlink_status(path, ec))) return fail(error, ENOENT, "Could not remove", path);
    stdfs::remove_all(path, ec);
    if (ec) return fail(error, ec, "Could not remove", path);
    return true;
}

bool FileManager::removeEmptyDirectory(const Path& path) noexcept { return ::rmdir(path.c_str()) == 0; }

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const Path& path, Error* error) {
    std::error_code ec;
    stdfs::directory_iterator it(path, ec);
    if (ec) {
        fail(error, ec, "Could not list", path);
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    if (ec) {
        fail(error, ec, "Could not list", path);
        return std::nullopt;
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool FileManager::fileExists(const Path& path) noexcept {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

bool FileManager::fileExists(const Path& path, bool* isDirectory) noexcept {
    struct stat st{};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (isDirectory) *isDirectory = exists && S_ISDIR(st.st_mode);
    return exists;
}

bool FileManager::isDirectory(const Path& path) noexcept {
    bool dir = false;
    return fileExists(path, &dir) && dir;
}

std::optional<FileAttributes> FileManager::attributesOfItem(const Path& path, Error* error) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) {
        fail(error, errno, "Could not read the attributes of", path);
        return std::nullopt;
    }
    FileAttributes attributes;
    attributes.isDirectory = S_ISDIR(st.st_mode);
    attributes.size = attributes.isDirectory ? 0 : static_cast<std::uint64_t>(st.st_size);
    attributes.modificationDate = Date(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
    return attributes;
}

}  // namespace base
