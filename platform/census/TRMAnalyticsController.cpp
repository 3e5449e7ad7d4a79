/*
 * Records events in log files, one per priority, inside a session fragment directory, then
 * packages, uploads and prunes closed fragments. logEvent filters an event and sends it to the
 * serial queue of its priority, the place where that priority's file is opened and written.
 * Settings and maintenance run on the maintenance queue, which may wait for the priority queues;
 * code on those must only queue work there without waiting, or the two sides would deadlock.
 * Folder locks keep copies of the game that share the store off each other's fragments.
 */
#include "platform/census/TRMAnalyticsController.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "base/fs/Bundle.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/text/Log.h"
#include "base/thread/DispatchGroup.h"
#include "platform/LOMDebug.h"
#include "platform/LOMSettingsOnboardingManager.h"
#include "platform/TRMUserDefaults.h"
#include "platform/census/TRMAnalyticsEventFilter.h"
#include "platform/census/TRMAnalyticsMetadataController.h"
#include "platform/census/TRMAnalyticsNetworkingClient.h"
#include "platform/census/TRMCensusEvent.h"
#include "platform/census/TRMEventLogFile.h"
#include "platform/census/TRMEventLogSessionRepository.h"
#include "platform/census/TRMGzipFile.h"
#include "platform/census/TRMLoomFacts.h"

namespace fs = std::filesystem;
using Path = TRMAnalyticsController::Path;
using Repo = TRMEventLogSessionRepository;

namespace {
// Each name is observed in initialize, and applicationLifecycleEvent passes it on as the event's
// notification name.
const char* const kLifecycleNotifications[] = {
    "UIApplicationWillTerminateNotification",      "UIApplicationDidReceiveMemoryWarningNotification",
    "UIApplicationDidEnterBackgroundNotification", "UIApplicationWillEnterForegroundNotification",
    "UIApplicationWillResignActiveNotification",   "UIApplicationDidBecomeActiveNotification",
};

base::Error controllerError(int code, const std::string& description) {
    return base::Error::withDescription(TRMAnalyticsControllerErrorDomain, code, description);
}

// Gives log lines something to print when a step failed without filling in an error.
std::string describe(const base::Error& error) { return error ? error.localizedDescription() : std::string("(null)"); }

// Closes streams on each way out of the packaging loop, early returns included. At the end of a
// round it also flushes the compressed file, before the directory is declared finished.
struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Another copy of the game may share the store. A fragment is locked for as long as events go into it, and
// maintenance packages, prunes and cleans up only fragments it can lock itself, so that it never takes files
// another copy is still writing. Makes a fragment directory with make (which answers it, or empty with the error)
// and locks it; one that another copy's clean-up removed before the lock was had (still empty) is made again.
std::optional<base::FolderLock> makeLockedFragment(const std::function<Path(base::Error*)>& make, base::Error* error) {
    // An attempt that fails may leave error set although a later one succeeds, so callers must go
    // by the returned optional and not by error.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Path fragment = make(error);
        if (fragment.empty()) continue;
        base::FolderLock lock(fragment);
        if (lock.held()) return lock;
        base::setError(error, base::Error::withDescription(std::string(base::POSIXErrorDomain), ENOENT,
                                                           "the session fragment directory went before it was locked"));
    }
    return std::nullopt;
}

// Whether another copy of the game has the fragment open, or this one does; the lock stays held while it lives.
bool fragmentInUse(const Path& fragment, std::optional<base::FolderLock>& held) {
    // Tries the lock without waiting and leaves it in held, so the caller decides how long the
    // fragment stays claimed. Letting held go out of scope at once makes this a mere probe.
    held.emplace(fragment, base::FolderLock::Wait::Never);
    return !held->held();
}
}  // namespace

bool TRMAnalyticsController::supported() { return deviceMeetsMinimumRequirements() && !isAppExtension(); }

bool TRMAnalyticsController::isAppExtension() {
    const base::Value& extension = base::Bundle::mainBundle()->objectForInfoDictionaryKey("NSExtension");
    // Without the NSExtension entry this is a plain app. A malformed entry also answers false, so
    // the kit still starts; only a dictionary with a string NSExtensionPointIdentifier counts as
    // an extension.
    if (extension.isNull()) return false;
    if (!extension.isDictionary()) {
        LOMDebugLog("[Tremor:Census] Error: NSExtension Info.plist entry is mal-formed\n");
        return false;
    }
    if (!extension["NSExtensionPointIdentifier"].isString()) {
        LOMDebugLog("[Tremor:Census] Error: NSExtensionPointIdentifier Info.plist entry is mal-formed\n");
        return false;
    }
    return true;
}

// Puts each file in the group whose index is its priority and sorts every group by full path. For
// a/2.log, a/0.log and b/2.log the groups are [a/0.log], [] and [a/2.log, b/2.log].
std::vector<std::vector<Path>> TRMAnalyticsController::mutableSortedFileURLsGroupedByPrioritiesFromLogFileURLs(
    const std::vector<Path>& files) {
    std::vector<std::vector<Path>> groups(3);
    for (const Path& file : files) {
        // A negative priority marks a file that is not an event log, and it is left out. There are
        // three slots, so a priority above 2 must not come back from here.
        const long priority = Repo::priorityForEventLogFileWithName(file.filename().string());
        if (priority >= 0) groups[static_cast<size_t>(priority)].push_back(file);
    }
    for (auto& group : groups)
        std::sort(group.begin(), group.end(), [](const Path& a, const Path& b) { return a.string() < b.string(); });
    return groups;
}

// Only stores its arguments, a null store standing for the standard defaults. The rest waits for
// initialize, which hands out references to the controller and so needs it to be owned already.
TRMAnalyticsController::TRMAnalyticsController(const std::string& sessionIdentifier, const Path& root,
                                               const std::optional<std::string>& betaToken, TRMUserDefaults* store)
    : _analyticsRootDirectoryURL(root), _betaToken(betaToken), _sessionIdentifier(sessionIdentifier),
      _store(store ? store : TRMUserDefaults::standardUserDefaults()) {}

