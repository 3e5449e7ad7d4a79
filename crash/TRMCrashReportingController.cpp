/*
 * Starts crash capture for this launch and settles the reports earlier launches left behind. The
 * start runs on the calling thread; later deleting, packaging and uploading go through blocks on a
 * serial work queue, while alerts and the first-turn work use the main queue. A report found in
 * active goes to the delegate for a decision, then to a user prompt if the settings want one, then
 * to the reports controller, and a failed upload may be booked again. _mutex guards the lazily
 * made objects and the prompt state and is not recursive. Work-queue blocks keep the controller
 * alive; timed blocks hold it weakly.
 */
#include "crash/TRMCrashReportingController.h"

#include <ctime>
#include <memory>

#include "base/fs/FileManager.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "crash/TRMContext.h"
#include "crash/TRMContextQueues.h"
#include "crash/TRMException.h"
#include "crash/TRMFile.h"
#include "crash/TRMSDKLog.h"
#include "crash/TRMSignal.h"
#include "crash/TRMUserLogging.h"
#include "platform/LOMApplication.h"
#include "platform/LOMDebug.h"
#include "platform/LOMNetworkResponseHandler.h"
#include "platform/census/TRMLoomFacts.h"

namespace fs = std::filesystem;

namespace {

// In seconds. Atomic because the test setter and the code that books a retry may be on different
// threads. A wait already booked keeps the delay it read.
std::atomic<double> gRetryDelay{600.0};

// An execution identifier names a directory: it must stay one directory inside active.
bool isDirectoryName(const std::string& name) {
    // An empty name or "." would mean active itself, ".." its parent, and "a/b" a directory nested
    // two deep. A missing execution identifier arrives here as the empty string and is refused the
    // same way.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Failures that another attempt in this process cannot mend: the server refused the report, or the file cannot
// be read. The packaged file stays for the next launch.
bool isWorthRetrying(const base::Error& error) {
    // Domain and code are compared together, since a code has meaning only within its domain: the
    // same number from another domain is still retried.
    if (error.domain() == LOMNetworkErrorDomain && error.code() == LOMNetworkErrorClientError) return false;
    if (error.domain() == TRMNetworkErrorDomain && error.code() == -2) return false;
    return true;
}

}  // namespace

// The monotonic clock is not moved by changes to the wall clock, so differences between two marks
// stay true durations. The cast comes before the multiplication to keep the sum in 64 bits: 5 s
// and 250 ns give 5000000250.
uint64_t TRMProfilingMark() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// The mark must not lie in the future: the subtraction is unsigned and would wrap to a huge value.
// With a mark of 1000000000 and a clock at 1002500000, the difference of 2500000 ns gives 2.5.
double TRMCrashReportingController::millisecondsSinceMark(uint64_t mark) {
    return static_cast<double>(TRMProfilingMark() - mark) / 1e6;
}

void TRMCrashReportingController::setRetryDelayForTesting(double seconds) { gRetryDelay = seconds; }

// The parameter fileManager is moved from in the initializer list, so the body has to use the
// member. The delegate is a plain pointer, not owned, and may be null: the methods here test it
// before each use.
TRMCrashReportingController::TRMCrashReportingController(base::Ref<TRMFileManager> fileManager,
                                                         TRMCrashReportingControllerDelegate* delegate)
    : _fileManager(std::move(fileManager)), _delegate(delegate), _operationQueue(base::make<base::OperationQueue>()) {
    _operationQueue->setName("com.tremor.ios.work-queue");
    // One operation at a time, so that blocks which delete, package or upload the same files
    // cannot overlap. The methods below rely on this instead of taking a lock on the tree.
    _operationQueue->setMaxConcurrentOperationCount(1);
    // Made last because it needs the queue, the root path and this object as its delegate.
    _networkClient = base::make<TRMNetworkClient>(_operationQueue, _fileManager->rootPath(), this);
}

// Work-queue blocks hold a strong reference, so this cannot run while one of them is still
// waiting. The network client was given this object as its delegate and may be shared, so it is
// invalidated before the members go.
TRMCrashReportingController::~TRMCrashReportingController() {
    for (const auto& observer : _observers) base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
    _networkClient->invalidate();
}

// Asks the delegate once and keeps the answer for the controller's life. A null delegate or a null
// answer gives settings built from an empty value, so callers need no null check. The delegate is
// called with _mutex held: it must not call back into a method that locks it, such as settings()
// or promptedReport().
base::Ref<TRMSettings> TRMCrashReportingController::settings() {
    std::lock_guard lock(_mutex);
    if (!_settings && _delegate) _settings = _delegate->settingsForCrashReportingController();
    if (!_settings) _settings = base::make<TRMSettings>(base::Value());
    return _settings;
}

// Made at first use, under the lock so that two threads cannot make two. As the constructor runs
// with _mutex held, it must not ask this object for its settings.
base::Ref<TRMReportsController> TRMCrashReportingController::reportsController() {
    std::lock_guard lock(_mutex);
    if (!_reportsController) {
        _reportsController = base::make<TRMReportsController>(_operationQueue, this, _networkClient, _fileManager);
    }
    return _reportsController;
}

base::Ref<TRMInternalReport> TRMCrashReportingController::promptedReport() const {
    std::lock_guard lock(_mutex);
    return _promptedReport;
}

bool TRMCrashReportingController::needsToPrompt() { return settings()->userPromptEnabled(); }

// The urgent path submits without asking anyone, so it is open only when the settings allow it, no
// user prompt is wanted and the delegate does not insist on being told of reports first.
bool TRMCrashReportingController::canProcessUrgentReports() {
    return settings()->canProcessUrgentReports() && !needsToPrompt() &&
           !(_delegate && _delegate->reportingControllerMustInformDelegateOfReports());
}

// Joins the Mach exception bits of the handled signals whose delivery the delegate wants ensured.
// A signal it declines adds nothing, and without a delegate the mask is 0.
uint32_t TRMCrashReportingController::machExceptionMask() {
    uint32_t mask = 0;
    TRMSignalEnumerateHandledSignals([&](int, int signal) {
        if (_delegate && _delegate->reportingControllerEnsureDeliveryOfUnixSignal(signal)) {
            mask |= TRMMachExceptionMaskForSignal(signal);
        }
    });
    return mask;
}

std::optional<std::string> TRMCrashReportingController::APIKeyForReportsController() {
    return _delegate ? _delegate->APIKeyForCrashReportingController() : std::nullopt;
}

std::string TRMCrashReportingController::bundleIdentifierForReportsController() {
    return LOMApplicationBundleIdentifier();
}

// Both refusals come before anything is created, so a refused launch leaves neither a marker nor a
// report directory. A missing bundle identifier keeps earlier reports on disk; reporting switched
// off in the settings deletes them. Once the tree is ready, earlier reports are handled even if
// this launch gets no report of its own, though the result is then false.
bool TRMCrashReportingController::startWithProfilingMark(uint64_t mark, const std::optional<std::string>& betaToken) {
    if (LOMApplicationBundleIdentifier().empty()) {
        base::log("[Tremor] An application must have a valid bundle idenifier in its Info.plist");
        return false;
    }
    if (!settings()->crashReportingEnabled()) {
        base::log("[Tremor:Crash] Reporting is disabled");
        _fileManager->removeContentsOfAllPaths();
        return false;
    }
    // The legacy clean-up finishes before this launch's tree is made, so it can never remove it.
    _fileManager->removeLegacyDirectories();
    if (!_fileManager->prepareForNewLaunch()) return false;
    // Has to be read before setupCurrentReport, which makes the marker again: a later check would
    // find this launch's own marker and call every start urgent.
    const bool urgent = checkForAndCreateLaunchMarker();
    // Listed before this launch's directory is made; otherwise the live report would be in the
    // list and be handled as an earlier one.
    const std::vector<fs::path> earlierReports = _fileManager->activePathContents();

    base::Ref<TRMInternalReport> report = setupCurrentReport();
    if (report) {
        startCrashReporter(betaToken, report.get());
        crashReportingSetupCompleted(mark);
    } else {
        base::log("[Tremor:Crash] Unable to setup a new report");
        // This launch still runs: its marker must go at the first turn, or the next launch would take itself for
        // one after a crash at launch and send its reports at once.
        removeLaunchMarkerAtFirstRunLoopTurn({});
    }

    for (const fs::path& path : earlierReports) processExistingActiveReportPath(path, urgent);
    handleExistingFilesInProcessing();
    handleExistingFilesInPrepared();

    if (report) {
        // Measured here rather than in the block, so time spent waiting for the logging queue is
        // not counted.
        const double elapsed = millisecondsSinceMark(mark);
        crash::loggingQueue()->async([elapsed] {
            TRMUserLoggingWriteInternalKeyValue("com.tremor.kit-start-time", base::Value(elapsed).description().c_str());
        });
    }
    return bool(report);
}

// A marker still present means the previous launch never reached its first main run-loop turn. If
// launch A dies during its start, launch B gets true here; once B has removed the marker, launch C
// gets false.
bool TRMCrashReportingController::checkForAndCreateLaunchMarker() {
    if (base::FileManager::fileExists(launchMarkerPath())) {
        LOMDebugLog("[Tremor:Crash] Last launch failed");
        return true;
    }
    createLaunchMarker();
    return false;
}

void TRMCrashReportingController::createLaunchMarker() {
    // Made as record files are, without following a link planted in its place.
    TRMFile marker;
    // Only the file's existence matters, so it is closed without a write. A failure to make it
    // does not stop the start, but a crash before the first turn would then not be noticed by the
    // next launch.
    if (TRMFileInitWithPathMode(&marker, launchMarkerPath().c_str(), true, false)) TRMFileClose(&marker);
}

// The marker is made before the identifier is checked, so a launch that gets no report still has
// one to remove. Null is returned when the identifier is missing or not a plain directory name, or
// when the directory cannot be set up.
base::Ref<TRMInternalReport> TRMCrashReportingController::setupCurrentReport() {
    createLaunchMarker();
    const std::string identifier = TRMLoom().executionIdentifier.value_or("");
    if (!isDirectoryName(identifier)) return {};
    // Locked for the life of this launch: another copy of the game started with the same home leaves it alone.
    const std::optional<fs::path> path = _fileManager->setupNewPathForExecutionIdentifier(identifier, _liveReportLock);
    if (!path) return {};
    return base::make<TRMInternalReport>(*path, identifier);
}

void TRMCrashReportingController::startCrashReporter(const std::optional<std::string>& betaToken,
                                                     TRMInternalReport* report) {
    base::Ref<TRMSettings> settings = this->settings();
    const std::optional<std::string> apiKey = _delegate ? _delegate->APIKeyForCrashReportingController() : std::nullopt;
    const std::optional<std::string> installID =
        _delegate ? _delegate->installIDForCrashReportingController() : std::nullopt;
    // The pointers placed in data below point into apiKey, installID, reportPath, betaToken and
    // the report, which must all live until TRMContextInitialize returns. Calling c_str() on a
    // temporary path string would leave a dangling pointer.
    const std::string reportPath = report->path().string();
    TRMContextInitData data;
    data.apiKey = apiKey ? apiKey->c_str() : nullptr;
    data.reportDelegate = nullptr;  // nothing is submitted at crash time
    data.firstInstall = _delegate && _delegate->isFirstInstallForCrashReportingController();
    // The application's crash callback is not run inside the signal handler (it could do anything there):
    // the kit calls it at the next launch, when it finds the crash.
    data.crashDelegate = nullptr;
    data.customBundleID = nullptr;
    data.reportPath = reportPath.c_str();
    data.sessionID = report->identifier().c_str();
    data.installID = installID ? installID->c_str() : nullptr;
    data.betaToken = betaToken ? betaToken->c_str() : nullptr;
    data.machExceptionMask = machExceptionMask();
    data.errorReportingEnabled = settings->errorReportingEnabled();
    data.customExceptionsEnabled = settings->customExceptionsEnabled();
    data.maxCustomExceptions = settings->maxCustomExceptions();
    data.errorLogBufferSize = settings->errorLogBufferSize();
    data.logBufferSize = settings->logBufferSize();
    data.maxCustomKeys = settings->maxCustomKeys();
    TRMContextInitialize(&data);
    setupStateNotifications();
}

void TRMCrashReportingController::crashReportingSetupCompleted(uint64_t mark) {
    // Weak, so the two-second wait does not keep the controller alive. The handler checks run even
    // if it has gone; only the prompt warning needs it.
    base::Weak<TRMCrashReportingController> weak(this);
    base::DispatchQueue::main()->after(2.0, [weak] {
        TRMExceptionCheckHandlers();
        TRMSignalCheckHandlers();
        auto self = weak.lock();
        if (self && self->settings()->userPromptEnabled() && self->_delegate &&
            !self->_delegate->reportingControllerMustInformDelegateOfReports()) {
            base::log("[Tremor:Crash] WARNING: the user prompt feature is enabled. As of Tremor 3.0.0, implementing a "
                      "user prompt is the application's responsibility. See Tremor.h's notes about "
                      "-tremorDidDetectReportForLastExecution:completionHandler:");
        }
    });
    removeLaunchMarkerAtFirstRunLoopTurn(mark);
}

void TRMCrashReportingController::removeLaunchMarkerAtFirstRunLoopTurn(std::optional<uint64_t> mark) {
    // The first turn of the main run loop: this launch got through its start.
    const fs::path marker = launchMarkerPath();
    // Captures the path by value and not the controller, so the marker is removed even if the
    // controller has been destroyed by then.
    base::DispatchQueue::main()->async([marker, mark] {
        // An error, such as a marker that is already gone, changes nothing for this launch.
        std::error_code ignored;
        fs::remove(marker, ignored);
        if (!mark) return;
        const double elapsed = millisecondsSinceMark(*mark);
        crash::loggingQueue()->async([elapsed] {
            TRMUserLoggingWriteInternalKeyValue("com.tremor.first-run-loop-time",
                                                base::Value(elapsed).description().c_str());
        });
    });
}

// Writes "0" as the starting state, then lets each foreground or background notification replace
// it. The observers are kept in _observers so that the destructor can remove them.
void TRMCrashReportingController::setupStateNotifications() {
    crash::loggingQueue()->async([] { TRMUserLoggingWriteInternalKeyValue("com.tremor.in-background", "0"); });
    auto* center = base::NotificationCenter::defaultCenter();
    // The block stores only the pointer, which is enough for string literals, as they last as long
    // as the program. Text from a local string would not do here.
    auto record = [](const char* value) {
        return [value](base::Notification*) { TRMUserLoggingRecordInternalKeyValue("com.tremor.in-background", value); };
    };
    _observers.push_back(center->addObserverForName("UIApplicationWillEnterForegroundNotification", nullptr, nullptr,
                                                    record("0")));
    _observers.push_back(center->addObserverForName("UIApplicationDidEnterBackgroundNotification", nullptr, nullptr,
                                                    record("1")));
}

void TRMCrashReportingController::processExistingActiveReportPath(const fs::path& path, bool urgent) {
    // A report directory another copy of the game holds locked is that running copy's live report, not an earlier
    // launch's: it stays. A crashed copy's lock went with its process.
    base::FolderLock lock(path, base::FolderLock::Wait::Never);
    std::error_code ignored;
    // A failed lock counts as a live copy only when the path is a directory. A stray file, or an
    // entry that has vanished, goes on to the removal below.
    if (!lock.held() && fs::is_directory(path, ignored)) return;
    base::Ref<TRMInternalReport> report = TRMInternalReport::reportWithPath(path);
    base::Ref<TRMCrashReportingController> self(this);
    if (!report || !report->needsToBeSubmitted()) {
        // The lock travels with the block, so the directory stays locked until it has been
        // removed. The shared pointer makes the block copyable although the lock itself is moved.
        auto held = std::make_shared<base::FolderLock>(std::move(lock));
        _operationQueue->addOperationWithBlock([self, path, held] { self->_fileManager->removeItemAtPath(path); });
        return;
    }
    // From here the lock belongs to the report, so the directory stays claimed while the delegate
    // or the user is still deciding.
    report->adoptLock(std::move(lock));
    if (_delegate) _delegate->reportingControllerInternalDidDetectReportForLastExecution(report.get());
    // Runs directly on the starting thread instead of the work queue, because the last launch died
    // early and this one may not live long enough for queued work.
    if (urgent && canProcessUrgentReports()) {
        reportsController()->prepareAndSubmitReport(*report, true, true);
        return;
    }
    // Holds the report as well as the controller, since the answer may come long after this method
    // returns. If the delegate never answers, nothing is queued and the report stays in active.
    auto completion = [self, report](bool submit) { self->handleDelegateCompletionForReport(report, submit); };
    if (_delegate) {
        _delegate->reportingControllerDidDetectReportForLastExecution(report.get(), completion);
    } else {
        completion(true);
    }
}

// Moves the decision to the work queue, which is what lets the completion be called from any
// thread. A refusal deletes the report; consent leads to the user prompt when the settings want
// one and otherwise straight to packaging.
void TRMCrashReportingController::handleDelegateCompletionForReport(base::Ref<TRMInternalReport> report, bool submit) {
    base::Ref<TRMCrashReportingController> self(this);
    _operationQueue->addOperationWithBlock([self, report, submit] {
        if (!submit) {
            LOMDebugLog("[Tremor:Crash] Removing report at request of delegate");
            self->removeReport(*report);
        } else if (self->needsToPrompt()) {
            self->displayPermissionAlertForReport(report);
        } else {
            self->reportsController()->prepareAndSubmitReport(*report, false, true);
        }
    });
}

// Neither the delegate nor the user is asked about these reports: they go straight to submission.
void TRMCrashReportingController::handleExistingFilesInProcessing() {
    base::Ref<TRMCrashReportingController> self(this);
    _operationQueue->addOperationWithBlock([self] {
        // Every packaging runs on this queue (or, when urgent, on the starting thread before this was queued).
        for (const base::Ref<TRMInternalReport>& report : TRMSettleProcessingReports(*self->_fileManager)) {
            self->reportsController()->prepareAndSubmitReport(*report, false, false);
        }
    });
}

void TRMCrashReportingController::handleExistingFilesInPrepared() {
    // Listed now and not in the callback, so packages made while the session reconnects are left
    // to their own submission.
    const std::vector<fs::path> files = _fileManager->preparedPathContents();
    base::Ref<TRMCrashReportingController> self(this);
    _networkClient->attemptToReconnectBackgroundSession([self, files] {
        self->_operationQueue->addOperationWithBlock([self, files] {
            for (const fs::path& file : files) {
                // The list may be old by the time this runs, and a package may have gone since.
                if (base::FileManager::fileExists(file)) self->reportsController()->uploadPackagedReportAtPath(file, false);
            }
        });
    });
}

void TRMCrashReportingController::displayPermissionAlertForReport(base::Ref<TRMInternalReport> report) {
    base::Ref<TRMCrashReportingController> self(this);
    // An extension shows no prompt; the delegate's consent is enough there and the report is
    // submitted.
    if (TRMApplicationIsExtension()) {
        _operationQueue->addOperationWithBlock(
            [self, report] { self->reportsController()->prepareAndSubmitReport(*report, false, true); });
        return;
    }
    {
        // One prompt at a time: a second alert over the first would leave the first one's answer unheard.
        std::lock_guard lock(_mutex);
        _reportsAwaitingPrompt.push_back(std::move(report));
    }
    LOMDebugLog("[Tremor:Crash] Displaying permission alert");
    showNextPermissionAlert();
}

// Takes at most one report from the waiting list. With A and B waiting, the first block shows A,
// the second sees an alert up and returns, and the answer to A calls this again for B. The lock is
// dropped between taking the report and recording the alert, which works because these blocks run
// one at a time on the main queue.
void TRMCrashReportingController::showNextPermissionAlert() {
    base::Ref<TRMCrashReportingController> self(this);
    base::Ref<TRMSettings> settings = this->settings();
    base::DispatchQueue::main()->async([self, settings] {
        base::Ref<TRMInternalReport> report;
        {
            std::lock_guard lock(self->_mutex);
            if (self->_crashReportSubmissionAlert || self->_reportsAwaitingPrompt.empty()) return;
            report = self->_reportsAwaitingPrompt.front();
            self->_reportsAwaitingPrompt.pop_front();
        }
        auto alert = TRMAlert::alertWithTitle(
            settings->interactivePromptTitle(), settings->interactivePromptMessage(),
            [self](TRMAlert* alert, int index) { self->alertClicked(alert, index); },
            settings->interactivePromptCancelTitle());
        alert->addButtonWithTitle(settings->interactivePromptSendTitle());
        const int alwaysSend = alert->addButtonWithTitle(settings->interactivePromptAlwaysSendTitle());
        {
            // Recorded before show(), so an answer finds its alert and report in place. The lock
            // is released before show() because alertClicked takes it too.
            std::lock_guard lock(self->_mutex);
            self->_promptedReport = report;
            self->_crashReportSubmissionAlert = alert;
            self->_alwaysSendButtonIndex = alwaysSend;
        }
        if (!alert->show()) {
            // Nobody can answer: the reports stay where they are and the next launch asks again.
            base::log("[Tremor:Crash] No alert can be shown; the report is kept for a later launch");
            std::lock_guard lock(self->_mutex);
            // Compared again because the lock was not held during show(): another prompt's state
            // must not be wiped. Clearing the list drops only the references, not the files.
            if (self->_crashReportSubmissionAlert == alert) {
                self->_crashReportSubmissionAlert = {};
                self->_promptedReport = {};
                self->_reportsAwaitingPrompt.clear();
            }
        }
    });
}

void TRMCrashReportingController::alertClicked(TRMAlert* alert, int index) {
    base::Ref<TRMInternalReport> report;
    {
        std::lock_guard lock(_mutex);
        if (alert != _crashReportSubmissionAlert.get()) return;  // not the prompt being asked
        // Report and alert are taken out together under the lock, so a second click on the same
        // alert no longer matches and is ignored.
        report = std::exchange(_promptedReport, {});
        _crashReportSubmissionAlert = {};
    }
    if (report) {
        // Worked out now, so the queued block does not need the alert pointer, which may not
        // outlive this call.
        const bool cancel = index == alert->cancelButtonIndex();
        base::Ref<TRMCrashReportingController> self(this);
        _operationQueue->addOperationWithBlock([self, report, cancel] {
            if (cancel) {
                LOMDebugLog("[Tremor:Crash] Removing report at request of user");
                self->removeReport(*report);
            } else {
                self->reportsController()->prepareAndSubmitReport(*report, false, true);
            }
        });
    }
    // Must stay outside the locked scope: it calls settings(), which locks _mutex again.
    showNextPermissionAlert();
}

void TRMCrashReportingController::removeReport(TRMInternalReport& report) { _fileManager->removeItemAtPath(report.path()); }

bool TRMCrashReportingController::networkClientCanUseBackgroundSessions(TRMNetworkClient*) {
    // Never inside an app extension, whatever the application's delegate answers.
    return !TRMApplicationIsExtension() && _delegate && _delegate->reportingControllerCanUseBackgroundSessions();
}

void TRMCrashReportingController::networkClientDidFinishUploadWithPath(TRMNetworkClient*, const fs::path& path,
                                                                       const base::Error& error) {
    reportsController()->reportUploadAtPathCompletedWithError(path, error);
}

// An empty error means success. No count of attempts is kept, so a failure worth retrying books a
// new wait each time it is reported here.
void TRMCrashReportingController::reportsControllerDidCompletePackageSubmission(const fs::path& path,
                                                                                const base::Error& error) {
    if (!error) {
        LOMDebugLog("[Tremor:Crash] report submission successful");
        return;
    }
    LOMDebugLog("[Tremor:Crash] report submission failed with error %s", error.description().c_str());
    TRMSDKLog("%s: Error: failed to submit report '%s'\n",
              "-[TRMCrashReportingController reportsController:didCompletePackageSubmission:error:]",
              error.description().c_str());
    if (isWorthRetrying(error)) retryUploadForReportAtPath(path);
}

// The timer holds the controller weakly, so a wait of 600 seconds does not prolong its life. The
// global queue only keeps time; the upload itself goes back to the work queue, and is skipped if
// the package has gone meanwhile.
void TRMCrashReportingController::retryUploadForReportAtPath(const fs::path& path) {
    base::Weak<TRMCrashReportingController> weak(this);
    base::DispatchQueue::globalQueue()->after(gRetryDelay.load(), [weak, path] {
        auto self = weak.lock();
        if (!self) return;
        self->_operationQueue->addOperationWithBlock([self, path] {
            LOMDebugLog("[Tremor:Crash] re-attempting report submission");
            if (base::FileManager::fileExists(path)) self->reportsController()->uploadPackagedReportAtPath(path, false);
        });
    });
}
