#include "attribution/TRLActivityHandler.h"

#include <limits>
#include <utility>

#include "attribution/TRLActivityPackage.h"
#include "attribution/TRLActivityState.h"
#include "attribution/TRLAttribution.h"
#include "attribution/TRLAttributionHandler.h"
#include "attribution/TRLClock.h"
#include "attribution/TRLConfig.h"
#include "attribution/TRLDeviceInfo.h"
#include "attribution/TRLEvent.h"
#include "attribution/TRLLogger.h"
#include "attribution/TRLPackageBuilder.h"
#include "attribution/TRLPackageHandler.h"
#include "attribution/TRLTimerCycle.h"
#include "attribution/TRLTrailFactory.h"
#include "attribution/TRLUtil.h"
#include "attribution/TrailDelegate.h"
#include "base/core/NotificationCenter.h"
#include "base/fs/FileManager.h"
#include "base/fs/FolderLock.h"
#include "base/text/Hex.h"
#include "base/thread/DispatchSemaphore.h"
#include "host/Application.h"

namespace {
double now() { return TRLClock::current()->now(); }

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// One more of a counter. One read from an edited or damaged state file may already be the largest int: it
// stays there rather than overflowing.
int plusOne(int count) { return count < std::numeric_limits<int>::max() ? count + 1 : count; }

std::string listDescription(const std::vector<std::string>& items) {
    std::string text = "(";
    for (size_t i = 0; i < items.size(); ++i) text += (i ? ", " : "") + items[i];
    return text + ")";
}
}  // namespace

base::Ref<TRLActivityHandler> TRLActivityHandler::handlerWithConfig(TRLConfig* config) {
    auto handler = base::make<TRLActivityHandler>();
    if (!handler->initWithConfig(config)) return nullptr;
    return handler;
}

bool TRLActivityHandler::initWithConfig(TRLConfig* config) {
    _logger = TRLTrailFactory::logger();
    if (!config) {
        _logger->error("TrailConfig missing");
        return false;
    }
    if (!config->isValid()) {
        _logger->error("TrailConfig not initialized correctly");
        return false;
    }
    _trailConfig = config->copy();
    _delegate = base::Weak<base::Object>(config->delegate().get());

    _internalQueue = base::DispatchQueue::create("io.trail.ActivityQueue");
    _enabled = true;
    // The stored switch and attribution are read here rather than on the queue, so that an
    // isEnabled or setEnabled right after launch meets the stored state instead of racing its read.
    applyLogLevel();
    removeAbandonedWrites();
    readAttribution();
    readActivityState();
    base::Ref<TRLActivityHandler> self(this);
    _internalQueue->async([self] { self->initInternal(); });

    // Observed only now: the application may become active on another thread meanwhile, and a
    // subsession start queued ahead of initInternal would meet no package handler.
    auto* center = base::NotificationCenter::defaultCenter();
    center->removeObserver(this);
    center->addObserver(this, &TRLActivityHandler::onDidBecomeActive, host::UIApplicationDidBecomeActiveNotification,
                        nullptr);
    center->addObserver(this, &TRLActivityHandler::onWillResignActive,
                        host::UIApplicationWillResignActiveNotification, nullptr);
    center->addObserver(this, &TRLActivityHandler::onWillTerminate, host::UIApplicationWillTerminateNotification,
                        nullptr);
    return true;
}

void TRLActivityHandler::applyLogLevel() {
    if (_trailConfig->environment() == std::optional<std::string>(TRLEnvironmentProduction)) {
        _logger->setLogLevel(TRLLogLevelAssert);
    } else {
        _logger->setLogLevel(_trailConfig->logLevel);
    }
    if (_trailConfig->eventBufferingEnabled) _logger->info("Event buffering is enabled");
    if (_trailConfig->defaultTracker) _logger->info("Default tracker: %s", _trailConfig->defaultTracker->c_str());
}

TRLActivityHandler::~TRLActivityHandler() { base::NotificationCenter::defaultCenter()->removeObserver(this); }

