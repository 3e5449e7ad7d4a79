// Turns one report directory into one upload: moves it into processing, symbolicates it, packs every record
// file gzip-compressed into one multipart body in prepared, deletes the directory and posts the body to the
// reports endpoint through the crash upload client; a successful upload deletes the packaged file.
// Runs on its caller's thread (the crash kit's work queue, or the starting thread for urgent reports).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/net/URLRequest.h"
#include "base/thread/OperationQueue.h"
#include "base/value/Error.h"
#include "crash/TRMFileManager.h"
#include "crash/TRMInternalReport.h"
#include "crash/TRMSettings.h"

class TRMNetworkClient;

// Implemented by the crash reporting controller, which owns the reports controller.
class TRMReportsControllerDelegate {
public:
    virtual ~TRMReportsControllerDelegate() = default;
    [[nodiscard]] virtual base::Ref<TRMSettings> settingsForReportsController() = 0;
    [[nodiscard]] virtual std::optional<std::string> APIKeyForReportsController() = 0;
    [[nodiscard]] virtual std::string bundleIdentifierForReportsController() = 0;
    virtual void reportsControllerDidCompletePackageSubmission(const std::filesystem::path& path,
                                                               const base::Error& error) = 0;
};

// Packs the report directory into prepared/<boundary>.multipartmime: "api_key" and "report_id" values, then
// one gzip part per record file. The body is written under a hidden name and renamed when complete; any
// short write fails the whole package (nothing is left in prepared). Nothing on failure.
std::optional<std::filesystem::path> TRMPackageReport(TRMInternalReport& report, const TRMFileManager& fileManager);
// Whether a processing directory was already packaged whole by an earlier launch: its package is in prepared
// and will be sent from there, or has been sent already (its directory could not be removed).
bool TRMReportWasPackaged(const TRMInternalReport& report, const TRMFileManager& fileManager);
// Removes the partial bodies that packagings cut short by the end of their process left in prepared (hidden, so
// nothing else lists them): those unchanged for FileManager::abandonedTemporaryAge, since a younger one may be
// another copy of the game's packaging in progress.
void TRMRemoveUnfinishedPackages(const TRMFileManager& fileManager);
// At a launch, before this launch packages anything: takes the processing reports it can claim (others are being
// packaged by another copy of the game sharing the tree), removes those already packaged and the unfinished
// packages, and answers the claimed reports still to be packaged.
std::vector<base::Ref<TRMInternalReport>> TRMSettleProcessingReports(const TRMFileManager& fileManager);

class TRMReportsController : public base::Object {
public:
    // All borrowed but the references; the delegate outlives the controller.
    TRMReportsController(base::Ref<base::OperationQueue> queue, TRMReportsControllerDelegate* delegate,
                         base::Ref<TRMNetworkClient> networkClient, base::Ref<TRMFileManager> fileManager);

    // Processing moves the report into processing and symbolicates it first. YES when an upload started; NO at once
    // when the report cannot be claimed (another copy of the game sharing the tree has it).
    bool prepareAndSubmitReport(TRMInternalReport& report, bool urgent, bool processing);
    bool uploadPackagedReportAtPath(const std::filesystem::path& path, bool urgent);
    void reportUploadAtPathCompletedWithError(const std::filesystem::path& path, const base::Error& error);
    bool cleanUpSubmittedReportAtPath(const std::filesystem::path& path);

    [[nodiscard]] std::optional<base::URL> reportURL();
    [[nodiscard]] bool submissionEnabled() { return settings()->shouldSubmitReports(); }
    [[nodiscard]] bool packagingEnabled() { return settings()->shouldPackageReports(); }
    // Sets "Content-Type" (from the file's boundary) and "Content-Length"; NO when the size cannot be read.
    bool fillInRequestForMultipartMimeDataAtPath(base::URLRequest& request, const std::filesystem::path& path);
    bool submitPackageMultipartMimeAtPath(const std::filesystem::path& path, bool synchronously);

private:
    base::Ref<TRMSettings> settings();

    const base::Ref<base::OperationQueue> _operationQueue;
    TRMReportsControllerDelegate* const _delegate;
    const base::Ref<TRMNetworkClient> _networkClient;
    const base::Ref<TRMFileManager> _fileManager;
};
