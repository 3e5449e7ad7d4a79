#include "crash/TRMReportsController.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <optional>
#include <string_view>

#include "base/fs/FileManager.h"
#include "base/text/Log.h"
#include "crash/TRMFile.h"
#include "crash/TRMSDKLog.h"
#include "crash/TRMSymbolResolver.h"
#include "platform/LOMDebug.h"
#include "platform/LOMMultipartMimeStreamEncoder.h"
#include "platform/LOMURLBuilder.h"
#include "platform/census/TRMKitRequest.h"
#include "platform/census/TRMNetworkClient.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPackagedMarker = ".packaged";  // in a processing directory: the name of its package
constexpr const char* kPartialExtension = ".partial";  // a package being written: "." + boundary + this
constexpr const char* kPackageExtension = ".multipartmime";  // a whole package: boundary + this

// A new file at path, open for writing, replacing whatever stood there: a link planted there is removed, never
// written through. -1 when it cannot be made.
int createAnew(const fs::path& path) {
    unlink(path.c_str());
    return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// path + ".gz", compressed completely; false (and nothing left) after any failed write. Neither side is a link
// followed: a record that is one is not read, and whatever stands at the destination is replaced, not written through.
bool compressFile(const fs::path& path, const fs::path& destination) {
    const int in = TRMFileOpenForReading(path.c_str(), nullptr);
    if (in < 0) return false;
    const int outFd = createAnew(destination);
    gzFile out = outFd < 0 ? nullptr : gzdopen(outFd, "w");
    if (!out) {
        if (outFd >= 0) {
            close(outFd);
            unlink(destination.c_str());
        }
        close(in);
        return false;
    }
    bool ok = true;
    char buffer[16384];
    for (;;) {
        const ssize_t count = read(in, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            ok = count == 0;
            break;
        }
        if (gzwrite(out, buffer, static_cast<unsigned>(count)) != count) {
            TRMSDKLog("Error: Failed to write all compressed bytes\n");
            ok = false;
            break;
        }
    }
    close(in);
    ok = gzclose(out) == Z_OK && ok;
    if (!ok) unlink(destination.c_str());
    return ok;
}

// A processing directory's marker naming its package, written whole; false when it could not be.
bool writeMarker(const fs::path& path, const std::string& packageName) {
    const int marker = createAnew(path);
    if (marker < 0) return false;
    const ssize_t size = static_cast<ssize_t>(packageName.size());
    const bool written = write(marker, packageName.data(), packageName.size()) == size;
    return close(marker) == 0 && written;
}

// "exception.trmrecord.gz" → "exception"; "exception.trmrecord.symbolicated.gz" → "exception.trmrecord".
std::string fieldName(const std::string& compressedName) {
    return fs::path(compressedName).stem().stem().string();
}

}  // namespace

std::optional<fs::path> TRMPackageReport(TRMInternalReport& report, const TRMFileManager& fileManager) {
    const std::string boundary = LOMMultipartMimeStreamEncoder::generateBoundary();
    const fs::path finalPath = fileManager.preparedPath() / (boundary + kPackageExtension);
    const fs::path partialPath = fileManager.preparedPath() / ("." + boundary + kPartialExtension);
    auto encoder = LOMMultipartMimeStreamEncoder::encoderWithStream(LOMOutputStream::outputStreamToFileAtPath(partialPath),
                                                                   boundary);
    if (!encoder) return std::nullopt;
    bool ok = true;
    encoder->encode([&] {
        const base::Value& identity = report.metadataSections()[0]["identity"];
        encoder->addValue(identity["api_key"].isString() ? identity["api_key"] : base::Value(), "api_key");
        encoder->addValue(report.identifier(), "report_id");
        fileManager.enumerateFilesInDirectory(report.path(), [&](const fs::path& file, const std::string& extension) {
            std::error_code ec;
            if (!ok || extension == "gz" || !fs::is_regular_file(fs::symlink_status(file, ec))) return;
            const fs::path compressed = file.string() + ".gz";
            const std::string name = compressed.filename().string();
            if (!compressFile(file, compressed)) {
                ok = false;
                return;
            }
            encoder->addFile(compressed, name, "application/x-gzip", fieldName(name));
        });
    });
    if (!ok || encoder->hasFailed()) {
        TRMSDKLog("%s: Error: the package of %s is incomplete\n", "TRMPackageReportOperation", report.identifier().c_str());
        unlink(partialPath.c_str());
        return std::nullopt;
    }
    // The marker first: a launch that dies between the rename and the removal of the directory must not
    // package the report a second time. Without a whole marker that could happen, so the report waits instead.
    const fs::path markerPath = report.pathForContentFile(kPackagedMarker);
    if (!writeMarker(markerPath, finalPath.filename().string())) {
        TRMSDKLog("%s: Error: the marker of %s cannot be written\n", "TRMPackageReportOperation",
                  report.identifier().c_str());
        unlink(partialPath.c_str());
        unlink(markerPath.c_str());
        return std::nullopt;
    }
    if (rename(partialPath.c_str(), finalPath.c_str()) != 0) {
        unlink(partialPath.c_str());
        unlink(markerPath.c_str());
        return std::nullopt;
    }
    return finalPath;
}

