// The engine of the usage-event kit: filters events, appends them to per-priority log files of the open
// session fragment, and on a timer or trigger packages, uploads, prunes and cleans the store.
// Any thread; work runs on its maintenance queue and three priority queues. Made once by Census, kept for the process.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/fs/FolderLock.h"
#include "base/net/URL.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/DispatchTimer.h"
#include "base/value/Date.h"
#include "base/value/Error.h"
#include "base/value/Value.h"
#include "platform/census/TRMAnalyticsViewControllerTrackingController.h"
#include "platform/census/TRMEventLogEvent.h"

class TRMAnalyticsMetadataController;
class TRMAnalyticsNetworkingClient;
class TRMCensusCustomEvent;
class TRMCensusEvent;
class TRMCensusPredefinedEvent;
class TRMEventLogEventFile;
class TRMEventLogSessionRepository;
class TRMUserDefaults;

inline constexpr const char* TRMAnalyticsControllerErrorDomain = "TRMAnalyticsControllerErrorDomain";
enum TRMAnalyticsControllerErrorCode : int {
    TRMAnalyticsControllerErrorTransmissionRunning = -1,
    TRMAnalyticsControllerErrorNoUploadURL = -2,
    TRMAnalyticsControllerErrorPruningRanOut = -3,
};

class TRMAnalyticsController : public base::Object, public TRMAnalyticsViewControllerTrackingDelegate {
public:
    using Completion = std::function<void(const base::Error&)>;
    using Path = std::filesystem::path;

    // Key-value store keys.
    static constexpr const char* kEnableViewControllerTrackingKey = "com.tremor.insights.enableviewcontrollertracking";
    static constexpr const char* kLastSessionIdentifierKey = "com.tremor.insights.lastsessionidentifier";
    static constexpr const char* kLastSessionTimestampKey = "com.tremor.insights.lastsessiontimestamp";
    static constexpr const char* kLastSessionMetadataKey = "com.tremor.insights.lastsessionmetadata";
    static constexpr const char* kLastMaintenanceDateKey = "com.tremor.insights.lastmaintenancedate";

    [[nodiscard]] static bool supported();
    // The main bundle's Info.plist names an extension point ("NSExtension" → "NSExtensionPointIdentifier"); a
    // mal-formed entry is logged (debug) and counts as none.
    [[nodiscard]] static bool isAppExtension();
    [[nodiscard]] static bool deviceMeetsMinimumRequirements() { return true; }
    // Log files grouped by priority 0, 1, 2, each sorted by path; files of no priority are left out.
    [[nodiscard]] static std::vector<std::vector<Path>> mutableSortedFileURLsGroupedByPrioritiesFromLogFileURLs(
        const std::vector<Path>& files);

    // Null when the first fragment cannot be opened. A null store uses the platform's shared one.
    [[nodiscard]] static base::Ref<TRMAnalyticsController> controllerWithSessionIdentifier(
        const std::string& sessionIdentifier, const Path& analyticsRootDirectory,
        const std::optional<std::string>& betaToken, TRMUserDefaults* store = nullptr);
    ~TRMAnalyticsController() override;

    void logPredefinedEvent(const TRMCensusPredefinedEvent& event);
    void logCustomEvent(const TRMCensusCustomEvent& event);
    void logCensusEvent(const TRMCensusEvent& event);
    void logEvent(const base::Ref<TRMEventLogEvent>& event);
    void logAppInstalled();
    void logAppLaunched();
    // The crash kit reports a crash of the previous run: the event goes into that run's session. A crashed launch
    // named by its session identifier that is not the last one to start here is not logged: its session is unknown.
    void logPreviousSessionCrashedOnDate(const std::optional<base::Date>& date,
                                         const std::optional<std::string>& sessionIdentifier = std::nullopt);
    void applicationLifecycleEvent(base::Notification* notification);

    // From the view-controller tracker: logged only while the settings ask for view-controller tracking.
    void viewControllerDidAppear(const std::string& className, const std::optional<std::string>& title) override;
    void viewControllerDidDisappear(const std::string& className, const std::optional<std::string>& title) override;

    // Applies a settings dictionary (null for none) on the maintenance queue.
    void setSettings(const base::Value& settings);

    [[nodiscard]] bool analyticsFeatureSwitchEnabled() const;
    [[nodiscard]] bool customEventsFeatureSwitchEnabled() const;
    [[nodiscard]] bool predefinedEventsFeatureSwitchEnabled() const;

    // Maintenance: open a new fragment, package closed ones, upload, prune, clean; completion on the
    // maintenance queue.
    void maintainSessionFragments(Completion completion);
    void maintainSessionFragmentsIgnoringError();
    void transmitPackagedSessionFragments(Completion completion);