// Answers null when the first fragment could not be prepared. initialize has then still run to its
// end, observers included; the destructor withdraws them when the last reference goes.
base::Ref<TRMAnalyticsController> TRMAnalyticsController::controllerWithSessionIdentifier(
    const std::string& sessionIdentifier, const Path& root, const std::optional<std::string>& betaToken,
    TRMUserDefaults* store) {
    auto controller = base::make<TRMAnalyticsController>(sessionIdentifier, root, betaToken, store);
    return controller->initialize() ? controller : nullptr;
}

bool TRMAnalyticsController::initialize() {
    _sessionTimestamp = TRMAnalyticsTimestampGenerator::generateAnalyticsTimestamp();
    _logSessionRepository = base::make<Repo>(_analyticsRootDirectoryURL);
    _metadataController = TRMAnalyticsMetadataController::controllerWithTimeStamp(_sessionTimestamp, _betaToken);
    _networkingClient = base::make<TRMAnalyticsNetworkingClient>();
    auto* tracker = TRMAnalyticsViewControllerTrackingController::sharedInstance();
    tracker->setDelegate(this);
    // Uses the choice stored by the previous launch's settings, because this launch's settings may
    // arrive long after the first screen has appeared.
    if (_store->boolForKey(kEnableViewControllerTrackingKey)) tracker->startTracking();
    // The queues must exist before prepareNewSessionFragment, which runs blocks on all three
    // priority queues. The array index is the priority.
    _sessionMaintenanceQueue = base::DispatchQueue::create("com.tremor.analytics.maintenance");
    _priorityEventLoggingQueues = {base::DispatchQueue::create("com.tremor.analytics.high-priority"),
                                   base::DispatchQueue::create("com.tremor.analytics.medium-priority"),
                                   base::DispatchQueue::create("com.tremor.analytics.low-priority")};
    base::Error error;
    const bool prepared = prepareNewSessionFragment(TRMAnalyticsIdentifierGenerator::generateSessionFragmentIdentifier(),
                                                    _sessionTimestamp, &error);
    if (!prepared) LOMDebugLog("[Tremor:Census] Unable to prepare new session fragment {error: %s}", describe(error).c_str());

    // The previous launch's identity has to be read before the lines below overwrite it with this
    // one's. logPreviousSessionCrashedOnDate depends on these three values.
    const base::Value lastIdentifier = _store->objectForKey(kLastSessionIdentifierKey);
    const base::Value lastTimestamp = _store->objectForKey(kLastSessionTimestampKey);
    const base::Value lastMetadata = _store->objectForKey(kLastSessionMetadataKey);
    if (lastIdentifier.isString()) _lastSessionIdentifier = lastIdentifier.asString();
    if (lastTimestamp.isNumber()) _lastSessionTimestamp = lastTimestamp.unsignedIntegerValue();
    if (lastMetadata.isData()) _lastSessionMetadata = lastMetadata.asData();
    _store->setObject(base::Value(_sessionIdentifier), kLastSessionIdentifierKey);
    _store->setObject(base::Value::unsignedInteger(_sessionTimestamp), kLastSessionTimestampKey);
    // The metadata is kept for the next launch, so that a crash of this run is reported with the
    // metadata of this run and not of the one that reports it.
    if (auto metadata = metadataJSONData()) _store->setObject(base::Value(*metadata), kLastSessionMetadataKey);
    _store->synchronize();

    // Notifications come on any thread: the centre holds the controller weakly and keeps it alive while it is told.
    auto* center = base::NotificationCenter::defaultCenter();
    center->addObserver(this, &TRMAnalyticsController::settingsDownloaded, LOMSettingsAvailableNotification, nullptr);
    for (const char* name : kLifecycleNotifications) {
        center->addObserver(this, &TRMAnalyticsController::applicationLifecycleEvent, name, nullptr);
    }
    // Applies whatever settings are already known. Null settings leave _haveSettings false, and
    // events are then recorded until real settings decide.
    setSettings(TRMLoom().settings);
    return prepared;
}

// Queued blocks hold strong references, so this runs when none is left. The tracker and the
// observers still have to be told, and the timer cancelled.
TRMAnalyticsController::~TRMAnalyticsController() {
    TRMAnalyticsViewControllerTrackingController::sharedInstance()->removeDelegate(this);
    base::NotificationCenter::defaultCenter()->removeObserver(this);
    cancelSessionMaintenance();
}

std::optional<base::Data> TRMAnalyticsController::metadataJSONData() const {
    if (!_metadataController) return std::nullopt;
    return _metadataController->metadataJSONData();
}

// Returns a copy taken under the lock, since prepareNewSessionFragment swaps the directory while
// other threads ask for it.
Path TRMAnalyticsController::currentSessionFragmentDirectoryURL() const {
    std::lock_guard lock(_fragmentMutex);
    return _currentSessionFragmentDirectoryURL;
}

// Before settings arrive this answers true, so early events are recorded instead of lost. If the
// settings then turn collection off, handleDisabledFeatureSwitch deletes what was recorded.
bool TRMAnalyticsController::analyticsFeatureSwitchEnabled() const {
    return !_haveSettings || _settingsShouldCollectAnalytics;
}
// The kind's own flag counts only together with the main switch: collect_analytics false with
// track_custom_events true still means off.
bool TRMAnalyticsController::customEventsFeatureSwitchEnabled() const {
    return !_haveSettings || (analyticsFeatureSwitchEnabled() && _settingsTrackCustomEvents);
}
bool TRMAnalyticsController::predefinedEventsFeatureSwitchEnabled() const {
    return !_haveSettings || (analyticsFeatureSwitchEnabled() && _settingsTrackPredefinedEvents);
}

