// The analytics client: events and people records queued, kept in files, flushed in batches, the
// decide request, and the application's life cycle. Public methods: any thread; the work runs in call
// order on the instance's serial queue. The shared instance lives for the process; others via Ref.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/TLNotification.h"
#include "analytics/TLNotificationViewController.h"
#include "analytics/TLSurvey.h"
#include "analytics/TLSurveyNavigationController.h"
#include "analytics/TallyABTesting.h"
#include "analytics/TallyHostServices.h"
#include "analytics/TallyPeople.h"
#include "base/core/NotificationCenter.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/fs/FolderLock.h"
#include "base/net/NetworkReachability.h"
#include "base/net/RequestCancellation.h"
#include "base/net/URLRequest.h"
#include "base/thread/Block.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Timer.h"
#include "base/value/Value.h"

class Tally;
class TallyPresenter;

class TallyDelegate {
public:
    virtual ~TallyDelegate() = default;
    // Asked on the serial queue before each flush; false vetoes it (nothing is sent or dropped).
    virtual bool tallyWillFlush(Tally* tally) { return true; }
};

class Tally : public base::Object,
              public TLNotificationViewControllerDelegate,
              public TLSurveyNavigationControllerDelegate {
public:
    static constexpr std::string_view LibVersion = "2.9.1";
    static constexpr std::string_view DefaultServerURL = "https://api.tallyanalytics.io";
    static constexpr std::string_view DefaultDecideURL = "https://decide.tallyanalytics.io";
    static constexpr std::string_view DefaultSwitchboardURL = "wss://switchboard.tallyanalytics.io";
    static constexpr size_t MaximumQueueSize = 500;
    static constexpr size_t FlushBatchSize = 50;
    // The largest reply read from the server (decide, flush); a larger or endless one fails a decide, while a
    // flush reads no further and lets the reply's status settle the batch.
    static constexpr size_t ReplyMaximumBytes = size_t(16) << 20;

    using Surveys = std::vector<base::Ref<TLSurvey>>;
    using Notifications = std::vector<base::Ref<TLNotification>>;
    using Variants = std::vector<base::Ref<TallyVariant>>;
    using EventBindings = std::vector<base::Ref<TallyEventBinding>>;
    using DecideCompletion = std::function<void(Surveys, Notifications, Variants, EventBindings)>;

    // The process-wide instance, made by the first call with a flush interval of 60 s; later calls
    // return it and ignore their arguments.
    static Tally* sharedInstanceWithToken(std::string_view token, const base::Value& launchOptions = {});
    // Null before the first sharedInstanceWithToken.
    [[nodiscard]] static Tally* sharedInstance();
    // A new instance: listeners set up, files read, cached variants and bindings run. The flush timer
    // starts on the first activation.
    [[nodiscard]] static base::Ref<Tally> create(std::string_view token, const base::Value& launchOptions,
                                                 unsigned flushInterval);
    ~Tally() override;

    // Events. A null or empty name becomes "tl_event"; properties is a dictionary or null.
    void track(std::string_view event, const base::Value& properties = {});
    // As track, for the event that records a variant's start (the A/B library's hook sends it): the event is
    // queued and the files that hold the start as recorded are written in one step of the serial queue.
    void trackRecordedStart(std::string_view event, const base::Value& properties);
    void registerSuperProperties(const base::Value& properties);
    // Sets each key that is absent or whose value equals defaultValue.
    void registerSuperPropertiesOnce(const base::Value& properties, const base::Value& defaultValue = {});
    void unregisterSuperProperty(std::string_view name);
    void clearSuperProperties();
    [[nodiscard]] base::Value currentSuperProperties() const;
    void timeEvent(std::string_view event);
    void clearTimedEvents();

    // Identity. An empty id is ignored.
    void identify(std::string_view distinctId);
    void createAlias(std::string_view alias, std::string_view distinctID);
    void reset();

    // Tracks event for a payload whose "mp" holds "m" and "c".
    void trackPushNotification(const base::Value& userInfo, std::string_view event = "$campaign_received");
    // Observer of "com.applinks.measurement_event".
    void appLinksNotificationRaised(base::Notification* notification);

    // Flushing. The completion runs on the main queue after the files are written.
    [[nodiscard]] unsigned flushInterval() const;
    void setFlushInterval(unsigned seconds);
    void startFlushTimer();
    void stopFlushTimer();
    void flush() { flushWithCompletion(nullptr); }
    void flushWithCompletion(std::function<void()> completion);
    // Serial queue only.
    void flushEvents();
    void flushPeople();
    [[nodiscard]] base::URLRequest apiRequestWithEndpoint(std::string_view endpoint, std::string_view body) const;

    // Files: "tally-<token>-<kind>.plist" in the Library folder. Serial queue (or before any work).
    [[nodiscard]] std::filesystem::path filePathForData(std::string_view kind) const;
    [[nodiscard]] std::filesystem::path eventsFilePath() const { return filePathForData("events"); }
    [[nodiscard]] std::filesystem::path peopleFilePath() const { return filePathForData("people"); }
    [[nodiscard]] std::filesystem::path propertiesFilePath() const { return filePathForData("properties"); }
    [[nodiscard]] std::filesystem::path variantsFilePath() const { return filePathForData("variants"); }
    [[nodiscard]] std::filesystem::path eventBindingsFilePath() const { return filePathForData("event_bindings"); }
    // The batch of a queue being sent, out of the queue's file while the folder is unlocked (see flushQueue).
    [[nodiscard]] std::filesystem::path eventsSendingFilePath() const { return filePathForData("events_sending"); }
    [[nodiscard]] std::filesystem::path peopleSendingFilePath() const { return filePathForData("people_sending"); }
    void archive();
    void archiveEvents();
    void archivePeople();
    void archiveProperties();
    void archiveVariants();
    void archiveEventBindings();

    // The decide request. Completions run on the serial queue, only after a successful reply (or from
    // the cache, which holds until the application next enters the background).
    void checkForDecideResponseWithCompletion(DecideCompletion completion, bool useCache = true);
    void checkForSurveysWithCompletion(std::function<void(Surveys)> completion);
    void checkForNotificationsWithCompletion(std::function<void(Notifications)> completion);
    // Never uses the cache; nothing when completion is empty.
    void checkForVariantsWithCompletion(std::function<void(Variants)> completion);

    // Life cycle (main thread, from the notification centre).
    // An activation's survey is offered through an alert when its decide check took more than two seconds.
    // Tests time that check with a clock of their own (null: the steady clock); a test's machine may be slow.
    using DecideClock = base::TimePoint (*)();
    static void setDecideClockForTesting(DecideClock clock);
    void applicationDidBecomeActive(base::Notification* notification);
    void applicationWillResignActive(base::Notification* notification);
    void applicationDidEnterBackground(base::Notification* notification);
    void applicationWillEnterForeground(base::Notification* notification);
    void applicationWillTerminate(base::Notification* notification);
    // Serial queue: "$wifi" from the reachability flags; "$radio" (always "None" here).
    void reachabilityChanged(uint32_t flags);
    void setCurrentRadio();

    // A/B glue: runs the variants and bindings read from the files (one archived while it waited for its first
    // start has that start recorded as it runs); records a started variant.
    void executeCachedVariants();
    void executeCachedEventBindings();
    void markVariantRun(TallyVariant* variant);
    // Main thread: runs a variant a decide reply handed out as new and records its start. One handed out
    // again (a second reply read before the first start) or ended meanwhile is neither run nor recorded twice.
    void executeNewVariant(TallyVariant* variant);
    // Main thread: whether a designer link is up. It stops the live variants and bindings; the new ones a decide
    // reply brings meanwhile wait too (a variant is neither run nor recorded), and the link's end runs them all.
    [[nodiscard]] bool designerLinked() const { return _designerLinked; }
    void setDesignerLinked(bool linked) { _designerLinked = linked; }

    // Whether the shared application is in the background.
    [[nodiscard]] static bool inBackground();
    [[nodiscard]] static std::string_view libVersion() { return LibVersion; }
    // The JSON-safe copy of a value: dates as "yyyy-MM-dd'T'HH:mm:ss.SSS'Z'" text, objects and data as
    // their description, dictionary keys kept. Serialization of that; empty when it fails.
    [[nodiscard]] static base::Value JSONSerializableObjectForObject(const base::Value& object);
    [[nodiscard]] static std::optional<std::string> JSONSerializeObject(const base::Value& object);
    // Percent-escaped Base64 of the batch's JSON; "" when it cannot be serialized.
    [[nodiscard]] static std::string encodeAPIData(const base::Value& batch);

    // Settings and state. Getters of queued state read it on the serial queue.
    [[nodiscard]] const std::string& apiToken() const { return _apiToken; }
    [[nodiscard]] TallyPeople* people() const { return _people.get(); }
    [[nodiscard]] base::DispatchQueue* serialQueue() const { return _serialQueue.get(); }
    // Ends the server request under way (decide, flush or a notification's picture) and fails every later one at
    // once, so that the serial queue reaches what waits behind them: the process is about to end. Their records stay queued
    // and are archived for the next launch. Any thread; for good.
    void cancelRequests() { _requests.cancel(); }
    [[nodiscard]] std::string distinctId() const;
    void setDistinctId(std::string distinctId);
    [[nodiscard]] std::string nameTag() const;
    void setNameTag(std::string nameTag);
    [[nodiscard]] std::string serverURL() const;
    void setServerURL(std::string url);
    [[nodiscard]] std::string decideURL() const;
    void setDecideURL(std::string url);
    [[nodiscard]] std::string switchboardURL() const;
    void setSwitchboardURL(std::string url);
    [[nodiscard]] base::Value superProperties() const;
    void setSuperProperties(base::Value properties);
    [[nodiscard]] base::Value automaticProperties() const;
    [[nodiscard]] TallyDelegate* delegate() const { return _delegate; }
    void setDelegate(TallyDelegate* delegate) { _delegate = delegate; }  // borrowed
    // Where the activation's notification or survey goes instead of the instance's own screens; borrowed.
    void setPresenter(TallyPresenter* presenter) { _presenter = presenter; }
    [[nodiscard]] TallyPresenter* presenter() const { return _presenter; }
    [[nodiscard]] base::Object* abtestDesignerConnection() const { return _abtestDesignerConnection.get(); }
    void setAbtestDesignerConnection(base::Ref<base::Object> connection) { _abtestDesignerConnection = std::move(connection); }

    [[nodiscard]] bool flushOnBackground() const { return _flushOnBackground; }
    void setFlushOnBackground(bool on) { _flushOnBackground = on; }
    [[nodiscard]] bool showNetworkActivityIndicator() const { return _showNetworkActivityIndicator; }
    void setShowNetworkActivityIndicator(bool on) { _showNetworkActivityIndicator = on; }
    [[nodiscard]] bool checkForSurveysOnActive() const { return _checkForSurveysOnActive; }
    void setCheckForSurveysOnActive(bool on) { _checkForSurveysOnActive = on; }
    [[nodiscard]] bool showSurveyOnActive() const { return _showSurveyOnActive; }
    void setShowSurveyOnActive(bool on) { _showSurveyOnActive = on; }
    [[nodiscard]] bool checkForNotificationsOnActive() const { return _checkForNotificationsOnActive; }
    void setCheckForNotificationsOnActive(bool on) { _checkForNotificationsOnActive = on; }
    [[nodiscard]] bool checkForVariantsOnActive() const { return _checkForVariantsOnActive; }
    void setCheckForVariantsOnActive(bool on) { _checkForVariantsOnActive = on; }
    [[nodiscard]] bool showNotificationOnActive() const { return _showNotificationOnActive; }
    void setShowNotificationOnActive(bool on) { _showNotificationOnActive = on; }
    // Seconds a mini notification stays up.
    [[nodiscard]] float miniNotificationPresentationTime() const { return _miniNotificationPresentationTime; }
    void setMiniNotificationPresentationTime(float seconds) { _miniNotificationPresentationTime = seconds; }

    // Copies of the serial queue's state (taken on it).
    [[nodiscard]] base::Value::Array eventsQueue() const;
    [[nodiscard]] base::Value::Array peopleQueue() const;
    [[nodiscard]] base::Value timedEvents() const;
    [[nodiscard]] bool decideResponseCached() const;
    [[nodiscard]] Surveys surveys() const;
    [[nodiscard]] Notifications notifications() const;
    [[nodiscard]] Variants variants() const;
    [[nodiscard]] EventBindings eventBindings() const;
    // The last successful decide reply as it came, for the A/B library.
    [[nodiscard]] base::Value decideResponse() const;
    // Shown marks, written to the properties file at once; serial queue order.
    void addShownSurveyCollection(uint64_t collectionID);
    void addShownNotification(uint64_t notificationID);
    [[nodiscard]] std::set<uint64_t> shownSurveyCollections() const;
    [[nodiscard]] std::set<uint64_t> shownNotifications() const;

    // In-app surveys and notifications over the top view controller, at most one at a time. The show…
    // calls may come from any thread; the rest, and the state below, belong to the main thread.
    [[nodiscard]] static host::ViewController* topPresentedViewController();
    // False for a controller being presented or dismissed, and for an alert.
    [[nodiscard]] static bool canPresentFromViewController(host::ViewController* controller);
    void showSurvey();
    void showSurveyWithID(uint64_t ID);
    // With the alert, the user is asked first; declining marks the survey shown unanswered.
    void showSurveyWithObject(base::Ref<TLSurvey> survey, bool withAlert = false);
    void presentSurveyWithRootViewController(TLSurvey* survey);
    // A survey, its alert or a takeover that another controller dismissed never reports its end; its
    // place is freed for the next one instead of being held for the rest of the process.
    void freePlacesTakenAway();
    void markSurvey(TLSurvey* survey, bool shown, unsigned answerCount);
    void surveyController(TLSurveyNavigationController* controller, const base::Value::Array& answers) override;
    void showNotification();
    // Nothing for an empty type.
    void showNotificationWithType(std::string_view type);
    void showNotificationWithID(uint64_t ID);
    // Blocks the calling thread while the picture downloads; a notification whose picture cannot be had
    // or decoded is dropped from the list and never shown.
    void showNotificationWithObject(base::Ref<TLNotification> notification);
    bool showTakeoverNotificationWithObject(TLNotification* notification);
    // False when no view of the key window can hold the bar.
    bool showMiniNotificationWithObject(TLNotification* notification);
    void notificationController(TLNotificationViewController* controller, bool status) override;
    void markNotificationShown(TLNotification* notification);
    void trackNotification(TLNotification* notification, std::string_view event);
    [[nodiscard]] TLSurvey* currentlyShowingSurvey() const { return _currentlyShowingSurvey.get(); }
    [[nodiscard]] TLNotification* currentlyShowingNotification() const { return _currentlyShowingNotification.get(); }
    [[nodiscard]] TLNotificationViewController* notificationViewController() const {
        return _notificationViewController.get();
    }
    [[nodiscard]] std::optional<host::Color> miniNotificationBackgroundColor() const { return _miniNotificationBackgroundColor; }
    void setMiniNotificationBackgroundColor(std::optional<host::Color> color) { _miniNotificationBackgroundColor = color; }
    // Opens a call to action's address in place of the platform's opener (host::URLOpener, which hands
    // only web addresses to the desktop); null: the platform's again. Main thread.
    using URLOpener = std::function<bool(const base::URL&)>;
    void setURLOpener(URLOpener opener) { _urlOpener = std::move(opener); }

    [[nodiscard]] std::string description() const override;

private:
    // Stops the running flush timer, if any. Main thread only.
    void invalidateFlushTimer();
    friend class TallyPeople;
    Tally() = default;
    void init(std::string_view token, const base::Value& launchOptions, unsigned flushInterval);
    // The token as descriptions show it: its first four characters only.
    [[nodiscard]] std::string shownToken() const;
    void setUpListeners();
    void onRadioChange(base::Notification* notification);
    void unarchive();
    // Runs block on the serial queue, inline when already there, and waits.
    void onQueueAndWait(const std::function<void()>& block) const;
    void flushQueue(base::Value::Array& queue, size_t& unstored, const std::filesystem::path& path,
                    const std::filesystem::path& sendingPath, std::string_view endpoint);
    // Sends one batch; true when it is settled (it leaves the queue), false when it must be sent again.
    bool sendBatch(const base::Value::Array& batch, std::string_view endpoint);
    // Under the folder's lock: the first `count` records leave the queue and its file for the sending file, which
    // is returned locked for the send. Nothing held (and the queue as it was) when either file cannot be written.
    static std::optional<base::FolderLock> handOverBatch(base::Value::Array& queue, size_t& unstored,
                                                         const std::filesystem::path& path,
                                                         const std::filesystem::path& sendingPath, size_t count);
    // Under the folder's lock: a batch not taken goes back to the front of the queue and its file, before what was
    // added meanwhile; the sending file goes once the queue's file holds it. False when it could not be written.
    bool takeBackBatch(base::Value::Array& queue, size_t& unstored, const std::filesystem::path& path,
                       const std::filesystem::path& sendingPath, const base::Value::Array& batch);
    // Under the folder's lock: whether a reset emptied the sending file while its batch was sent.
    static bool batchDroppedByReset(const std::filesystem::path& sendingPath);
    // What stands at a queue's sending file once a flush has taken back what it could.
    enum class SendingFile {
        Free,        // nothing: the next batch may be handed over to it
        Unreadable,  // a file that cannot be read, kept: batches are sent from the queue's file meanwhile
        Held,        // another sender's batch, or one that could not be taken back: the flush stops
    };
    // Under the folder's lock: a sending file nobody holds is the batch of a sender that died before its answer,
    // taken back (once it reads).
    SendingFile takeBackAbandonedBatch(base::Value::Array& queue, size_t& unstored, const std::filesystem::path& path,
                                       const std::filesystem::path& sendingPath);
    // Writes the queue over its file, merged first with what the file holds now (see mergeStoredQueue).
    void archiveQueue(base::Value::Array& queue, size_t& unstored, const std::filesystem::path& path);
    // Under the folder's lock: the queue becomes the file's records followed by the last `unstored` of its own
    // (those added here since its last write), the oldest beyond the cap dropped when any were added (the people
    // records of _movedWaiting count as not added). Without a readable file the queue stands as it is.
    void mergeStoredQueue(base::Value::Array& queue, size_t& unstored, const std::filesystem::path& path);
    // The same merge, with the records stored in the file given; `moved` of the unstored ones are not added ones.
    static void mergeStoredRecords(base::Value::Array& queue, size_t& unstored, base::Value::Array stored,
                                   size_t moved = 0);
    // Under the folder's lock: the queue replaces the file; once written, nothing of it is unstored. False when
    // it could not be written, or when the file stands there but cannot be read (it may hold records).
    static bool writeQueue(const base::Value::Array& queue, size_t& unstored, const std::filesystem::path& path);
    // Under the folder's lock: the people records waiting for an identity are merged like a queue with those
    // of the properties file (less those of _movedWaiting), and the file's shown marks are added to ours.
    void mergeStoredProperties();
    // Under the folder's lock: the settings of a properties file that could not be read at load join this
    // instance's (see _unreadProperties), once it reads.
    void joinUnreadProperties(const base::Value& stored);
    // Under the folder's lock: the properties replace the file; once written, no waiting record is unstored. False
    // when it could not be written, or when the file stands there but cannot be read.
    bool writeProperties();
    // Once a write of the people file holds every record of the queue (so those of _movedWaiting, unless a flush
    // sent them before), the properties file lets go of them. Takes the folder's lock.
    void settleMovedWaiting();
    // Under the folder's lock: moved records among the first `count` of the people queue, sent from it as the people
    // file could not take them off, leave _movedWaiting and the properties file (else sent again at the next launch).
    void forgetSentMovedWaiting(const base::Value::Array& queue, size_t unstored, size_t count);
    // Forgets both queues and the people records waiting for an identity, in memory and in their files. The
    // properties file is written from memory without merging, so call it once the other properties are reset.
    void emptyQueues();
    void checkDecide(DecideCompletion completion, bool useCache);
    // Serial queue: writes the events, properties and variants files as a variant's start is queued, so that no
    // launch records it again (see trackRecordedStart).
    void storeRecordedStart();
    void track(std::string_view event, const base::Value& properties, bool recordsStart);
    void enqueueEvent(std::string event, base::Value properties, double callTime);
    void updateNetworkActivityIndicator(bool on);

    std::string _apiToken;
    base::Ref<TallyPeople> _people;
    base::Ref<base::DispatchQueue> _serialQueue;
    base::RequestCancellation _requests;
    std::atomic<TallyDelegate*> _delegate{nullptr};
    std::atomic<bool> _flushOnBackground{true};
    std::atomic<bool> _showNetworkActivityIndicator{true};
    std::atomic<bool> _checkForSurveysOnActive{true};
    std::atomic<bool> _showSurveyOnActive{true};
    std::atomic<bool> _checkForNotificationsOnActive{true};
    std::atomic<bool> _checkForVariantsOnActive{true};
    std::atomic<bool> _showNotificationOnActive{true};
    std::atomic<float> _miniNotificationPresentationTime{6.0f};
    std::atomic<TallyPresenter*> _presenter{nullptr};
    base::Ref<base::Object> _abtestDesignerConnection;
    std::atomic<bool> _designerLinked{false};
    base::Ref<base::NetworkReachability> _reachability;

    mutable std::mutex _flushIntervalMutex;
    unsigned _flushInterval = 60;  // seconds; guarded by _flushIntervalMutex
    base::Ref<base::Timer> _timer;  // main thread only

    mutable std::mutex _propertyMutex;
    // Guarded by _propertyMutex (the atomic properties):
    std::string _distinctId;
    std::string _nameTag;
    std::string _serverURL{DefaultServerURL};
    std::string _decideURL{DefaultDecideURL};
    std::string _switchboardURL{DefaultSwitchboardURL};
    base::Value _superProperties = base::Value::dictionary();
    base::Value _automaticProperties = base::Value::dictionary();

    // Serial queue only:
    base::Value::Array _eventsQueue;
    base::Value::Array _peopleQueue;
    // How many records at each queue's end were added here since its file was last written (the people
    // records waiting for an identity are kept in the properties file).
    size_t _unstoredEvents = 0;
    size_t _unstoredPeople = 0;
    size_t _unstoredWaiting = 0;
    // People records an identify moved into the people queue while the people file could not be written, as they
    // waited: the properties file keeps them as waiting until the people file holds them, so a crash meanwhile
    // loses none (it may send them twice). Unstored in the queue, they are kept past the cap, as a written move is.
    base::Value::Array _movedWaiting;
    base::Value _timedEvents = base::Value::dictionary();
    // Set while the properties file could not be read at load: what this instance started from and what it removed
    // since, so that the file's settings join its own once it reads instead of being written over.
    struct UnreadProperties {
        std::string distinctIdAtLoad;
        std::set<std::string> removedSuperProperties;
        bool superPropertiesCleared = false;
        bool timedEventsCleared = false;
    };
    std::optional<UnreadProperties> _unreadProperties;
    TallyHostServices::BackgroundTaskIdentifier _taskId = TallyHostServices::InvalidBackgroundTask;
    bool _decideResponseCached = false;
    base::Value _decideResponse;
    Surveys _surveys;
    Notifications _notifications;
    Variants _variants;
    EventBindings _eventBindings;
    std::set<uint64_t> _shownSurveyCollections;
    std::set<uint64_t> _shownNotifications;

    // Read from the variants file as never started: executeCachedVariants records their starts. Creation only.
    Variants _cachedVariantsNeverStarted;

    // Main thread only:
    base::Ref<TLSurvey> _currentlyShowingSurvey;
    base::Ref<TLNotification> _currentlyShowingNotification;
    base::Ref<TLNotificationViewController> _notificationViewController;
    base::Ref<TLSurveyNavigationController> _surveyNavigationController;
    base::Weak<host::ViewController> _surveyAlert;  // weak: its actions hold the instance
    std::optional<host::Color> _miniNotificationBackgroundColor;
    URLOpener _urlOpener;
};