namespace {

// The package a processing directory's marker names, when it names one.
std::optional<std::string> markedPackageName(const TRMInternalReport& report) {
    std::ifstream marker(report.pathForContentFile(kPackagedMarker));
    std::string name;
    if (!(marker >> name) || name.find('/') != std::string::npos || !name.ends_with(kPackageExtension)) return std::nullopt;
    return name;
}

fs::path partialBodyPath(const TRMFileManager& fileManager, const std::string& packageName) {
    const std::string boundary = packageName.substr(0, packageName.size() - std::string_view(kPackageExtension).size());
    return fileManager.preparedPath() / ("." + boundary + kPartialExtension);
}

}  // namespace

bool TRMReportWasPackaged(const TRMInternalReport& report, const TRMFileManager& fileManager) {
    const std::optional<std::string> name = markedPackageName(report);
    // Its package waits in prepared, or was sent and removed from there: either way the report was handed on.
    // Only a launch that ended between the marker and the rename leaves the marker naming a partial body.
    return name && !base::FileManager::fileExists(partialBodyPath(fileManager, *name));
}

void TRMRemoveUnfinishedPackages(const TRMFileManager& fileManager) {
    // Another copy of the game sharing the tree may be writing a package: only bodies left unchanged as long as
    // no packaging takes are abandoned.
    base::FileManager::removeFilesInDirectory(
        fileManager.preparedPath(), base::FileManager::abandonedTemporaryAge,
        [](const std::string& name) { return name.starts_with(".") && name.ends_with(kPartialExtension); });
}

std::vector<base::Ref<TRMInternalReport>> TRMSettleProcessingReports(const TRMFileManager& fileManager) {
    std::vector<base::Ref<TRMInternalReport>> waiting;
    bool markersCleared = true;
    fileManager.enumerateReportsInProcessingDirectory([&](TRMInternalReport* report, const fs::path& path) {
        // One another copy of the game is packaging (or this launch has in hand) is left to it.
        if (!report || !report->claim()) return;
        if (TRMReportWasPackaged(*report, fileManager)) {
            fileManager.removeItemAtPath(path);
            return;
        }
        // A marker naming a partial body goes before the body, which would otherwise make it look handed on. The
        // body is abandoned: its packaging held the report's lock, which is ours now.
        const std::optional<std::string> marked = markedPackageName(*report);
        if (unlink(report->pathForContentFile(kPackagedMarker).c_str()) != 0 && errno != ENOENT) {
            markersCleared = false;
        } else if (marked) {
            unlink(partialBodyPath(fileManager, *marked).c_str());
        }
        waiting.emplace_back(report);
    });
    if (markersCleared) TRMRemoveUnfinishedPackages(fileManager);
    return waiting;
}

TRMReportsController::TRMReportsController(base::Ref<base::OperationQueue> queue, TRMReportsControllerDelegate* delegate,
                                           base::Ref<TRMNetworkClient> networkClient,
                                           base::Ref<TRMFileManager> fileManager)
    : _operationQueue(std::move(queue)), _delegate(delegate), _networkClient(std::move(networkClient)),
      _fileManager(std::move(fileManager)) {}

base::Ref<TRMSettings> TRMReportsController::settings() {
    base::Ref<TRMSettings> settings = _delegate ? _delegate->settingsForReportsController() : base::Ref<TRMSettings>();
    return settings ? settings : base::make<TRMSettings>(base::Value());
}

