// The read side of one report directory: its identifier, metadata and which record files it holds.
// One thread at a time (the metadata is read once and cached).
// Made by the file manager or the crash kit; shared by reference.
// Another copy of the game may share the reports' tree: a report is taken in hand (sent, packaged or removed) only
// once claimed, which holds its directory's lock for as long as the report lives. The lock follows the directory
// when it is moved.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/fs/FolderLock.h"
#include "base/value/Date.h"
#include "base/value/Value.h"

class TRMInternalReport : public base::Object {
public:
    using Path = std::filesystem::path;

    // Nothing when the directory's metadata has no readable session identifier.
    static base::Ref<TRMInternalReport> reportWithPath(const Path& path);
    TRMInternalReport(Path path, std::string executionIdentifier);

    static const std::vector<std::string>& crashFilenames();
    static const std::vector<std::string>& submittableFilenames();

    [[nodiscard]] const std::string& identifier() const { return _identifier; }
    [[nodiscard]] const Path& path() const { return _path; }
    void setPath(Path path) { _path = std::move(path); }
    // Locks the directory, without waiting, unless claimed already; NO when another process (the copy of the game
    // whose live report it is, or one handling it) or another report object has it.
    bool claim();
    // Takes over a lock already held on the directory.
    void adoptLock(base::FolderLock lock) { _lock.emplace(std::move(lock)); }
    [[nodiscard]] bool isClaimed() const { return _lock && _lock->held(); }
    [[nodiscard]] std::string directoryName() const { return _path.filename().string(); }
    [[nodiscard]] Path pathForContentFile(const std::string& name) const { return _path / name; }
    [[nodiscard]] Path metadataPath() const { return pathForContentFile("metadata.trmrecord"); }
    [[nodiscard]] Path binaryImagePath() const { return pathForContentFile("binary_images.trmrecord"); }

    [[nodiscard]] bool needsToBeSubmitted() const { return checkExistenceOfAtLeastOnceFileInArray(submittableFilenames()); }
    [[nodiscard]] bool isCrash() const { return checkExistenceOfAtLeastOnceFileInArray(crashFilenames()); }
    [[nodiscard]] bool checkExistenceOfAtLeastOnceFileInArray(const std::vector<std::string>& names) const;
    // Every crash file's path, in order, whether or not it exists.
    void enumerateSymbolicatableFilesInContent(const std::function<void(const Path&)>& block) const;

    const base::Value& metadataSections();
    std::string APIKey();
    std::optional<base::Date> dateCreated();
    std::string OSVersion();
    std::string OSBuildVersion();
    std::string bundleVersion();
    std::string bundleShortVersionString();

    // The metadata sections of a report directory; null when there are none.
    static base::Value readMetadataAtPath(const Path& path);

private:
    const base::Value& field(size_t section, const char* name, const char* key);

    Path _path;
    std::string _identifier;
    std::optional<base::Value> _metadata;
    std::optional<base::FolderLock> _lock;
};