void TRMAnalyticsController::logPredefinedEvent(const TRMCensusPredefinedEvent& event) {
    if (!predefinedEventsFeatureSwitchEnabled()) {
        base::log("[Tremor:Census] Census Event tracking is disabled for this application. Ignoring %s",
                  event.description().c_str());
        return;
    }
    logCensusEvent(event);
}

void TRMAnalyticsController::logCustomEvent(const TRMCensusCustomEvent& event) {
    if (!customEventsFeatureSwitchEnabled()) {
        base::log("[Tremor:Census] Census Event tracking is disabled for this application. Ignoring %s",
                  event.description().c_str());
        return;
    }
    logCensusEvent(event);
}

// For logCustomEvent and logPredefinedEvent, whose switches include this one, the first branch is
// reached only when new settings turn collection off between the two checks.
void TRMAnalyticsController::logCensusEvent(const TRMCensusEvent& event) {
    if (!analyticsFeatureSwitchEnabled()) {
        base::checkedLog("[Tremor:Census] Census is disabled for this application. Please enable Census on your dashboard.");
        return;
    }
    LOMDebugLog("[Tremor:Census] Logging event: %s", event.description().c_str());
    // The timestamp is taken on the caller's thread, so it tells when the event happened and not
    // when its queue got round to writing it.
    logEvent(TRMAnalyticsEvent::eventWithCensusEvent(event, TRMAnalyticsTimestampGenerator::generateAnalyticsTimestamp(),
                                                     TRMAnalyticsIdentifierGenerator::generateEventIdentifier()));
}

void TRMAnalyticsController::logAppInstalled() {
    if (!TRMLoom().isFirstInstall) return;
    logEvent(TRMAnalyticsEvent::applicationInstalledEvent(TRMAnalyticsTimestampGenerator::generateAnalyticsTimestamp(),
                                                          TRMAnalyticsIdentifierGenerator::generateEventIdentifier()));
}

void TRMAnalyticsController::logAppLaunched() {
    logEvent(TRMAnalyticsEvent::applicationLaunchedEvent(TRMAnalyticsTimestampGenerator::generateAnalyticsTimestamp(),
                                                         TRMAnalyticsIdentifierGenerator::generateEventIdentifier()));
}

// The flush_on_background setting is passed to the event's factory with the notification name, so
// it takes effect for notifications that come after the settings were applied.
void TRMAnalyticsController::applicationLifecycleEvent(base::Notification* notification) {
    if (!notification) return;
    logEvent(TRMAnalyticsEvent::applicationNotificationEvent(
        notification->name(), TRMAnalyticsTimestampGenerator::generateAnalyticsTimestamp(),
        TRMAnalyticsIdentifierGenerator::generateEventIdentifier(), _settingsShouldFlushOnBackground));
}

// The tracker may be running because of the flag stored by the last launch, so the current setting
// is tested again here and in the method below.
void TRMAnalyticsController::viewControllerDidAppear(const std::string& className,
                                                     const std::optional<std::string>& title) {
    if (!_settingsShouldTrackViewControllers) return;
    logEvent(TRMAnalyticsEvent::viewControllerEvent(true, className, title,
                                                    TRMAnalyticsTimestampGenerator::generateAnalyticsTimestamp(),
                                                    TRMAnalyticsIdentifierGenerator::generateEventIdentifier()));
}

void TRMAnalyticsController::viewControllerDidDisappear(const std::string& className,
                                                        const std::optional<std::string>& title) {
    if (!_settingsShouldTrackViewControllers) return;
    logEvent(TRMAnalyticsEvent::viewControllerEvent(false, className, title,
                                                    TRMAnalyticsTimestampGenerator::generateAnalyticsTimestamp(),
                                                    TRMAnalyticsIdentifierGenerator::generateEventIdentifier()));
}

// The path taken by events of the current session. Sampling is judged first, then the main switch,
// then the priority picks the queue on which writeEvent runs.
void TRMAnalyticsController::logEvent(const base::Ref<TRMEventLogEvent>& event) {
    if (!event) return;
    if (TRMAnalyticsEventFilter::shouldDiscardEvent(event.get(), _betaToken, TRMLoom().installID,
                                                    _settingsSamplingRate)) {
        LOMDebugLog("[Tremor:Census] Application is enabled for sampling, skipping %s", event->description().c_str());
        return;
    }
    if (!analyticsFeatureSwitchEnabled()) return;
    const TRMEventPriority priority = event->priority();
    // The priority is used as an index into arrays of three, so anything outside 0 to 2 is
    // dropped.
    if (priority < 0 || priority > 2) return;
    base::Ref<TRMAnalyticsController> self(this);
    auto block = [self, event] { self->writeEvent(event); };
    base::DispatchQueue* queue = _priorityEventLoggingQueues[static_cast<size_t>(priority)].get();
    // Priority 2 returns to the caller at once. Priorities 0 and 1 hold the caller until the write
    // has been tried, so that the event is not still queued if the process ends right after. Such
    // events must therefore not be logged from their own queue, which would wait for itself.
    if (priority == 2)
        queue->async(block);
    else
        queue->sync(block);
}

// Opens the file on the first event of its priority, so a fragment holds no files for priorities
// that were not used. It runs on that priority's queue and needs no lock for its array slots.
bool TRMAnalyticsController::ensureLogFileExistsForPriority(TRMEventPriority priority) {
    const size_t i = static_cast<size_t>(priority);
    if (_priorityCurrentFragmentEventFiles[i]) return true;
    uint64_t fragmentTimestamp;
    {
        std::lock_guard lock(_fragmentMutex);
        fragmentTimestamp = _currentSessionFragmentTimestamp;
    }
    // An empty path means that handleDisabledFeatureSwitch closed the fragment. Stopping here
    // keeps late events from creating the purged directory again.
    if (_priorityCurrentFragmentEventFileURLs[i].empty()) return false;
    // The fragment directory may have been cleaned away meanwhile; make it again.
    if (!Repo::createDirectoryWithURL(_priorityCurrentFragmentEventFileURLs[i].parent_path())) return false;
    auto file = TRMEventLogEventFile::fileWithURL(_priorityCurrentFragmentEventFileURLs[i]);
    if (!file) return false;
    // Each log begins with a metadata event carrying the fragment's timestamp. The file is put in
    // its slot only after that line is written, so after a failure the next event tries again.
    const TRMAnalyticsMetadataEvent metadata(priority, fragmentTimestamp, metadataJSONData());
    if (!file->appendEvent(metadata)) return false;
    _priorityCurrentFragmentEventFiles[i] = file;
    return true;
}

