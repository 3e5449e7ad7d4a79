#include "crash/TRMFileManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/fs/Directories.h"
#include "base/fs/FileManager.h"
#include "base/text/Log.h"
#include "crash/TRMInternalReport.h"
#include "platform/LOMApplication.h"

using base::FileManager;

TRMFileManager::TRMFileManager()
    : TRMFileManager(base::cachesDirectory() / "com.tremor.data" / LOMApplicationBundleFolderName()) {}

TRMFileManager::TRMFileManager(Path rootPath) : _rootPath(std::move(rootPath)) {}

std::vector<TRMFileManager::Path> TRMFileManager::contentsOfDirectory(const Path& path) const {
    std::vector<Path> entries;
    // readdir keeps the file system's own order.
    DIR* dir = opendir(path.c_str());
    if (!dir) return entries;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // Nothing here is ever a link: one planted in the tree would have reports read, sent or removed elsewhere.
        struct stat st{};
        if (entry->d_type == DT_LNK ||
            (entry->d_type == DT_UNKNOWN && fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(st.st_mode)))
            continue;
        entries.push_back(path / entry->d_name);
    }
    closedir(dir);
    return entries;
}

void TRMFileManager::enumerateFilesInDirectory(const Path& path, const FileBlock& block) const {
    for (const Path& entry : contentsOfDirectory(path)) {
        std::string extension = entry.extension().string();
        if (!extension.empty()) extension.erase(0, 1);
        block(entry, extension);
    }
}

void TRMFileManager::enumerateReportsInProcessingDirectory(
    const std::function<void(TRMInternalReport*, const Path&)>& block) const {
    for (const Path& entry : contentsOfDirectory(processingPath())) {
        base::Ref<TRMInternalReport> report = TRMInternalReport::reportWithPath(entry);
        block(report.get(), entry);
    }
}

bool TRMFileManager::createDirectoryAtPath(const Path& path) const {
    base::Error error;
    if (!FileManager::createDirectory(path, true, &error)) {
        base::log("[FileManager] Unable to create directory %s", error.description().c_str());
        return false;
    }
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms(0700), ignored);  // reports hold memory and user keys
    return true;
}

bool TRMFileManager::removeItemAtPath(const Path& path) const {
    if (path.empty()) return false;
    base::Error error;
    if (!FileManager::removeItem(path, &error)) {
        base::log("[FileManager] Failed to remove file '%s' : %s", path.c_str(), error.description().c_str());
        return false;
    }
    return true;
}

bool TRMFileManager::removeContentsOfDirectoryAtPath(const Path& path) const {
    bool all = true;
    for (const Path& entry : contentsOfDirectory(path)) all = removeItemAtPath(entry) && all;
    return all;
}

bool TRMFileManager::moveItemAtPath(const Path& path, const Path& directory) const {
    if (path.empty() || directory.empty()) {
        base::log("[FileManager] Failed to move file, inputs invalid");
        return false;
    }
    base::Error error;
    if (!FileManager::moveItem(path, directory / path.filename(), &error)) {
        base::log("[FileManager] Failed to move file: %s", error.description().c_str());
        return false;
    }
    return true;
}

bool TRMFileManager::moveItemsFromDirectory(const Path& from, const Path& to) const {
    for (const Path& entry : contentsOfDirectory(from)) {
        if (!moveItemAtPath(entry, to)) return false;
    }
    return true;
}

std::optional<uint64_t> TRMFileManager::fileSizeAtPath(const Path& path) const {
    base::Error error;
    const auto attributes = FileManager::attributesOfItem(path, &error);
    if (!attributes) {
        base::log("[Client] Unable to read file size: %s", error.description().c_str());
        return std::nullopt;
    }
    return attributes->size;
}

namespace {
// A report directory is made in active as "." + identifier + this, then locked and renamed.
constexpr const char* kSetupSuffix = ".new";
}  // namespace

bool TRMFileManager::prepareForNewLaunch() const {
    if (!createDirectoryAtPath(activePath()) || !createDirectoryAtPath(processingPath()) ||
        !createDirectoryAtPath(preparedPath()))
        return false;
    removeAbandonedReportSetups();
    return true;
}

void TRMFileManager::removeAbandonedReportSetups() const {
    // A launch killed between making its report directory and renaming it leaves it empty under the hidden name,
    // which nothing lists. Another copy of the game sharing the tree may be making its own right now (locked only
    // a moment after it is made, and its lock must not be taken from it): only an unlocked one left unchanged as
    // long as no set-up takes is abandoned. A hidden folder with something in it is not one of ours: it stays.
    const auto changedBefore = std::filesystem::file_time_type::clock::now() - FileManager::abandonedTemporaryAge;
    std::error_code listing;
    for (std::filesystem::directory_iterator it(activePath(), listing), end; !listing && it != end;
         it.increment(listing)) {
        const Path& path = it->path();
        const std::string name = path.filename().string();
        std::error_code ec;
        if (!name.starts_with(".") || !name.ends_with(kSetupSuffix) || it->is_symlink(ec) || !it->is_directory(ec))
            continue;
        const auto changed = std::filesystem::last_write_time(path, ec);
        if (ec || changed > changedBefore) continue;
        const base::FolderLock abandoned(path, base::FolderLock::Wait::Never);
        if (abandoned.held() && std::filesystem::is_empty(path, ec) && !ec) std::filesystem::remove(path, ec);
    }
}

std::optional<TRMFileManager::Path> TRMFileManager::setupNewPathForExecutionIdentifier(
    const std::string& identifier, std::optional<base::FolderLock>& lock) const {
    const Path path = activePath() / identifier;
    const Path hidden = activePath() / ("." + identifier + kSetupSuffix);
    if (!createDirectoryAtPath(hidden)) return std::nullopt;
    lock.emplace(hidden, base::FolderLock::Wait::Never);
    base::Error error;
    if (!lock->held() || !FileManager::moveItem(hidden, path, &error)) {
        base::log("[FileManager] Unable to set up the report directory %s %s", path.c_str(), error.description().c_str());
        lock.reset();
        removeItemAtPath(hidden);
        return std::nullopt;
    }
    return path;
}

void TRMFileManager::removeLegacyDirectories() const {
    if (!FileManager::fileExists(_rootPath / "sendable")) return;
    // Everything under the root but the usage-event kit's tree, which shares the root and is not ours.
    std::error_code listing;
    for (const auto& entry : std::filesystem::directory_iterator(_rootPath, listing)) {
        if (entry.path().filename() == "analytics") continue;
        base::Error error;
        if (!FileManager::removeItem(entry.path(), &error)) {
            base::log("[Tremor:FileManager] Unable to remove legacy directory structure %s",
                      error.description().c_str());
        }
    }
    base::log("[Tremor:FileManager] Removed legacy structure at %s", _rootPath.c_str());
}

bool TRMFileManager::removeContentsOfAllPaths() const {
    const bool processing = removeContentsOfProcessingPath();
    const bool pending = removeContentsOfPendingPath();
    const bool prepared = removeContentsOfDirectoryAtPath(preparedPath());
    const bool active = removeContentsOfDirectoryAtPath(activePath());
    return processing && pending && prepared && active;
}
