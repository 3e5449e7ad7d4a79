// The heart of the attribution SDK: sessions, events, deep links, switches, replies and the delegate.
// Sessions, events and deep links run on "io.trail.ActivityQueue"; switches and replies on the caller's thread.
// Owned by Trail (or a test); owns the package and attribution handlers and the foreground timer.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "attribution/TRLLogger.h"
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/Date.h"
#include "base/value/Error.h"
#include "base/value/Value.h"

namespace base {
class Notification;
}

class TRLActivityState;
class TRLAttribution;
class TRLAttributionHandler;
class TRLConfig;
class TRLDeviceInfo;
class TRLEvent;
class TRLPackageHandler;
class TRLTimerCycle;

class TRLActivityHandler : public base::Object {
public:
    // Null for a missing or invalid config (logged).
    [[nodiscard]] static base::Ref<TRLActivityHandler> handlerWithConfig(TRLConfig* config);
    virtual bool initWithConfig(TRLConfig* config);
    ~TRLActivityHandler() override;

    // Queued on the activity queue; they return at once.
    virtual void trackSubsessionStart();
    virtual void trackSubsessionEnd();
    virtual void trackEvent(TRLEvent* event);
    virtual void appWillOpenUrl(const std::optional<base::URL>& url);
    virtual void setDeviceToken(const std::optional<base::Data>& deviceToken);
    virtual void updateStatus();

    // On the caller's thread.
    virtual void setEnabled(bool enabled);
    [[nodiscard]] virtual bool isEnabled() const;
    virtual void setOfflineMode(bool offline);
    // Offline or disabled.
    [[nodiscard]] bool paused() const;
    // Every reply that parsed as JSON; called on the HTTP completion thread.
    virtual void finishedTracking(const base::Value& response);
    void launchDeepLink(const base::Value& response);
    // Stores and reports an attribution that differs from the current one; false otherwise.
    bool updateAttribution(const TRLAttribution* attribution);
    // Calls the delegate's trailAttributionChanged on the main thread, without waiting.
    void launchAttributionDelegate();
    void setAskingAttribution(bool askingAttribution);
    // The search-ads answers, on the thread the service answers on.
    void setIadDetails(const base::Value& details, const base::Error& error, int retriesLeft);
    void setIadDate(std::optional<base::Date> impressionDate, std::optional<base::Date> purchaseDate);

    void removeNotificationObserver();

    // For tests and tools: the queue, copies of the state and attribution, the handlers.
    [[nodiscard]] base::DispatchQueue* internalQueue() const { return _internalQueue.get(); }
    [[nodiscard]] base::Ref<TRLActivityState> activityState() const;
    [[nodiscard]] base::Ref<TRLAttribution> attribution() const;
    [[nodiscard]] base::Ref<TRLPackageHandler> packageHandler() const;
    [[nodiscard]] base::Ref<TRLAttributionHandler> attributionHandler() const;
    [[nodiscard]] base::Ref<TRLDeviceInfo> deviceInfo() const;
    // Stops observing and timing and waits until the handler's queues are idle (tests, shutdown).
    void teardown();

    static constexpr const char* kActivityStateFilename = "TrailIoActivityState";
    static constexpr const char* kAttributionFilename = "TrailIoAttribution";

private:
    void onDidBecomeActive(base::Notification*) { trackSubsessionStart(); }
    void onWillResignActive(base::Notification*) { trackSubsessionEnd(); }
    void onWillTerminate(base::Notification*);

    void initInternal();
    void applyLogLevel();
    void startInternal();
    void endInternal();
    void updateStatusInternal();
    // trackedAt: when an event held while the state could not be read was tracked (its package's creation time).
    void eventInternal(base::Ref<TRLEvent> event, std::optional<double> trackedAt = std::nullopt);
    // Keeps an event until a start reads the state file; past TRLTrailFactory::heldEventsLimit the oldest goes.
    void holdEvent(base::Ref<TRLEvent> event, double trackedAt);
    // Events tracked while the state file could not be read, once a start has read it (or it reads switched off).
    void trackHeldEvents();
    void dropHeldEvents();
    void appWillOpenUrlInternal(const base::URL& url);
    void setDeviceTokenInternal(const base::Data& deviceToken);
    void timerFiredInternal();
    void startTimer();
    void stopTimer();

    void processSession();
    // Queues the session's package.
    void transferSessionPackage(double now);
    bool updateActivityState(double now);
    void checkAttributionState();
    bool checkEvent(const TRLEvent* event) const;
    bool checkTransactionId(const std::optional<std::string>& transactionId);
    bool readDeeplinkQueryString(const std::string& component, base::Value& deeplinkParameters,
                                 TRLAttribution& attribution) const;

    // Clears the temporary files that killed writes of the state and the attribution left behind.
    void removeAbandonedWrites();
    void readActivityState();
    // A start's new read of a state file that could not be read before; the switch given meanwhile holds.
    void readActivityStateAgain();
    // Only once the packages the state counts are on disk; false when it waits for them.
    bool writeActivityState();
    // The user's switch, at once, on the state last stored (which counts only packages on disk).
    void writeEnabledSwitch();
    // Writes the given state under the folder's lock, keeping a switch another copy stored since.
    void storeActivityState(base::Ref<TRLActivityState> state);
    void readAttribution();
    void writeAttribution();

    bool hasChangedState(bool current, bool next, const char* trueMessage, const char* falseMessage) const;
    void updateState(bool pausing, const char* pausingMessage, const char* remainsPausedMessage,
                     const char* unPausingMessage);

    std::atomic<bool> _enabled{true};
    bool _enabledChangedSinceWrite = false;  // under _mutex: the switch is this copy's to write (see writeActivityState)
    std::atomic<bool> _offline{false};
    base::Ref<base::DispatchQueue> _internalQueue;
    base::Ref<TRLPackageHandler> _packageHandler;          // set on the queue, then read anywhere
    base::Ref<TRLAttributionHandler> _attributionHandler;  // likewise
    base::Ref<TRLTimerCycle> _timer;
    base::Ref<TRLLogger> _logger;  // held: an injected one may have no other owner later
    base::Weak<base::Object> _delegate;
    base::Ref<TRLConfig> _trailConfig;

    // The state, the attribution and the device info are reached from the activity queue, the
    // attribution queue, the HTTP thread and the caller's thread.
    mutable std::recursive_mutex _mutex;
    base::Ref<TRLActivityState> _activityState;  // Guarded by _mutex
    struct HeldEvent {
        base::Ref<TRLEvent> event;
        double trackedAt;
    };
    std::deque<HeldEvent> _heldEvents;  // Guarded by _mutex: tracked while the state could not be read
    bool _activityStateUnreadable = false;       // Guarded by _mutex: its file stands there but cannot be read
    base::Ref<TRLActivityState> _storedActivityState;  // Guarded by _mutex: the last one read or handed to the disk
    base::Ref<TRLAttribution> _attribution;      // Guarded by _mutex
    base::Ref<TRLDeviceInfo> _deviceInfo;        // Guarded by _mutex
    std::atomic<bool> _initialized{false};       // the handlers exist
};