void TRLActivityHandler::removeNotificationObserver() {
    base::NotificationCenter::defaultCenter()->removeObserver(this);
}

void TRLActivityHandler::onWillTerminate(base::Notification*) {
    removeNotificationObserver();
    // The process ends soon after this. The subsession end that the resign before it queued (the last
    // minute's time and activity) is stored first, and so are the packages queued before it (a deep link's
    // click), unless a queue is stuck.
    if (_internalQueue->isCurrent()) return;
    auto done = base::make<base::DispatchSemaphore>(0);
    base::Ref<TRLActivityHandler> self(this);
    _internalQueue->async([done, self] {
        if (auto handler = self->packageHandler()) handler->waitUntilStored();
        done->signal();
    });
    (void)done->wait(TRLTrailFactory::terminationWait());
}

#define TRL_QUEUED(call)                         \
    base::Ref<TRLActivityHandler> self(this);    \
    _internalQueue->async([=] { self->call; })

void TRLActivityHandler::trackSubsessionStart() { TRL_QUEUED(startInternal()); }
void TRLActivityHandler::trackSubsessionEnd() { TRL_QUEUED(endInternal()); }
void TRLActivityHandler::updateStatus() { TRL_QUEUED(updateStatusInternal()); }

void TRLActivityHandler::trackEvent(TRLEvent* event) {
    base::Ref<TRLEvent> copy = event ? event->copy() : nullptr;
    TRL_QUEUED(eventInternal(copy));
}

void TRLActivityHandler::appWillOpenUrl(const std::optional<base::URL>& url) {
    if (!url) return;
    base::URL link = *url;
    TRL_QUEUED(appWillOpenUrlInternal(link));
}

void TRLActivityHandler::setDeviceToken(const std::optional<base::Data>& deviceToken) {
    if (!deviceToken) return;
    base::Data token = *deviceToken;
    TRL_QUEUED(setDeviceTokenInternal(token));
}

#undef TRL_QUEUED

void TRLActivityHandler::initInternal() {
    {
        std::lock_guard<std::recursive_mutex> guard(_mutex);
        _deviceInfo = TRLDeviceInfo::deviceInfoWithSdkPrefix(_trailConfig->sdkPrefix);
    }

    auto packageHandler = TRLTrailFactory::packageHandlerForActivityHandler(this, paused());
    base::Ref<TRLActivityPackage> attributionPackage;
    {
        std::lock_guard<std::recursive_mutex> guard(_mutex);
        TRLPackageBuilder builder(_deviceInfo.get(), _activityState.get(), _trailConfig.get(), now());
        attributionPackage = builder.buildAttributionPackage();
    }
    auto attributionHandler = TRLTrailFactory::attributionHandlerForActivityHandler(
        this, attributionPackage, paused(), _trailConfig->hasDelegate());
    {
        std::lock_guard<std::recursive_mutex> guard(_mutex);
        _packageHandler = packageHandler;
        _attributionHandler = attributionHandler;
    }
    base::Weak<TRLActivityHandler> weak(this);
    _timer = TRLTimerCycle::timerWithBlock(
        [weak] {
            if (auto self = weak.lock()) self->timerFiredInternal();
        },
        _internalQueue.get(), TRLTrailFactory::timerStart(), TRLTrailFactory::timerInterval());
    _initialized = true;

    TRLDeviceInfo::trlSetIad(this, 2);
    startInternal();
}

void TRLActivityHandler::startInternal() {
    {
        std::lock_guard<std::recursive_mutex> guard(_mutex);
        // Read again before its switch is looked at: a state that reads now may be switched off.
        if (!_activityState && _activityStateUnreadable) readActivityStateAgain();
        if (_activityState && !_activityState->enabled) {
            dropHeldEvents();
            return;
        }
    }
    updateStatusInternal();
    processSession();
    trackHeldEvents();
    checkAttributionState();
    startTimer();
}

void TRLActivityHandler::trackHeldEvents() {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (!_activityState || _heldEvents.empty()) return;
    _logger->info("Tracking %zu events held while the activity state could not be read", _heldEvents.size());
    // In the order tracked, each checked against the state read and the ones before it.
    for (auto& held : std::exchange(_heldEvents, {})) eventInternal(std::move(held.event), held.trackedAt);
}

