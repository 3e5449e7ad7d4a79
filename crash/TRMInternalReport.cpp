/*
 * Opens a crash report directory from its metadata and answers questions about what it holds.
 * Reports normally come from reportWithPath, which needs a session identifier and hands over the
 * metadata it has already read. The accessors go through field into that cached metadata, while
 * the crash and submission checks look at the disk on each call. The directory lock is separate
 * from both, and reading does not require it.
 */
#include "crash/TRMInternalReport.h"

#include "base/fs/FileManager.h"
#include "base/text/Log.h"
#include "crash/TRMFile.h"

const std::vector<std::string>& TRMInternalReport::crashFilenames() {
    // Allocated once and never destroyed, so the returned reference stays valid even while other
    // statics are torn down at exit.
    static const auto& names = *new const std::vector<std::string>{"exception.trmrecord", "mach_exception.trmrecord",
                                                   "signal.trmrecord"};
    return names;
}

const std::vector<std::string>& TRMInternalReport::submittableFilenames() {
    static const auto& names = *new const std::vector<std::string>{
        "exception.trmrecord",          "signal.trmrecord",         "custom_exception_a.trmrecord",
        "custom_exception_b.trmrecord", "mach_exception.trmrecord", "errors_a.trmrecord",
        "errors_b.trmrecord"};
    return names;
}

base::Value TRMInternalReport::readMetadataAtPath(const Path& path) {
    base::Value sections = TRMFileReadSections((path / "metadata.trmrecord").c_str(), false);
    return sections.empty() ? base::Value() : sections;
}

base::Ref<TRMInternalReport> TRMInternalReport::reportWithPath(const Path& path) {
    const base::Value metadata = readMetadataAtPath(path);
    const base::Value& identifier = metadata[0]["identity"]["session_id"];
    if (!identifier.isString()) {
        base::log("[Tremor:Crash] Unable to read identifier at path %s", path.c_str());
        return {};
    }
    base::Ref<TRMInternalReport> report = base::make<TRMInternalReport>(path, identifier.asString());
    // Seeds the cache, so that metadataSections does not read the file a second time.
    report->_metadata = metadata;
    return report;
}

TRMInternalReport::TRMInternalReport(Path path, std::string executionIdentifier)
    : _path(std::move(path)), _identifier(std::move(executionIdentifier)) {}

bool TRMInternalReport::claim() {
    // A lock object that is not held does not count as claimed, so a failed attempt can be
    // repeated later.
    if (!isClaimed()) _lock.emplace(_path, base::FolderLock::Wait::Never);
    return isClaimed();
}

bool TRMInternalReport::checkExistenceOfAtLeastOnceFileInArray(const std::vector<std::string>& names) const {
    for (const std::string& name : names) {
        if (base::FileManager::fileExists(pathForContentFile(name))) return true;
    }
    return false;
}

void TRMInternalReport::enumerateSymbolicatableFilesInContent(const std::function<void(const Path&)>& block) const {
    for (const std::string& name : crashFilenames()) block(pathForContentFile(name));
}

const base::Value& TRMInternalReport::metadataSections() {
    // A null result is cached too: a report built without metadata reads once and does not retry,
    // even after setPath.
    if (!_metadata) _metadata = readMetadataAtPath(_path);
    return *_metadata;
}

// Sections are found by position: 0 is identity, 1 host and 2 application. The reference points
// into the cache and must not outlive the report.
const base::Value& TRMInternalReport::field(size_t section, const char* name, const char* key) {
    return metadataSections()[section][name][key];
}

std::string TRMInternalReport::APIKey() { return field(0, "identity", "api_key").stringValue(); }
std::string TRMInternalReport::OSVersion() { return field(1, "host", "os_display_version").stringValue(); }
std::string TRMInternalReport::OSBuildVersion() { return field(1, "host", "os_build_version").stringValue(); }
std::string TRMInternalReport::bundleVersion() { return field(2, "application", "build_version").stringValue(); }
std::string TRMInternalReport::bundleShortVersionString() {
    return field(2, "application", "display_version").stringValue();
}

std::optional<base::Date> TRMInternalReport::dateCreated() {
    const base::Value& started = field(0, "identity", "started_at");
    if (!started.isNumber()) return std::nullopt;
    return base::Date(static_cast<double>(started.unsignedIntegerValue()));
}
