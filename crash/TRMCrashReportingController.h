// The crash kit's engine room: checks that reporting may run, prepares the report tree and this launch's
// report directory, installs the capture handlers, keeps the launch marker, and decides the fate of every report
// earlier launches left (ask the delegate and, when the settings say so, the user; then process, package and
// upload, or delete), retrying failed uploads every 600 seconds. Made once per process by the kit facade.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/NotificationCenter.h"
#include "base/core/Ref.h"
#include "base/fs/FolderLock.h"
#include "base/thread/OperationQueue.h"
#include "crash/TRMApplication.h"
#include "crash/TRMFileManager.h"
#include "crash/TRMInternalReport.h"
#include "crash/TRMReportsController.h"
#include "crash/TRMSettings.h"
#include "platform/census/TRMNetworkClient.h"

class TRMCrashReportingController;

// Answered by the kit facade (which outlives the controller).
class TRMCrashReportingControllerDelegate {
public:
    virtual ~TRMCrashReportingControllerDelegate() = default;
    [[nodiscard]] virtual std::optional<std::string> APIKeyForCrashReportingController() = 0;
    [[nodiscard]] virtual std::optional<std::string> installIDForCrashReportingController() = 0;
    [[nodiscard]] virtual bool isFirstInstallForCrashReportingController() = 0;
    [[nodiscard]] virtual base::Ref<TRMSettings> settingsForCrashReportingController() = 0;
    [[nodiscard]] virtual bool reportingControllerCanUseBackgroundSessions() = 0;
    [[nodiscard]] virtual bool reportingControllerMustInformDelegateOfReports() = 0;
    // A report of an earlier launch with something to send, before any decision about it.
    virtual void reportingControllerInternalDidDetectReportForLastExecution(TRMInternalReport* report) = 0;
    // The decision: completion(YES) submits, completion(NO) deletes; callable from any thread.
    virtual void reportingControllerDidDetectReportForLastExecution(TRMInternalReport* report,
                                                                    std::function<void(bool submit)> completion) = 0;
    [[nodiscard]] virtual bool reportingControllerEnsureDeliveryOfUnixSignal(int signal) = 0;
};

class TRMCrashReportingController : public base::Object,
                                    public TRMNetworkClientDelegate,
                                    public TRMReportsControllerDelegate {
public:
    TRMCrashReportingController(base::Ref<TRMFileManager> fileManager, TRMCrashReportingControllerDelegate* delegate);
    ~TRMCrashReportingController() override;

    // YES when crash reporting runs for this launch. The mark is a CLOCK_MONOTONIC time in nanoseconds taken
    // when the kit's start began.
    bool startWithProfilingMark(uint64_t mark, const std::optional<std::string>& betaToken);

    [[nodiscard]] const base::Ref<base::OperationQueue>& operationQueue() const { return _operationQueue; }
    [[nodiscard]] TRMNetworkClient* networkClient() const { return _networkClient.get(); }
    [[nodiscard]] TRMFileManager* fileManager() const { return _fileManager.get(); }
    [[nodiscard]] base::Ref<TRMSettings> settings();
    [[nodiscard]] bool needsToPrompt();
    [[nodiscard]] bool canProcessUrgentReports();
    [[nodiscard]] uint32_t machExceptionMask();
    // The report the shown prompt is about (null when none).
    [[nodiscard]] base::Ref<TRMInternalReport> promptedReport() const;

    // How long a failed upload waits before the next attempt (600 s; tests shorten it).
    static void setRetryDelayForTesting(double seconds);
    // Milliseconds since a mark taken with TRMProfilingMark.
    [[nodiscard]] static double millisecondsSinceMark(uint64_t mark);

    // Network client and reports controller delegates.
    bool networkClientCanUseBackgroundSessions(TRMNetworkClient* client) override;
    void networkClientDidFinishUploadWithPath(TRMNetworkClient* client, const std::filesystem::path& path,
                                              const base::Error& error) override;
    base::Ref<TRMSettings> settingsForReportsController() override { return settings(); }
    std::optional<std::string> APIKeyForReportsController() override;
    std::string bundleIdentifierForReportsController() override;
    void reportsControllerDidCompletePackageSubmission(const std::filesystem::path& path,
                                                       const base::Error& error) override;

private:
    base::Ref<TRMReportsController> reportsController();
    bool checkForAndCreateLaunchMarker();
    void createLaunchMarker();
    base::Ref<TRMInternalReport> setupCurrentReport();
    void startCrashReporter(const std::optional<std::string>& betaToken, TRMInternalReport* report);
    void crashReportingSetupCompleted(uint64_t mark);
    // With a mark (only when this launch has its report), the start-up time is recorded too.
    void removeLaunchMarkerAtFirstRunLoopTurn(std::optional<uint64_t> mark);
    void setupStateNotifications();
    void processExistingActiveReportPath(const std::filesystem::path& path, bool urgent);
    void handleDelegateCompletionForReport(base::Ref<TRMInternalReport> report, bool submit);
    void handleExistingFilesInProcessing();
    void handleExistingFilesInPrepared();
    // Reports that need the user's answer are asked about one at a time, in the order they were found.
    void displayPermissionAlertForReport(base::Ref<TRMInternalReport> report);
    void showNextPermissionAlert();
    void alertClicked(TRMAlert* alert, int index);
    void removeReport(TRMInternalReport& report);
    void retryUploadForReportAtPath(const std::filesystem::path& path);
    [[nodiscard]] std::filesystem::path launchMarkerPath() const { return _fileManager->structurePath() / "launchmarker"; }

    const base::Ref<TRMFileManager> _fileManager;
    TRMCrashReportingControllerDelegate* const _delegate;
    const base::Ref<base::OperationQueue> _operationQueue;  // "com.tremor.ios.work-queue", one at a time
    base::Ref<TRMNetworkClient> _networkClient;
    mutable std::mutex _mutex;
    base::Ref<TRMReportsController> _reportsController;  // Guarded by _mutex.
    base::Ref<TRMSettings> _settings;                    // Guarded by _mutex.
    base::Ref<TRMAlert> _crashReportSubmissionAlert;     // Guarded by _mutex.
    base::Ref<TRMInternalReport> _promptedReport;        // Guarded by _mutex.
    std::deque<base::Ref<TRMInternalReport>> _reportsAwaitingPrompt;  // Guarded by _mutex.
    int _alwaysSendButtonIndex = -1337;                  // Guarded by _mutex.
    std::vector<base::Ref<base::NotificationObserver>> _observers;
    std::optional<base::FolderLock> _liveReportLock;  // On this launch's report directory; set at the start.
};

// A profiling mark: now on the monotonic clock, in nanoseconds.
uint64_t TRMProfilingMark();