    [[nodiscard]] base::DispatchQueue* sessionMaintenanceQueue() const { return _sessionMaintenanceQueue.get(); }
    [[nodiscard]] Path currentSessionFragmentDirectoryURL() const;
    [[nodiscard]] uint64_t sessionTimestamp() const { return _sessionTimestamp; }
    [[nodiscard]] const std::string& sessionIdentifier() const { return _sessionIdentifier; }
    [[nodiscard]] bool hasMaintenanceTimer() const;
    [[nodiscard]] const Path& analyticsRootDirectoryURL() const { return _analyticsRootDirectoryURL; }
    [[nodiscard]] TRMEventLogSessionRepository* logSessionRepository() const { return _logSessionRepository.get(); }
    [[nodiscard]] base::Date lastMaintenanceDate();
    // Seconds until the timer's first maintenance: what is left of the interval since the last one, never
    // less than 0 and never more than the interval (a last date in the future counts as now).
    [[nodiscard]] double initialMaintenanceTimeWithFlushInterval(double interval);

    TRMAnalyticsController(const std::string& sessionIdentifier, const Path& root,
                           const std::optional<std::string>& betaToken, TRMUserDefaults* store);

private:
    bool initialize();
    void applySettings(const base::Value& settings);
    void handleDisabledFeatureSwitch();
    bool prepareNewSessionFragment(const std::string& identifier, uint64_t timestamp, base::Error* error);
    bool ensureLogFileExistsForPriority(TRMEventPriority priority);
    void writeEvent(const base::Ref<TRMEventLogEvent>& event);
    void handleTriggersAfterAppendingEvent(const TRMEventLogEvent& event, uint64_t fileSize);
    bool packageClosedSessionFragments(base::Error* error);
    void transmitNextPackagedSessionFragment(Completion completion);
    bool pruneSessionFragmentLogFiles(base::Error* error);
    std::vector<Path> nonCurrentLogFileURLsForAllStates(base::Error* error);
    void scheduleSessionMaintenance();
    void cancelSessionMaintenance();
    void saveLastMaintenanceDate(base::Date date);
    void settingsDownloaded(base::Notification* notification);
    std::optional<base::Data> metadataJSONData() const;

    const Path _analyticsRootDirectoryURL;
    const std::optional<std::string> _betaToken;
    const std::string _sessionIdentifier;
    uint64_t _sessionTimestamp = 0;
    base::Ref<TRMUserDefaults> _store;

    // Written on the maintenance queue, read from any thread.
    std::atomic<bool> _haveSettings{false};
    std::atomic<bool> _settingsShouldCollectAnalytics{false};
    std::atomic<bool> _settingsShouldTrackViewControllers{false};
    std::atomic<bool> _settingsShouldFlushOnBackground{false};
    std::atomic<uint64_t> _settingsMaxByteSizePerFile{0};
    std::atomic<bool> _settingsTrackCustomEvents{true};
    std::atomic<bool> _settingsTrackPredefinedEvents{true};
    std::atomic<long> _settingsSamplingRate{0};
    std::atomic<bool> _performSessionMaintenanceAfterSettingsArrive{false};
    // Maintenance queue only.
    std::optional<base::URL> _settingsAnalyticsURL;
    uint32_t _settingsFlushIntervalSecs = 0;
    uint32_t _settingsMaxPendingSendFileCount = 0;
    bool _loggedAnalyticsEnabled = false;
    bool _sessionFragmentPurged = false;  // the disabled switch dropped the open fragment's files
    std::optional<std::vector<Path>> _sessionFragmentsToTransmit;
    std::optional<std::string> _lastSessionIdentifier;
    uint64_t _lastSessionTimestamp = 0;
    std::optional<base::Data> _lastSessionMetadata;

    base::Ref<TRMEventLogSessionRepository> _logSessionRepository;
    base::Ref<TRMAnalyticsMetadataController> _metadataController;
    base::Ref<TRMAnalyticsNetworkingClient> _networkingClient;

    mutable std::mutex _fragmentMutex;
    std::string _currentSessionFragmentIdentifier;  // Guarded by _fragmentMutex
    uint64_t _currentSessionFragmentTimestamp = 0;  // Guarded by _fragmentMutex
    Path _currentSessionFragmentDirectoryURL;       // Guarded by _fragmentMutex
    std::optional<base::FolderLock> _openFragmentLock;  // On the fragment events go into. Guarded by _fragmentMutex

    base::Ref<base::DispatchQueue> _sessionMaintenanceQueue;
    mutable std::mutex _timerMutex;
    base::Ref<base::DispatchTimer> _sessionFragmentMaintenanceTimerSource;  // Guarded by _timerMutex
    std::array<base::Ref<base::DispatchQueue>, 3> _priorityEventLoggingQueues;
    // Slot i is touched only on priority queue i.
    std::array<Path, 3> _priorityCurrentFragmentEventFileURLs;
    std::array<base::Ref<TRMEventLogEventFile>, 3> _priorityCurrentFragmentEventFiles;
};