void TRLActivityHandler::dropHeldEvents() {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (_heldEvents.empty()) return;
    _logger->info("Dropping %zu events held while the activity state could not be read: it is disabled",
                  _heldEvents.size());
    _heldEvents.clear();
}

void TRLActivityHandler::endInternal() {
    _packageHandler->pauseSending();
    _attributionHandler->pauseSending();
    stopTimer();
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    updateActivityState(now());
    writeActivityState();
}

void TRLActivityHandler::updateStatusInternal() {
    if (!_initialized) return;
    if (paused()) {
        _attributionHandler->pauseSending();
        _packageHandler->pauseSending();
    } else {
        _attributionHandler->resumeSending();
        _packageHandler->resumeSending();
    }
}

bool TRLActivityHandler::isEnabled() const {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (_activityState) return _activityState->enabled;
    return _enabled;
}

bool TRLActivityHandler::paused() const { return _offline || !isEnabled(); }

bool TRLActivityHandler::hasChangedState(bool current, bool next, const char* trueMessage,
                                         const char* falseMessage) const {
    if (current != next) return true;
    _logger->debug("%s", current ? trueMessage : falseMessage);
    return false;
}

void TRLActivityHandler::setEnabled(bool enabled) {
    {
        std::lock_guard<std::recursive_mutex> guard(_mutex);
        // While the state file cannot be read the switch in force is this copy's alone, and the file may hold the
        // other one: the call is the user's latest choice and goes onto the state once it reads (see
        // readActivityStateAgain), also when it changes nothing now.
        if (!_activityState && _activityStateUnreadable && _enabled == enabled) {
            _enabledChangedSinceWrite = true;
            _logger->debug("%s", enabled ? "Trail already enabled" : "Trail already disabled");
            return;
        }
    }
    if (!hasChangedState(isEnabled(), enabled, "Trail already enabled", "Trail already disabled")) return;
    _enabled = enabled;
    {
        std::lock_guard<std::recursive_mutex> guard(_mutex);
        _enabledChangedSinceWrite = true;
        if (_activityState) {
            _activityState->enabled = enabled;
            writeEnabledSwitch();
        }
    }
    updateState(!enabled, "Pausing package handler and attribution handler to disable the SDK",
                "Package and attribution handler remain paused due to the SDK is offline",
                "Resuming package handler and attribution handler to enabled the SDK");
}

void TRLActivityHandler::setOfflineMode(bool offline) {
    if (!hasChangedState(_offline, offline, "Trail already in offline mode", "Trail already in online mode")) return;
    _offline = offline;
    updateState(offline, "Pausing package and attribution handler to put in offline mode",
                "Package and attribution handler remain paused because the SDK is disabled",
                "Resuming package handler and attribution handler to put in online mode");
}

void TRLActivityHandler::updateState(bool pausing, const char* pausingMessage, const char* remainsPausedMessage,
                                     const char* unPausingMessage) {
    if (pausing) {
        _logger->info("%s", pausingMessage);
        trackSubsessionEnd();
        return;
    }
    if (paused()) {
        _logger->info("%s", remainsPausedMessage);
        return;
    }
    _logger->info("%s", unPausingMessage);
    trackSubsessionStart();
}

void TRLActivityHandler::startTimer() {
    if (paused()) return;
    _timer->resume();
}

void TRLActivityHandler::stopTimer() {
    if (_timer) _timer->suspend();
}

void TRLActivityHandler::timerFiredInternal() {
    if (paused()) {
        stopTimer();
        return;
    }
    _logger->debug("Session timer fired");
    _packageHandler->sendFirstPackage();
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (updateActivityState(now())) writeActivityState();
}

void TRLActivityHandler::finishedTracking(const base::Value& response) {
    if (!response.isDictionary()) return;
    launchDeepLink(response);
    if (auto handler = attributionHandler()) handler->checkAttribution(response);
}