// Runs on the queue of the event's priority. An event that cannot be written is logged and
// dropped, not retried.
void TRMAnalyticsController::writeEvent(const base::Ref<TRMEventLogEvent>& event) {
    const TRMEventPriority priority = event->priority();
    if (!ensureLogFileExistsForPriority(priority)) {
        LOMDebugLog("[Tremor:Census] Unable to create a new log file for priority %ld {error: %s}", priority, "");
        return;
    }
    auto& file = _priorityCurrentFragmentEventFiles[static_cast<size_t>(priority)];
    base::Error error;
    if (!file->appendEvent(*event, &error)) {
        LOMDebugLog("[Tremor:Census] Unable to append event {error: %s}", describe(error).c_str());
        return;
    }
    handleTriggersAfterAppendingEvent(*event, file->fileSize());
}

// Starts maintenance when the file has outgrown its limit or the event is of priority 0.
// Maintenance is only queued from here, because it waits for the very queue this runs on.
void TRMAnalyticsController::handleTriggersAfterAppendingEvent(const TRMEventLogEvent& event, uint64_t fileSize) {
    const uint64_t limit = _settingsMaxByteSizePerFile;
    // A limit of 0 means no limit, and the test is strict: with a limit of 1000, a file of 1000
    // bytes stays open and one of 1001 is rotated. Returning here keeps a priority 0 event from
    // starting a second maintenance below.
    if (limit != 0 && fileSize > limit) {
        maintainSessionFragmentsIgnoringError();
        return;
    }
    if (event.priority() != 0) return;
    // Without settings there is no upload address yet, so the wish is noted and applySettings
    // carries it out.
    if (_haveSettings)
        maintainSessionFragmentsIgnoringError();
    else
        _performSessionMaintenanceAfterSettingsArrive = true;
}

void TRMAnalyticsController::settingsDownloaded(base::Notification*) { setSettings(TRMLoom().settings); }

void TRMAnalyticsController::setSettings(const base::Value& settings) {
    base::Ref<TRMAnalyticsController> self(this);
    // Applied on the maintenance queue, so settings do not change in the middle of a block running
    // there. The caller returns before they are in force.
    _sessionMaintenanceQueue->async([self, settings] { self->applySettings(settings); });
}

// Copies the settings into fields, then brings the timer, the files and any postponed maintenance
// into line with them. Switches absent from the dictionary count as off.
void TRMAnalyticsController::applySettings(const base::Value& settings) {
    const base::Value& analytics = settings["analytics"];
    const bool collect = settings["features"]["collect_analytics"].boolValue();
    _settingsShouldCollectAnalytics = collect;
    // Cleared first, so that settings without an address stop uploads instead of going on with the
    // old one.
    _settingsAnalyticsURL.reset();
    if (analytics["url"].isString()) {
        _settingsAnalyticsURL = base::URL::fromString(analytics["url"].asString());
    }
    _settingsShouldTrackViewControllers = analytics["track_view_controllers"].boolValue();
    _settingsShouldFlushOnBackground = analytics["flush_on_background"].boolValue();
    const int64_t maxBytes = analytics["max_byte_size_per_file"].integerValue();
    // Zero and negative sizes both become 0, which handleTriggersAfterAppendingEvent takes as no
    // limit; -5 must not turn into a huge unsigned number.
    _settingsMaxByteSizePerFile = maxBytes > 0 ? static_cast<uint64_t>(maxBytes) : 0;
    _settingsFlushIntervalSecs = static_cast<uint32_t>(analytics["flush_interval_secs"].unsignedIntegerValue());
    _settingsMaxPendingSendFileCount =
        static_cast<uint32_t>(analytics["max_pending_send_file_count"].unsignedIntegerValue());
    _settingsTrackCustomEvents = analytics["track_custom_events"].boolValue();
    _settingsTrackPredefinedEvents = analytics["track_predefined_events"].boolValue();
    _settingsSamplingRate = static_cast<long>(analytics["sampling_rate"].integerValue());
    // Set after the other fields because the switch methods look at it first: until the first
    // settings are all copied, they go on answering as if none had come. Null settings set it back
    // to false.
    _haveSettings = !settings.isNull();
    if (collect) LOMDebugLog("[Tremor:Census] Census enabled with settings: %s", analytics.description().c_str());

    // Stored for the next launch, where initialize reads it before settings are there.
    _store->setBool(_settingsShouldTrackViewControllers, kEnableViewControllerTrackingKey);
    _store->synchronize();

    // This comes before the early return for disabled collection, since it also has to cancel the
    // old timer in that case.
    scheduleSessionMaintenance();
    handleDisabledFeatureSwitch();
    if (!collect) return;
    if (_sessionFragmentPurged) {
        // Collection was off (the settings kept from the last launch) and its purge closed the fragment: events
        // need one to go into again.
        base::Error error;
        if (prepareNewSessionFragment(TRMAnalyticsIdentifierGenerator::generateSessionFragmentIdentifier(),
                                      TRMAnalyticsTimestampGenerator::generateAnalyticsTimestamp(), &error))
            _sessionFragmentPurged = false;
        else
            LOMDebugLog("[Tremor:Census] Unable to open new session fragment {%s}", describe(error).c_str());
    }
    if (!_loggedAnalyticsEnabled) {
        base::Error error;
        const Path session = _logSessionRepository->sessionDirectoryURLForStateName(Repo::kActive, _sessionIdentifier,
                                                                                    _sessionTimestamp, &error);
        if (!session.empty()) {
            LOMDebugLog("[Tremor:Census] Logging events to session directory %s", session.c_str());
            _loggedAnalyticsEnabled = true;
        }
    }
    // exchange reads and clears the mark in one step, so several priority 0 events that came
    // before the settings lead to one maintenance.
    if (_performSessionMaintenanceAfterSettingsArrive.exchange(false)) maintainSessionFragmentsIgnoringError();
}

