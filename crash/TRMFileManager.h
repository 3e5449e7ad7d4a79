// The crash reports' directory tree: <Caches>/com.tremor.data/<bundle id>/v3/{active,pending,processing,prepared}.
// Not locked: callers serialise moves (the crash kit's work queue) as they need; a report directory is in the hands
// of the process holding its lock (see TRMInternalReport::claim).
// Created by the crash kit; shared by reference.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/fs/FolderLock.h"

class TRMInternalReport;

class TRMFileManager : public base::Object {
public:
    using Path = std::filesystem::path;
    using FileBlock = std::function<void(const Path& path, const std::string& extension)>;

    TRMFileManager();
    // A tree under another root (tests, or a second kit).
    explicit TRMFileManager(Path rootPath);

    [[nodiscard]] const Path& rootPath() const { return _rootPath; }
    [[nodiscard]] Path structurePath() const { return _rootPath / "v3"; }
    [[nodiscard]] Path activePath() const { return structurePath() / "active"; }
    [[nodiscard]] Path pendingPath() const { return structurePath() / "pending"; }
    [[nodiscard]] Path processingPath() const { return structurePath() / "processing"; }
    [[nodiscard]] Path preparedPath() const { return structurePath() / "prepared"; }

    // Full paths of the visible entries (names not beginning with "."), in directory order; symbolic links are left out.
    [[nodiscard]] std::vector<Path> contentsOfDirectory(const Path& path) const;
    [[nodiscard]] std::vector<Path> activePathContents() const { return contentsOfDirectory(activePath()); }
    [[nodiscard]] std::vector<Path> processingPathContents() const { return contentsOfDirectory(processingPath()); }
    [[nodiscard]] std::vector<Path> preparedPathContents() const { return contentsOfDirectory(preparedPath()); }
    void enumerateFilesInDirectory(const Path& path, const FileBlock& block) const;
    void enumerateFilesInActiveDirectory(const FileBlock& block) const { enumerateFilesInDirectory(activePath(), block); }
    void enumerateFilesInPreparedDirectory(const FileBlock& block) const {
        enumerateFilesInDirectory(preparedPath(), block);
    }
    void enumerateReportsInProcessingDirectory(
        const std::function<void(TRMInternalReport* report, const Path& path)>& block) const;

    bool createDirectoryAtPath(const Path& path) const;
    bool removeItemAtPath(const Path& path) const;
    bool removeContentsOfDirectoryAtPath(const Path& path) const;
    bool moveItemAtPath(const Path& path, const Path& directory) const;
    bool moveItemsFromDirectory(const Path& from, const Path& to) const;
    [[nodiscard]] std::optional<uint64_t> fileSizeAtPath(const Path& path) const;

    // Makes the tree, and removes the hidden folders that set-ups of report directories cut short left in active.
    bool prepareForNewLaunch() const;
    // active/<identifier>; nothing when it cannot be made. It is made under a hidden name and locked before it gets
    // its own, so that no other copy of the game sharing the tree ever finds this launch's report unlocked; lock
    // then holds that lock (this process's for its life: a crash lets go of it with the process).
    std::optional<Path> setupNewPathForExecutionIdentifier(const std::string& identifier,
                                                           std::optional<base::FolderLock>& lock) const;
    // When the older layout's "sendable" marker exists: everything under the root except "analytics".
    void removeLegacyDirectories() const;
    bool moveProcessingContentsToPrepared() const { return moveItemsFromDirectory(processingPath(), preparedPath()); }
    bool movePendingToProcessing() const { return moveItemsFromDirectory(pendingPath(), processingPath()); }
    bool removeContentsOfProcessingPath() const { return removeContentsOfDirectoryAtPath(processingPath()); }
    bool removeContentsOfPendingPath() const { return removeContentsOfDirectoryAtPath(pendingPath()); }
    bool removeContentsOfAllPaths() const;

private:
    void removeAbandonedReportSetups() const;

    Path _rootPath;
};