void TRLActivityHandler::launchDeepLink(const base::Value& response) {
    const base::Value& deeplink = response["deeplink"];
    if (deeplink.isNull()) return;
    const std::string text = deeplink.stringValue();
    _logger->info("Open deep link (%s)", text.c_str());
    // Only what parses as an absolute URL reaches the opener.
    auto url = base::URL::fromString(text);
    if (!url || !url->isAbsolute() || !TRLTrailFactory::openURL(*url)) {
        _logger->error("Unable to open deep link (%s)", text.c_str());
    }
}

bool TRLActivityHandler::updateAttribution(const TRLAttribution* attribution) {
    if (!attribution) return false;
    {
        std::lock_guard<std::recursive_mutex> guard(_mutex);
        if (_attribution && attribution->isEqual(_attribution.get())) return false;
        _attribution = attribution->copy();
        writeAttribution();
    }
    launchAttributionDelegate();
    return true;
}

void TRLActivityHandler::launchAttributionDelegate() {
    auto delegate = _delegate.lock();
    if (!delegate || !dynamic_cast<TrailDelegate*>(delegate.get())) return;
    base::Ref<TRLAttribution> current = attribution();
    base::DispatchQueue::main()->async([delegate, current] {
        dynamic_cast<TrailDelegate*>(delegate.get())->trailAttributionChanged(current.get());
    });
}

void TRLActivityHandler::setAskingAttribution(bool askingAttribution) {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (!_activityState) return;
    _activityState->askingAttribution = askingAttribution;
    writeActivityState();
}

void TRLActivityHandler::setDeviceTokenInternal(const base::Data& deviceToken) {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (_deviceInfo) _deviceInfo->pushToken = base::hexEncode(std::span<const uint8_t>(deviceToken));
}

void TRLActivityHandler::processSession() {
    const double t = now();
    const double sessionInterval = TRLTrailFactory::sessionInterval();
    const double subsessionInterval = TRLTrailFactory::subsessionInterval();
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    // A state file that stands there but cannot be read is no first launch: no install is reported and
    // nothing is written over it. Each start reads it again, and sessions count on from it once it reads.
    if (!_activityState && _activityStateUnreadable) {
        _logger->error("Session not tracked while the activity state cannot be read");
        return;
    }
    // A stored state that counts no session yet stands for a first launch whose install package was not stored.
    if (!_activityState || _activityState->sessionCount == 0) {
        if (!_activityState) {
            _activityState = base::make<TRLActivityState>();
            _activityState->enabled = _enabled;
        }
        const auto uncounted = _activityState->copy();
        _activityState->sessionCount = 1;
        transferSessionPackage(t);
        _activityState->resetSessionAttributes(t);
        // Until the install's package is stored, the state stored counts no session but keeps the device: a launch
        // before then reports the install again, of the same device, instead of a new device's.
        if (!writeActivityState()) storeActivityState(uncounted);
        return;
    }
    const double lastInterval = t - _activityState->lastActivity;
    if (lastInterval < 0) {
        _logger->error("Time travel!");
        _activityState->lastActivity = t;
        writeActivityState();
        return;
    }
    if (lastInterval > sessionInterval) {
        _activityState->sessionCount = plusOne(_activityState->sessionCount);
        _activityState->lastInterval = lastInterval;
        transferSessionPackage(t);
        _activityState->resetSessionAttributes(t);
        writeActivityState();
        return;
    }
    if (lastInterval > subsessionInterval) {
        _activityState->subsessionCount = plusOne(_activityState->subsessionCount);
        _activityState->sessionLength += lastInterval;
        _activityState->lastActivity = t;
        writeActivityState();
        _logger->info("Started subsession %d of session %d", _activityState->subsessionCount,
                      _activityState->sessionCount);
    }
}

void TRLActivityHandler::transferSessionPackage(double t) {
    TRLPackageBuilder builder(_deviceInfo.get(), _activityState.get(), _trailConfig.get(), t);
    _packageHandler->addPackage(builder.buildSessionPackage());
    _packageHandler->sendFirstPackage();
}