bool TRMReportsController::prepareAndSubmitReport(TRMInternalReport& report, bool urgent, bool processing) {
    if (!report.claim()) {
        base::log("[Tremor:Crash:Reports] Report %s is in another process's hands", report.identifier().c_str());
        return false;
    }
    if (processing) {
        if (!_fileManager->moveItemAtPath(report.path(), _fileManager->processingPath())) {
            base::log("[Tremor:Crash:Reports] Unable to move report for processing");
            return false;
        }
        report.setPath(_fileManager->processingPath() / report.directoryName());
        base::Ref<TRMSymbolResolver> resolver = base::make<TRMSymbolResolver>();
        TRMProcessReport(report, *resolver);
    }
    if (!packagingEnabled()) {
        base::log("[Tremor:Crash:Reports] Report packaging disabled");
        return false;
    }
    const std::optional<fs::path> packaged = TRMPackageReport(report, *_fileManager);
    if (!packaged) {
        base::log("[Tremor:Crash:Reports] Unable to package report");
        return false;
    }
    if (!_fileManager->removeItemAtPath(report.path())) base::log("[Tremor:Crash:Reports] Unable to remove a processing item");
    LOMDebugLog("[Tremor:Crash:Reports] Packaged id %s for submission", report.identifier().c_str());
    return uploadPackagedReportAtPath(*packaged, urgent);
}

bool TRMReportsController::uploadPackagedReportAtPath(const fs::path& path, bool urgent) {
    if (!submissionEnabled()) {
        base::log("[Tremor:Crash:Reports] Submission disabled");
        return false;
    }
    LOMDebugLog("[Tremor:Crash:Reports] Submitting report%s", urgent ? " as urgent" : "");
    return submitPackageMultipartMimeAtPath(path, urgent);
}

std::optional<base::URL> TRMReportsController::reportURL() {
    LOMURLBuilder builder = LOMURLBuilder::URLWithBase(settings()->reportsEndpoint());
    builder.appendComponent("/sdk-api/v1/platforms/");
    builder.appendComponent("ios");
    builder.appendComponent("/apps/");
    builder.escapeAndAppendComponent(_delegate ? _delegate->bundleIdentifierForReportsController() : std::string());
    builder.appendComponent("/reports");
    return builder.URL();
}

bool TRMReportsController::fillInRequestForMultipartMimeDataAtPath(base::URLRequest& request, const fs::path& path) {
    const std::optional<uint64_t> size = _fileManager->fileSizeAtPath(path);
    if (!size) {
        base::log("[Tremor:Crash:Reports] Could not determine size of multipart mime file");
        return false;
    }
    request.setValue(LOMMultipartMimeStreamEncoder::contentTypeHTTPHeaderValueWithBoundary(path.stem().string()),
                     "Content-Type");
    request.setValue(std::to_string(*size), "Content-Length");
    return true;
}

bool TRMReportsController::submitPackageMultipartMimeAtPath(const fs::path& path, bool synchronously) {
    base::log("[Tremor:Crash:Reports] Submitting %s %s", synchronously ? "sync" : "async", path.c_str());
    const std::optional<uint64_t> size = _fileManager->fileSizeAtPath(path);
    if (!size || *size == 0) {
        // Nothing can be sent from it: an empty package is dropped rather than kept for ever.
        LOMDebugLog("[Tremor:Crash:Reports] Already-submitted report being ignored");
        if (size) cleanUpSubmittedReportAtPath(path);
        return false;
    }
    const std::optional<base::URL> url = reportURL();
    if (!url) return false;
    const double timeout = synchronously && !_networkClient->supportsBackgroundRequests() ? 2.0 : 10.0;
    base::URLRequest request =
        TRMKitRequest(*url, "POST", timeout, _delegate ? _delegate->APIKeyForReportsController() : std::nullopt);
    if (!fillInRequestForMultipartMimeDataAtPath(request, path)) return false;
    _networkClient->startUploadRequest(request, path, synchronously);
    return true;
}

void TRMReportsController::reportUploadAtPathCompletedWithError(const fs::path& path, const base::Error& error) {
    LOMDebugLog("[Tremor:Crash:Reports] completed submission of %s", path.c_str());
    if (!error && !cleanUpSubmittedReportAtPath(path)) {
        base::log("[Tremor:Crash:Reports] Unable to remove packaged submission");
    }
    if (_delegate) _delegate->reportsControllerDidCompletePackageSubmission(path, error);
}

bool TRMReportsController::cleanUpSubmittedReportAtPath(const fs::path& path) {
    return _fileManager->removeItemAtPath(path);
}
