// File helpers that report failure as a result plus an Error (POSIXErrorDomain, code errno) and never throw.
// Any thread; stateless.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/value/Date.h"
#include "base/value/Error.h"
#include "base/value/Value.h"

namespace base {

struct FileAttributes {
    std::uint64_t size = 0;  // bytes; 0 for a directory
    Date modificationDate;
    bool isDirectory = false;
};

class FileManager {
public:
    using Path = std::filesystem::path;

    // Writes the bytes to a temporary file beside the target, flushes it to disk, then renames it over
    // the target: a reader sees the old contents or the new, never a mix. The parent must exist. Through a
    // link, the file it names is replaced and the link stays. A device or a pipe at path (also through a
    // link, as /dev/stdout) gets the bytes written into it instead, and stays: a failed write there (a full
    // device, a pipe whose reader went away, or that no one reads, ENXIO) is reported.
    static bool writeAtomically(const Path& path, std::span<const std::uint8_t> bytes, Error* error = nullptr);
    static bool writeAtomically(const Path& path, std::string_view bytes, Error* error = nullptr);
    // A write holds its bytes in memory and takes well under a second: a temporary unchanged this long was left
    // by a process that ended mid-way, where one changed more lately may be another process's write in progress.
    static constexpr std::chrono::minutes abandonedTemporaryAge{10};
    // Removes the temporary files that writes of path (through a link: of the file it names) left behind when
    // the process was killed mid-way; answers how many. Only while no one writes the file (under a lock all its
    // writers take), or, where others may (another copy of the game), with olderThan: a temporary changed more
    // lately than that may be a write in progress and stays.
    static int removeAbandonedTemporaryFiles(const Path& path,
                                             std::chrono::seconds olderThan = std::chrono::seconds(0));
    // The same for every file of directory (its other hidden files stay).
    static int removeAbandonedTemporaryFilesInDirectory(const Path& directory,
                                                        std::chrono::seconds olderThan = std::chrono::seconds(0));
    // Removes the regular files of directory whose names are chosen and, with olderThan, that were not changed
    // in that long; answers how many.
    static int removeFilesInDirectory(const Path& directory, std::chrono::seconds olderThan,
                                      const std::function<bool(const std::string& name)>& chosen);
    // The whole file; nothing (and an error) when it cannot be read. A pipe in its place is refused at once (EINVAL),
    // without waiting for a writer, and left as it is.
    [[nodiscard]] static std::optional<Data> readFile(const Path& path, Error* error = nullptr);
    [[nodiscard]] static std::optional<std::string> readTextFile(const Path& path, Error* error = nullptr);

    // With intermediates, an existing directory is success; without, the parent must exist and the
    // directory must not.
    static bool createDirectory(const Path& path, bool withIntermediateDirectories, Error* error = nullptr);
    // Fails when the destination exists. Across file systems it copies, then removes the source; a copy
    // that fails, or a source that cannot be removed, leaves the source whole and no destination.
    static bool moveItem(const Path& from, const Path& to, Error* error = nullptr);
    // Copies a file or a whole directory tree; fails when the destination exists. A copy that fails part-way
    // is removed.
    static bool copyItem(const Path& from, const Path& to, Error* error = nullptr);
    // Removes a file or a whole directory tree; fails when nothing is there.
    static bool removeItem(const Path& path, Error* error = nullptr);
    // Removes path when it is an empty directory, one left in the place of a file that every write of the file
    // would fail on; answers whether it did. Anything else there stays.
    static bool removeEmptyDirectory(const Path& path) noexcept;
    // Names of the entries of a directory (not "." or ".."), sorted.
    [[nodiscard]] static std::optional<std::vector<std::string>> contentsOfDirectory(const Path& path,
                                                                                     Error* error = nullptr);

    [[nodiscard]] static bool fileExists(const Path& path) noexcept;
    [[nodiscard]] static bool fileExists(const Path& path, bool* isDirectory) noexcept;
    [[nodiscard]] static bool isDirectory(const Path& path) noexcept;
    [[nodiscard]] static std::optional<FileAttributes> attributesOfItem(const Path& path, Error* error = nullptr);
};

namespace detail {
// writeAtomically with a hook run after the temporary file is written and flushed and before the
// rename; a hook returning false stands for a failure there (tests).
bool writeAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, Error* error,
                     const std::function<bool(const std::filesystem::path& temporary)>& beforeRename);
// moveItem with the removal of the source after a copy to another file system given (tests stand a failing
// one in for it).
bool moveItem(const std::filesystem::path& from, const std::filesystem::path& to, Error* error,
              const std::function<bool(const std::filesystem::path& source, Error* error)>& removeSource);
}  // namespace detail

}  // namespace base