bool TRLActivityHandler::updateActivityState(double t) {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (!_activityState) return false;
    const double lastInterval = t - _activityState->lastActivity;
    if (lastInterval < 0) {
        _logger->error("Time travel!");
        _activityState->lastActivity = t;
        return true;
    }
    if (lastInterval > TRLTrailFactory::sessionInterval()) return false;
    _activityState->sessionLength += lastInterval;
    _activityState->timeSpent += lastInterval;
    _activityState->lastActivity = t;
    return lastInterval > TRLTrailFactory::subsessionInterval();
}

void TRLActivityHandler::checkAttributionState() {
    {
        std::lock_guard<std::recursive_mutex> guard(_mutex);
        if (!_activityState || _activityState->subsessionCount < 2) return;
        if (_attribution && !_activityState->askingAttribution) return;
    }
    _attributionHandler->getAttribution();
}

bool TRLActivityHandler::checkEvent(const TRLEvent* event) const {
    if (!event) {
        _logger->error("Event missing");
        return false;
    }
    if (!event->isValid()) {
        _logger->error("Event not initialized correctly");
        return false;
    }
    return true;
}

bool TRLActivityHandler::checkTransactionId(const std::optional<std::string>& transactionId) {
    if (!transactionId || transactionId->empty()) return true;
    if (_activityState->findTransactionId(*transactionId)) {
        _logger->info("Skipping duplicate transaction ID '%s'", transactionId->c_str());
        _logger->verbose("Found transaction ID in %s", listDescription(_activityState->transactionIds).c_str());
        return false;
    }
    _activityState->addTransactionId(*transactionId);
    _logger->verbose("Added transaction ID %s", listDescription(_activityState->transactionIds).c_str());
    return true;
}

void TRLActivityHandler::eventInternal(base::Ref<TRLEvent> event, std::optional<double> trackedAt) {
    if (!isEnabled()) return;
    if (!checkEvent(event.get())) return;
    const double t = now();
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (!_activityState) {
        holdEvent(std::move(event), t);
        return;
    }
    if (!checkTransactionId(event->transactionId())) return;
    _activityState->eventCount = plusOne(_activityState->eventCount);
    updateActivityState(t);
    // A held event's package tells when it happened; the state's times run on to now.
    TRLPackageBuilder builder(_deviceInfo.get(), _activityState.get(), _trailConfig.get(), trackedAt.value_or(t));
    auto package = builder.buildEventPackage(event.get());
    _packageHandler->addPackage(package);
    if (_trailConfig->eventBufferingEnabled) {
        _logger->info("Buffered event %s", package->suffix.c_str());
    } else {
        _packageHandler->sendFirstPackage();
    }
    // Stored only after the event's package (see writeActivityState).
    writeActivityState();
}

void TRLActivityHandler::holdEvent(base::Ref<TRLEvent> event, double trackedAt) {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    // Only a state file that cannot be read leaves no state here. Its transaction ids and counts are not known yet:
    // the event waits in memory for a start that reads the file. The file may stay unreadable for the whole run, so
    // the wait is bounded.
    _logger->error("Event held until the activity state can be read");
    if (_heldEvents.size() >= TRLTrailFactory::heldEventsLimit()) {
        _logger->error("Dropping the oldest of %zu events held while the activity state cannot be read",
                       _heldEvents.size());
        _heldEvents.pop_front();
    }
    _heldEvents.push_back({std::move(event), trackedAt});
}

bool TRLActivityHandler::readDeeplinkQueryString(const std::string& component, base::Value& deeplinkParameters,
                                                 TRLAttribution& attribution) const {
    static constexpr std::string_view prefix = "trail_";
    const auto pair = split(component, '=');
    if (pair.size() != 2) return false;
    const std::string& key = pair[0];
    const std::string& value = pair[1];
    if (key.rfind(prefix, 0) != 0 || value.empty()) return false;
    const std::string shortKey = key.substr(prefix.size());
    if (shortKey.empty()) return false;
    if (shortKey == "tracker") {
        attribution.trackerName = value;
    } else if (shortKey == "campaign") {
        attribution.campaign = value;
    } else if (shortKey == "adgroup") {
        attribution.adgroup = value;
    } else if (shortKey == "creative") {
        attribution.creative = value;
    } else {
        deeplinkParameters.set(shortKey, value);
    }
    return true;
}