void TRMAnalyticsController::handleDisabledFeatureSwitch() {
    if (analyticsFeatureSwitchEnabled()) return;
    LOMDebugLog("[Tremor:Census] Census is disabled. Cleaning up session directory");
    std::error_code ec;
    if (fs::exists(_analyticsRootDirectoryURL, ec)) {
        for (size_t i = 0; i < 3; ++i) {
            // Files are closed on their own queues, and waiting for each means that no write is
            // under way when the directory is deleted. Clearing the paths makes later events fail
            // in ensureLogFileExistsForPriority.
            _priorityEventLoggingQueues[i]->sync([this, i] {
                _priorityCurrentFragmentEventFileURLs[i].clear();
                _priorityCurrentFragmentEventFiles[i] = nullptr;
            });
        }
        // Set before the deletion and whether or not it succeeds: the files are closed either way,
        // so applySettings must open a new fragment if collection comes back.
        _sessionFragmentPurged = true;
        base::Error error;
        if (!base::FileManager::removeItem(_analyticsRootDirectoryURL, &error))
            LOMDebugLog("[Tremor:Census] Unable to purge analytics directory {error = %s}", describe(error).c_str());
    }
    _performSessionMaintenanceAfterSettingsArrive = false;
}

// Creates and locks the new fragment, publishes it as the current one, moves each priority queue
// over to it, and only then lets go of the old fragment's lock. It waits for the priority queues
// and so must not run on one of them.
bool TRMAnalyticsController::prepareNewSessionFragment(const std::string& identifier, uint64_t timestamp,
                                                       base::Error* error) {
    Path fragment;
    std::optional<base::FolderLock> fragmentLock = makeLockedFragment(
        [&](base::Error* e) {
            // Keeps the path outside the helper, which returns only the lock. If an attempt is
            // repeated, fragment ends up naming the directory that was actually locked.
            return fragment = _logSessionRepository->sessionFragmentDirectoryURLForStateName(
                       Repo::kActive, _sessionIdentifier, _sessionTimestamp, identifier, timestamp, e);
        },
        error);
    // Nothing has been switched yet, so on failure events go on into the fragment open until now.
    if (!fragmentLock) return false;
    {
        std::lock_guard lock(_fragmentMutex);
        _currentSessionFragmentIdentifier = identifier;
        _currentSessionFragmentTimestamp = timestamp;
        _currentSessionFragmentDirectoryURL = fragment;
    }
    std::array<Path, 3> urls;
    for (long p = 0; p < 3; ++p) {
        urls[static_cast<size_t>(p)] = _logSessionRepository->eventLogFileURLForStateName(
            Repo::kActive, _sessionIdentifier, _sessionTimestamp, identifier, timestamp, p, error);
        if (urls[static_cast<size_t>(p)].empty()) return false;
    }
    auto group = base::make<base::DispatchGroup>();
    base::Ref<TRMAnalyticsController> self(this);
    for (size_t i = 0; i < 3; ++i) {
        // The switch runs on the queue that writes the file, behind events already waiting there,
        // so those still land in the old fragment. The new file is not opened until its first
        // event.
        group->async(_priorityEventLoggingQueues[i].get(), [self, i, url = urls[i]] {
            if (auto& file = self->_priorityCurrentFragmentEventFiles[i]) file->closeFileHandle();
            self->_priorityCurrentFragmentEventFiles[i] = nullptr;
            self->_priorityCurrentFragmentEventFileURLs[i] = url;
        });
    }
    // The wait is bounded so that a stuck queue cannot hold up maintenance for good. On a timeout
    // the answer is false, but the blocks stay queued and still switch when their turn comes.
    const bool switched = group->wait(5);
    // Events go into the new fragment now: the one closed is free for maintenance (also another copy's).
    std::lock_guard lock(_fragmentMutex);
    _openFragmentLock = std::move(fragmentLock);
    return switched;
}

void TRMAnalyticsController::maintainSessionFragmentsIgnoringError() {
    maintainSessionFragments([](const base::Error& error) {
        if (error)
            LOMDebugLog("[Tremor:Census] Unable to maintain session fragments {%s}", describe(error).c_str());
    });
}

// Opens a new fragment, packages the closed ones, uploads them, then prunes and cleans up what is
// left. A step that fails is logged and the next still runs, so the completion is given an empty
// error whatever happened.
void TRMAnalyticsController::maintainSessionFragments(Completion completion) {
    // Background tasks join here; this host keeps running until the process ends.
    base::Ref<TRMAnalyticsController> self(this);
    _sessionMaintenanceQueue->async([self, completion = std::move(completion)]() mutable {
        base::Error error;
        // Comes first because packaging skips the open fragment: rotating it here lets the events
        // recorded so far go out in this round.
        if (!self->prepareNewSessionFragment(TRMAnalyticsIdentifierGenerator::generateSessionFragmentIdentifier(),
                                             TRMAnalyticsTimestampGenerator::generateAnalyticsTimestamp(), &error))
            LOMDebugLog("[Tremor:Census] Unable to open new session fragment {%s}", describe(error).c_str());
        // Cleared so that the next message does not show the previous step's error.
        error = base::Error();
        if (!self->packageClosedSessionFragments(&error))
            LOMDebugLog("[Tremor:Census] Unable to package closed session fragments {%s}", describe(error).c_str());
        // The rest waits in the completion, so that fragments sent successfully are already gone
        // when the remaining files are counted for pruning. It also runs when nothing could be
        // sent.
        self->transmitPackagedSessionFragments([self, completion = std::move(completion)](const base::Error& sent) {
            if (sent)
                LOMDebugLog("[Tremor:Census] Unable to transmit packaged session fragments {%s}", describe(sent).c_str());
            else
                LOMDebugLog("[Tremor:Census] Successfully transmitted packaged session fragments");
            base::Error error;
            if (!self->pruneSessionFragmentLogFiles(&error))
                LOMDebugLog("[Tremor:Census] Unable to prune session fragment log files {%s}", describe(error).c_str());
            error = base::Error();
            if (!self->_logSessionRepository->cleanUpEventLogRepositoryIgnoringSessionFragmentDirectoryURL(
                    self->currentSessionFragmentDirectoryURL(), &error))
                LOMDebugLog("[Tremor:Census] Unable to clean up session repository {%s}", describe(error).c_str());
            // Saved after failed rounds too, so the timer's first firing after a restart is
            // measured from the last attempt.
            self->saveLastMaintenanceDate(base::Date::now());
            if (completion) completion(base::Error());
        });
    });
}

