// The read side of one report directory: its identifier, metadata and which record files it holds.
// One thread at a time (the metadata is read once and cached).
// Made by the file manager or the crash kit; shared by reference.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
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
};