void TRLActivityHandler::appWillOpenUrlInternal(const base::URL& url) {
    const auto& query = url.query();
    if (!query) return;
    base::Value deeplinkParameters = base::Value::dictionary();
    auto attribution = base::make<TRLAttribution>();
    bool hasTrailParameters = false;
    for (const auto& component : split(*query, '&')) {
        if (readDeeplinkQueryString(component, deeplinkParameters, *attribution)) hasTrailParameters = true;
    }
    if (!hasTrailParameters) return;
    const double t = now();
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    TRLPackageBuilder builder(_deviceInfo.get(), _activityState.get(), _trailConfig.get(), t);
    builder.deeplinkParameters = deeplinkParameters;
    builder.attribution = attribution;
    builder.clickTime = base::Date(t);
    _packageHandler->addPackage(builder.buildClickPackage("deeplink"));
}

void TRLActivityHandler::setIadDetails(const base::Value& details, const base::Error& error, int retriesLeft) {
    if (!error) {
        if (details.isNull()) return;
        std::lock_guard<std::recursive_mutex> guard(_mutex);
        TRLPackageBuilder builder(_deviceInfo.get(), _activityState.get(), _trailConfig.get(), now());
        builder.iadDetails = details;
        _packageHandler->addPackage(builder.buildClickPackage("iad3"));
        return;
    }
    _logger->warn("Unable to read iAd details");
    if (retriesLeft < 0) {
        _logger->error("Reached limit number of retry for iAd");
        return;
    }
    if (retriesLeft == 0) _logger->error("Reached limit number of retry for iAd, trying iAd v2");
    if (error.code() != 0) return;
    base::Weak<TRLActivityHandler> weak(this);
    TRLClock::current()->after(base::DispatchQueue::globalQueue(), 2.0, [weak, retriesLeft] {
        if (auto self = weak.lock()) TRLDeviceInfo::trlSetIad(self.get(), retriesLeft);
    });
}

void TRLActivityHandler::setIadDate(std::optional<base::Date> impressionDate, std::optional<base::Date> purchaseDate) {
    if (!impressionDate) {
        _logger->verbose("iAdImpressionDate not received");
        return;
    }
    _logger->verbose("iAdImpressionDate received: %s", impressionDate->description().c_str());
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    TRLPackageBuilder builder(_deviceInfo.get(), _activityState.get(), _trailConfig.get(), now());
    builder.purchaseTime = purchaseDate;
    builder.clickTime = impressionDate;
    _packageHandler->addPackage(builder.buildClickPackage("iad"));
}

void TRLActivityHandler::readActivityState() {
    bool unreadable = false;
    base::Value archive = TRLUtil::readObject(kActivityStateFilename, "Activity state", "TRLActivityState",
                                              "TIActivityState", &unreadable);
    auto state = TRLActivityState::decode(archive);
    if (state) _logger->debug("Read %s: %s", "Activity state", state->description().c_str());
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    _activityState = state;
    _storedActivityState = state ? state->copy() : nullptr;
    _activityStateUnreadable = unreadable;
}

void TRLActivityHandler::readActivityStateAgain() {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    readActivityState();
    if (!_activityState) return;
    // A switch given while the file could not be read is the user's latest choice: it goes onto the state read, and
    // to disk at once. Until now the handlers followed that switch alone; from here they follow the state's.
    if (_enabledChangedSinceWrite && _activityState->enabled != _enabled) {
        _activityState->enabled = _enabled;
        writeEnabledSwitch();
    }
    updateStatusInternal();
}