// Compresses each closed fragment into a prep directory, turns that into a finished package, and
// then deletes the source. Events therefore stay in the source until a complete package exists.
bool TRMAnalyticsController::packageClosedSessionFragments(base::Error* error) {
    base::Error purgeError;
    // Removes directories left half filled by a maintenance that was cut short. Their sources were
    // not deleted, so they are packaged afresh below.
    if (!_logSessionRepository->purgePrepSessionFragmentDirectoriesForStateName(Repo::kPackaged, &purgeError))
        LOMDebugLog("[Tremor:Census] Unable to purge packaged prep session fragments {error = %s}",
                    describe(purgeError).c_str());
    const auto fragments = _logSessionRepository->sessionFragmentDirectoryURLsForStateName(Repo::kActive, error);
    if (!fragments) return false;
    const Path open = currentSessionFragmentDirectoryURL().lexically_normal();
    for (const Path& fragment : *fragments) {
        std::optional<base::FolderLock> held;
        // held lives until the end of this round, so the fragment stays locked through its
        // compression and deletion. Both paths are normalized first, so that a/./b and a/b count
        // as the same directory.
        if (fragment.lexically_normal() == open || fragmentInUse(fragment, held)) continue;
        const Path prep = _logSessionRepository->prepSessionFragmentDirectoryURLForStateName(Repo::kPackaged, fragment, error);
        if (prep.empty()) return false;
        // Locked while it is filled, so that another copy's purge of leftover prep directories leaves it; one that
        // purge took before the lock was had leaves the fragment to the next maintenance.
        const base::FolderLock packing(prep, base::FolderLock::Wait::Never);
        if (!packing.held()) continue;
        const auto logs = _logSessionRepository->logFileURLsForSessionFragmentDirectory(fragment, error);
        if (!logs) return false;
        for (const Path& log : *logs) {
            if (log.extension() != ".log") continue;
            UniqueFile in(std::fopen(log.c_str(), "r"));
            // The package keeps the log's whole name: 2.log becomes 2.log.zip.
            UniqueFile out(std::fopen((prep / (log.filename().string() + ".zip")).c_str(), "w+"));
            if (!in || !out || TRMGzipFile(in.get(), out.get()) != 0) {
                base::setError(error, base::Error::withDescription(std::string(base::POSIXErrorDomain), EIO,
                                                                   "unable to compress " + log.string()));
                // The prep directory stays behind for the next purge and the source for the next
                // attempt. The pass ends here, so fragments further down the list wait as well.
                return false;
            }
        }
        // From here on the package can be seen by transmission, which passes over prep
        // directories. The source may go only after this has succeeded.
        if (_logSessionRepository->removePrepStatusFromSessionFragmentDirectoryURL(prep, error).empty()) return false;
        if (!_logSessionRepository->removeSessionFragmentDirectory(fragment, error)) return false;
    }
    return true;
}

// Collects the finished packages and sends them one after another on the maintenance queue. The
// completion is called without a test, so it must not be empty.
void TRMAnalyticsController::transmitPackagedSessionFragments(Completion completion) {
    base::Ref<TRMAnalyticsController> self(this);
    auto run = [self, completion = std::move(completion)]() mutable {
        if (!self->_settingsAnalyticsURL) {
            completion(controllerError(TRMAnalyticsControllerErrorNoUploadURL, "no upload URL"));
            return;
        }
        // A list that is present, even an empty one, marks a transmission in progress. The
        // maintenance queue is free while an upload runs, so a second round can get here and must
        // not send the same packages again.
        if (self->_sessionFragmentsToTransmit) {
            completion(controllerError(TRMAnalyticsControllerErrorTransmissionRunning, "a transmission is running"));
            return;
        }
        base::Error error;
        auto fragments = self->_logSessionRepository->sessionFragmentDirectoryURLsForStateName(Repo::kPackaged, &error);
        if (!fragments) {
            completion(error);
            return;
        }
        // Leftover "prep" directories are not finished packages.
        std::erase_if(*fragments, [](const Path& p) { return Repo::isPrepDirectoryURL(p); });
        self->_sessionFragmentsToTransmit = std::move(*fragments);
        self->transmitNextPackagedSessionFragment(std::move(completion));
    };
    // Already on the queue when called from maintenance, so it runs at once; queueing would let
    // other blocks in between.
    if (_sessionMaintenanceQueue->isCurrent())
        run();
    else
        _sessionMaintenanceQueue->async(std::move(run));
}

// Sends the package at the front of the list; its result handler removes that entry and calls this
// method again until the list is empty.
void TRMAnalyticsController::transmitNextPackagedSessionFragment(Completion completion) {
    // Another copy of the game sharing the store may be sending a fragment (it deletes it once sent): that one is
    // left to it, or the collector would get its events twice. The lock is held until this copy has sent its own.
    auto sending = std::make_shared<std::optional<base::FolderLock>>();
    while (_sessionFragmentsToTransmit && !_sessionFragmentsToTransmit->empty() &&
           fragmentInUse(_sessionFragmentsToTransmit->front(), *sending))
        _sessionFragmentsToTransmit->erase(_sessionFragmentsToTransmit->begin());
    if (!_sessionFragmentsToTransmit || _sessionFragmentsToTransmit->empty()) {
        // Reset before the completion is called, so that the completion could already start
        // another transmission.
        _sessionFragmentsToTransmit.reset();
        completion(base::Error());
        return;
    }
    const Path fragment = _sessionFragmentsToTransmit->front();
    LOMDebugLog("[Tremor:Census] Transmitting packaged session fragments in %s", fragment.c_str());
    base::Error error;
    const auto files = _logSessionRepository->logFileURLsForSessionFragmentDirectory(fragment, &error);
    base::Ref<TRMAnalyticsController> self(this);
    auto next = [self, fragment, sending, completion = std::move(completion)](const base::Error& sent) mutable {
        // The networking client may answer on another thread, so the result is taken back to the
        // maintenance queue, where the list is used.
        self->_sessionMaintenanceQueue->async([self, fragment, sending, sent,
                                               completion = std::move(completion)]() mutable {
            // A package is deleted only after it was sent; a failed one stays on disk for a later
            // round. The lock is let go after the deletion, so that another copy cannot pick the
            // package up in between.
            if (!sent) {
                base::Error error;
                if (!self->_logSessionRepository->removeSessionFragmentDirectory(fragment, &error))
                    LOMDebugLog("[Tremor:Census] Unable to delete session fragment directory \"%s\" {%s}",
                                fragment.c_str(), describe(error).c_str());
            }
            sending->reset();
            // The front goes whether or not it was sent, so one bad package does not block the
            // others: with A, B and C, a failure of A still leads on to B.
            if (self->_sessionFragmentsToTransmit && !self->_sessionFragmentsToTransmit->empty())
                self->_sessionFragmentsToTransmit->erase(self->_sessionFragmentsToTransmit->begin());
            self->transmitNextPackagedSessionFragment(std::move(completion));
        });
    };
    if (!files || files->empty()) {
        // Nothing readable to send: keep the fragment for pruning and clean-up to judge.
        next(error ? error
                   : base::Error::withDescription(std::string(base::POSIXErrorDomain), ENOENT, "no log files to send"));
        return;
    }
    _networkingClient->transmitLogFilesAtURLs(*files, *_settingsAnalyticsURL, TRMLoom().APIKey, std::move(next));
}

// Lists the closed logs, packaged or not, that pruning may delete, leaving out the open fragment
// and those locked by another copy. If listing fails, the answer is empty and error is set.
std::vector<Path> TRMAnalyticsController::nonCurrentLogFileURLsForAllStates(base::Error* error) {
    const auto files = _logSessionRepository->logFileURLsForAllStates(error);
    if (!files) return {};
    const Path open = currentSessionFragmentDirectoryURL().lexically_normal();
    // Remembers each fragment's answer, so three logs in one directory cost one attempt at the
    // lock. The probe lets the lock go at once.
    std::map<Path, bool> inUse;
    std::vector<Path> result;
    for (const Path& file : *files) {
        const Path fragment = file.parent_path().lexically_normal();
        if (fragment == open) continue;
        auto known = inUse.find(fragment);
        if (known == inUse.end()) {
            std::optional<base::FolderLock> probe;
            known = inUse.emplace(fragment, fragmentInUse(fragment, probe)).first;
        }
        if (!known->second) result.push_back(file);
    }
    return result;
}

bool TRMAnalyticsController::pruneSessionFragmentLogFiles(base::Error* error) {
    // Without settings there is no maximum to prune to, so everything is kept.
    if (!_haveSettings) return true;
    std::vector<Path> files = nonCurrentLogFileURLsForAllStates(error);
    // Deletes one file a round until the maximum is met. With a maximum of 2 and the files
    // a/0.log, b/1.log, a/2.log and b/2.log, a/2.log goes first and then b/2.log. A maximum of 0
    // removes all the files listed.
    while (files.size() > _settingsMaxPendingSendFileCount) {
        auto groups = mutableSortedFileURLsGroupedByPrioritiesFromLogFileURLs(files);
        const Path* victim = nullptr;
        // Runs from group 2 down to group 0, so less urgent events are given up first; within a
        // group the first path goes. The decrement inside the test lets the unsigned index reach 0
        // and stop.
        for (size_t i = groups.size(); i-- > 0;) {
            if (!groups[i].empty()) {
                victim = &groups[i].front();
                break;
            }
        }
        // Happens when the files left over have names without a priority, which the grouping
        // leaves out.
        if (!victim) {
            base::setError(error, controllerError(TRMAnalyticsControllerErrorPruningRanOut, "pruning ran out of files"));
            return false;
        }
        const Path doomed = *victim;
        if (!_logSessionRepository->removeLogFile(doomed, error)) return false;
        std::erase(files, doomed);
    }
    return true;
}

bool TRMAnalyticsController::hasMaintenanceTimer() const {
    std::lock_guard lock(_timerMutex);
    return static_cast<bool>(_sessionFragmentMaintenanceTimerSource);
}

void TRMAnalyticsController::cancelSessionMaintenance() {
    // Settings replace the timer on the maintenance queue while the destructor may run on another
    // thread, so the field is touched only under this lock.
    std::lock_guard lock(_timerMutex);
    if (_sessionFragmentMaintenanceTimerSource) _sessionFragmentMaintenanceTimerSource->cancel();
    _sessionFragmentMaintenanceTimerSource = nullptr;
}