// Another copy of the game started with the same home shares the file. The counters, times and marks are each
// copy's running record of its own sessions, numbered in the packages it sent: the last copy to write wins, as a
// mix of two would be a session neither had. The enabled switch is the user's choice for the install: one the
// other copy stored stays unless this copy was switched since its last write, so a switch is never undone by a
// copy that only kept running.
bool TRLActivityHandler::writeActivityState() {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (!_activityState) return true;
    // The state counts every session and event so far: it is stored only once their packages are, whoever writes
    // it (a subsession's end, the timer, a reply), and waits in memory while the queue cannot be written.
    if (_packageHandler && !_packageHandler->waitUntilStored()) return false;
    storeActivityState(_activityState);
    return true;
}

void TRLActivityHandler::writeEnabledSwitch() {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    // The switch goes to disk at once: were it to wait for packages that cannot be stored, a restart would undo the
    // choice (tracking again after being turned off). It goes on the state stored before, not the one in memory,
    // which may count sessions and events whose packages the disk has not kept; that one follows with them.
    // Without any stored yet, the state's first write carries the switch.
    if (!_activityState || !_storedActivityState) return;
    auto state = _storedActivityState->copy();
    state->enabled = _activityState->enabled;
    storeActivityState(state);
}

void TRLActivityHandler::storeActivityState(base::Ref<TRLActivityState> state) {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    base::FolderLock lock(TRLUtil::getFullFilename(kActivityStateFilename).parent_path());
    if (!_enabledChangedSinceWrite) {
        bool found = false;
        base::Error error;
        const auto stored = TRLActivityState::decode(TRLUtil::readArchive(kActivityStateFilename, &found, &error));
        if (stored && stored->enabled != state->enabled) {
            state = state->copy();
            state->enabled = stored->enabled;
        }
    }
    // Even when the write fails, this state counts no package the disk lacks: the switch can go on it later.
    _storedActivityState = state->copy();
    if (TRLUtil::writeObject(state->encode(), kActivityStateFilename, "Activity state", state->description()))
        _enabledChangedSinceWrite = false;
}

void TRLActivityHandler::removeAbandonedWrites() {
    // A write killed before its rename leaves its temporary file. Another copy of the game may be writing these
    // files now (the attribution without a lock), so only temporaries too old to be a write under way go.
    for (const char* name : {kActivityStateFilename, kAttributionFilename}) {
        if (int removed = base::FileManager::removeAbandonedTemporaryFiles(TRLUtil::getFullFilename(name),
                                                                           base::FileManager::abandonedTemporaryAge)) {
            _logger->debug("Removed %d unfinished writes of %s", removed, name);
        }
    }
}

void TRLActivityHandler::readAttribution() {
    base::Value archive = TRLUtil::readObject(kAttributionFilename, "Attribution", "TRLAttribution");
    auto attribution = TRLAttribution::decode(archive);
    if (attribution) _logger->debug("Read %s: %s", "Attribution", attribution->description().c_str());
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    _attribution = attribution;
}

void TRLActivityHandler::writeAttribution() {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (!_attribution) return;
    TRLUtil::writeObject(_attribution->encode(), kAttributionFilename, "Attribution", _attribution->description());
}

base::Ref<TRLActivityState> TRLActivityHandler::activityState() const {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _activityState ? _activityState->copy() : nullptr;
}

base::Ref<TRLAttribution> TRLActivityHandler::attribution() const {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _attribution ? _attribution->copy() : nullptr;
}

base::Ref<TRLPackageHandler> TRLActivityHandler::packageHandler() const {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _packageHandler;
}

base::Ref<TRLAttributionHandler> TRLActivityHandler::attributionHandler() const {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _attributionHandler;
}

base::Ref<TRLDeviceInfo> TRLActivityHandler::deviceInfo() const {
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _deviceInfo ? _deviceInfo->copy() : nullptr;
}

void TRLActivityHandler::teardown() {
    removeNotificationObserver();
    _internalQueue->sync([this] { stopTimer(); });
    if (auto handler = packageHandler()) handler->internalQueue()->sync([] {});
    if (auto handler = attributionHandler()) handler->internalQueue()->sync([] {});
    _internalQueue->sync([] {});
}