// Replaces the old timer, so repeated settings do not add up to several. With collection off or an
// interval of 0 there is no timer; large files and priority 0 events can still start maintenance.
void TRMAnalyticsController::scheduleSessionMaintenance() {
    cancelSessionMaintenance();
    if (!analyticsFeatureSwitchEnabled() || _settingsFlushIntervalSecs == 0) return;
    const double interval = _settingsFlushIntervalSecs;
    const double first = initialMaintenanceTimeWithFlushInterval(interval);
    auto timer = base::DispatchTimer::create(_sessionMaintenanceQueue.get());
    // The controller owns the timer, so a strong reference in the handler would make a cycle and
    // the destructor would never run.
    base::Weak<TRMAnalyticsController> weak(this);
    timer->setEventHandler([weak] {
        if (auto self = weak.lock()) self->maintainSessionFragmentsIgnoringError();
    });
    timer->setTimer(first, interval, 10);
    timer->resume();
    std::lock_guard lock(_timerMutex);
    _sessionFragmentMaintenanceTimerSource = timer;
}

double TRMAnalyticsController::initialMaintenanceTimeWithFlushInterval(double interval) {
    // A date ahead of the clock (the clock was set back since) must not hold maintenance off for that long.
    const double sinceLast = std::max(0.0, -lastMaintenanceDate().timeIntervalSinceNow());
    // Counts the time since the last maintenance, across launches. With an interval of 600 and the
    // last one 200 seconds ago, the first firing is due in 400; after 900 seconds it is due at
    // once.
    return std::max(0.0, interval - sinceLast);
}

base::Date TRMAnalyticsController::lastMaintenanceDate() {
    const base::Value stored = _store->objectForKey(kLastMaintenanceDateKey);
    if (stored.isDate()) return stored.asDate();
    const base::Date now = base::Date::now();
    // Saved on first use, so that the first interval runs from this moment and is not begun anew
    // by each launch.
    saveLastMaintenanceDate(now);
    return now;
}

void TRMAnalyticsController::saveLastMaintenanceDate(base::Date date) {
    _store->setObject(base::Value(date), kLastMaintenanceDateKey);
    _store->synchronize();
}

// Writes a crash event into a new fragment of the previous session, with that session's stored
// metadata. A later maintenance packages it like any other closed fragment.
void TRMAnalyticsController::logPreviousSessionCrashedOnDate(const std::optional<base::Date>& date,
                                                             const std::optional<std::string>& sessionIdentifier) {
    LOMDebugLog("[Tremor:Census] Logging previous session crashed event {date: %s}",
                date ? base::Value(*date).description().c_str() : "(null)");
    base::Ref<TRMAnalyticsController> self(this);
    _sessionMaintenanceQueue->async([self, date, sessionIdentifier] {
        // All the previous session's values are needed to rebuild its directory and metadata line,
        // so a first launch, which has none stored, logs nothing.
        if (!date || !self->_lastSessionIdentifier || !self->_lastSessionMetadata || self->_lastSessionTimestamp == 0)
            return;
        // The stored session is the last launch to start: another copy of the game sharing the store may have
        // started after the one that crashed, or the crashed one before its events started. Its crash is not that one's.
        if (sessionIdentifier && *sessionIdentifier != *self->_lastSessionIdentifier) {
            LOMDebugLog("[Tremor:Census] Crashed session %s is not the previous session %s, not logging it",
                        sessionIdentifier->c_str(), self->_lastSessionIdentifier->c_str());
            return;
        }
        // A date before 1970 counts as 0, since the timestamp is unsigned.
        const double seconds = std::max(0.0, date->timeIntervalSince1970());
        // The date comes from a crash record on disk: one whose milliseconds do not fit the event's 64-bit
        // timestamp (a start time of -1 reads as the largest count) is no date.
        if (!(seconds < static_cast<double>(UINT64_MAX / 1000))) {
            LOMDebugLog("[Tremor:Census] Crash date out of range, not logging it {date: %s}",
                        base::Value(*date).description().c_str());
            return;
        }
        // The fraction is cut off before multiplying, so the result is in whole seconds:
        // 1700000000.7 becomes 1700000000000.
        const uint64_t timestamp = static_cast<uint64_t>(seconds) * 1000;
        auto crash = TRMAnalyticsEvent::applicationCrashedEvent(timestamp,
                                                                TRMAnalyticsIdentifierGenerator::generateEventIdentifier());
        if (!crash) return;
        const TRMAnalyticsMetadataEvent metadata(crash->priority(), timestamp, self->_lastSessionMetadata);
        base::Error error;
        Path url;
        // The lock lasts to the end of this block, so another copy's maintenance cannot package
        // the fragment while it is being written. Each attempt takes a new fragment identifier.
        const std::optional<base::FolderLock> writing = makeLockedFragment(
            [&](base::Error* e) {
                url = self->_logSessionRepository->eventLogFileURLForStateName(
                    Repo::kActive, *self->_lastSessionIdentifier, self->_lastSessionTimestamp,
                    TRMAnalyticsIdentifierGenerator::generateSessionFragmentIdentifier(), timestamp, crash->priority(), e);
                return url.empty() ? url : url.parent_path();
            },
            &error);
        if (!writing) {
            LOMDebugLog("[Tremor:Census] Unable to create a new session fragment to contain crash event {error: %s}",
                        describe(error).c_str());
            return;
        }
        auto file = TRMEventLogEventFile::fileWithURL(url);
        if (!file) return;
        // The metadata line has to come first, as in the logs that ensureLogFileExistsForPriority
        // opens.
        if (!file->appendEvent(metadata, &error)) {
            LOMDebugLog("[Tremor:Census] Unable to log metadata event {error: %s}", describe(error).c_str());
        } else if (!file->appendEvent(*crash, &error)) {
            LOMDebugLog("[Tremor:Census] Unable to log crash event {error: %s}", describe(error).c_str());
        } else {
            return;
        }
        // Reached when either line could not be written. The file is closed and removed, so that
        // maintenance does not send a log that lacks its crash event.
        file->closeFileHandle();
        self->_logSessionRepository->removeLogFile(url);
    });
}
