#include "analytics/Tally.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#include "analytics/TallyDeviceInfo.h"
#include "analytics/detail/TallyJSON.h"
#include "base/fs/FolderLock.h"
#include "base/text/Format.h"
#include "base/thread/Once.h"
#include "host/Application.h"
#include "host/HookableCalls.h"

namespace {

base::OnceToken gSharedOnce;
// Never destroyed: the shared instance lives as long as the process, past the other statics it uses.
std::atomic<Tally*> gShared{nullptr};

double nowSince1970() { return base::Date::now().timeIntervalSince1970(); }

// Whether a present super property counts as the default it may replace: numbers compare by value, as the
// platform's do, so 3, 3.0 and a stored 3 read back as a real are one, and true is 1.
bool sameValue(const base::Value& a, const base::Value& b) {
    if (a.isNumber() && b.isNumber()) {
        if (a.isReal() || b.isReal()) return a.doubleValue() == b.doubleValue();
        if (a.isInteger() && b.isInteger()) return a == b;
        return a.integerValue() == b.integerValue();  // a boolean is 0 or 1
    }
    if (a.isArray() && b.isArray()) {
        return std::ranges::equal(a.asArray(), b.asArray(), sameValue);
    }
    if (a.isDictionary() && b.isDictionary()) {
        return std::ranges::equal(a.asDictionary(), b.asDictionary(), [](const auto& x, const auto& y) {
            return x.first == y.first && sameValue(x.second, y.second);
        });
    }
    return a == b;
}

void capQueue(base::Value::Array& queue) {
    while (queue.size() > Tally::MaximumQueueSize) queue.erase(queue.begin());
}

}  // namespace

Tally* Tally::sharedInstanceWithToken(std::string_view token, const base::Value& launchOptions) {
    base::dispatchOnce(gSharedOnce, [&] {
        base::Ref<Tally> tally = create(token, launchOptions, 60);
        tally->retain();
        gShared = tally.get();
    });
    return gShared;
}

Tally* Tally::sharedInstance() { return gShared; }

base::Ref<Tally> Tally::create(std::string_view token, const base::Value& launchOptions, unsigned flushInterval) {
    auto tally = base::Ref<Tally>::adopt(new Tally());
    tally->init(token, launchOptions, flushInterval);
    return tally;
}

void Tally::init(std::string_view token, const base::Value& launchOptions, unsigned flushInterval) {
    _people = base::make<TallyPeople>(this);
    _apiToken = std::string(token);
    _flushInterval = flushInterval;
    _distinctId = TallyDeviceInfo::defaultDistinctId();
    _automaticProperties = TallyDeviceInfo::collectAutomaticProperties();
    _serialQueue = base::DispatchQueue::create(
        base::format("com.tally.%s.%p", _apiToken.c_str(), static_cast<const void*>(this)));
    setUpListeners();
    unarchive();
    executeCachedVariants();
    executeCachedEventBindings();
    const base::Value& payload = launchOptions["UIApplicationLaunchOptionsRemoteNotificationKey"];
    if (payload.isDictionary()) trackPushNotification(payload, "$app_open");
}

Tally::~Tally() {
    base::NotificationCenter::defaultCenter()->removeObserver(this);
    if (_notificationViewController) _notificationViewController->setDelegate(nullptr);
    if (_surveyNavigationController) _surveyNavigationController->setDelegate(nullptr);
    if (_reachability) {
        _reachability->setCallback(nullptr);
        _reachability->setDispatchQueue(nullptr);
    }
    // The timer holds only a weak link to us; it goes with its run loop turn.
    if (base::Ref<base::Timer> timer = std::move(_timer)) {
        base::DispatchQueue::main()->async([timer] { timer->invalidate(); });
    }
}

bool Tally::inBackground() {
    // Asked on the tracking queue: never through the application, which the main thread may be destroying.
    return host::Application::sharedApplicationState() == host::ApplicationState::Background;
}

void Tally::onQueueAndWait(const std::function<void()>& block) const {
    if (_serialQueue->isCurrent()) {
        block();
    } else {
        _serialQueue->sync(block);
    }
}

void Tally::track(std::string_view event, const base::Value& properties) { track(event, properties, false); }

void Tally::trackRecordedStart(std::string_view event, const base::Value& properties) {
    track(event, properties, true);
}

void Tally::track(std::string_view event, const base::Value& properties, bool recordsStart) {
    std::string name = event.empty() ? std::string("tl_event") : std::string(event);
    const double callTime = nowSince1970();
    base::Ref<Tally> self(this);
    _serialQueue->async([self, name = std::move(name), properties, callTime, recordsStart]() mutable {
        self->enqueueEvent(std::move(name), std::move(properties), callTime);
        if (recordsStart) self->storeRecordedStart();
    });
    const base::Value arguments[] = {base::Value(std::string(event)), properties};
    host::HookableCalls::didCall(this, "track:properties:", arguments);
}

void Tally::enqueueEvent(std::string event, base::Value callerProperties, double callTime) {
    base::Value properties = automaticProperties();
    properties.set("token", _apiToken);
    properties.set("time", static_cast<int64_t>(std::llround(callTime)));
    if (_timedEvents.contains(event)) {
        const base::Value start = _timedEvents[event];
        const double elapsed = callTime - start.doubleValue();
        _timedEvents.remove(event);
        // Three decimals, kept as a 32-bit number so the JSON reads "1.234". A start read back from a
        // damaged file may be no time (text or a list would read as 0, timing the event from 1970) or give
        // no such number: the event goes out without a duration.
        if ((start.isReal() || start.isInteger()) && std::isfinite(elapsed) && std::fabs(elapsed) < FLT_MAX) {
            properties.set("$duration", std::stof(base::checkedFormat("%.3f", elapsed)));
        }
    }
    const std::string tag = nameTag();
    if (!tag.empty()) properties.set("tl_name_tag", tag);
    const std::string id = distinctId();
    if (!id.empty()) properties.set("distinct_id", id);
    const base::Value super = superProperties();
    for (const auto& [key, value] : super.asDictionary()) properties.set(key, value);
    for (const auto& [key, value] : callerProperties.asDictionary()) properties.set(key, value);
    tally::detail::removeTooDeepProperties(properties);

    _eventsQueue.push_back(base::Value::dictionary({{"event", std::move(event)}, {"properties", std::move(properties)}}));
    ++_unstoredEvents;
    capQueue(_eventsQueue);
    if (inBackground()) archiveEvents();
}

void Tally::registerSuperProperties(const base::Value& properties) {
    base::Ref<Tally> self(this);
    _serialQueue->async([self, properties] {
        base::Value merged = self->superProperties();
        for (const auto& [key, value] : properties.asDictionary()) merged.set(key, value);
        tally::detail::removeTooDeepProperties(merged);
        self->setSuperProperties(std::move(merged));
        if (inBackground()) self->archiveProperties();
    });
}

void Tally::registerSuperPropertiesOnce(const base::Value& properties, const base::Value& defaultValue) {
    base::Ref<Tally> self(this);
    _serialQueue->async([self, properties, defaultValue] {
        base::Value merged = self->superProperties();
        for (const auto& [key, value] : properties.asDictionary()) {
            if (!merged.contains(key) || (!defaultValue.isNull() && sameValue(merged[key], defaultValue))) merged.set(key, value);
        }
        tally::detail::removeTooDeepProperties(merged);
        self->setSuperProperties(std::move(merged));
        if (inBackground()) self->archiveProperties();
    });
}

void Tally::unregisterSuperProperty(std::string_view name) {
    base::Ref<Tally> self(this);
    _serialQueue->async([self, name = std::string(name)] {
        base::Value properties = self->superProperties();
        properties.remove(name);
        self->setSuperProperties(std::move(properties));
        if (self->_unreadProperties) self->_unreadProperties->removedSuperProperties.insert(name);
        if (inBackground()) self->archiveProperties();
    });
}

void Tally::clearSuperProperties() {
    base::Ref<Tally> self(this);
    _serialQueue->async([self] {
        self->setSuperProperties(base::Value::dictionary());
        if (self->_unreadProperties) self->_unreadProperties->superPropertiesCleared = true;
        if (inBackground()) self->archiveProperties();
    });
}

base::Value Tally::currentSuperProperties() const { return superProperties(); }

void Tally::timeEvent(std::string_view event) {
    if (event.empty()) return;
    const double start = nowSince1970();
    base::Ref<Tally> self(this);
    _serialQueue->async([self, name = std::string(event), start] { self->_timedEvents.set(name, start); });
}

void Tally::clearTimedEvents() {
    base::Ref<Tally> self(this);
    _serialQueue->async([self] {
        self->_timedEvents = base::Value::dictionary();
        if (self->_unreadProperties) self->_unreadProperties->timedEventsCleared = true;
    });
}

void Tally::identify(std::string_view distinctId) {
    if (distinctId.empty()) return;
    base::Ref<Tally> self(this);
    _serialQueue->async([self, id = std::string(distinctId)] {
        self->setDistinctId(id);
        self->_people->setDistinctId(id);
        // Another copy of the game may share the files: under their folder's lock, the waiting records are
        // those of the properties file and ours not yet written there, and once moved they leave the file
        // before the other copy reads it again, so each is sent once.
        base::FolderLock lock(self->propertiesFilePath().parent_path());
        self->mergeStoredProperties();
        base::Value::Array& waiting = self->_people->unidentifiedQueue();
        const bool moved = !waiting.empty();
        if (moved) {
            // The file's records first, then every waiting one after them, past the cap too: the cap is for
            // records added one by one, and these were each kept within it while they waited.
            self->mergeStoredQueue(self->_peopleQueue, self->_unstoredPeople, self->peopleFilePath());
            // Until the people file holds them, the properties file keeps them as waiting: a crash before
            // the next write must not lose them.
            self->_movedWaiting.insert(self->_movedWaiting.end(), waiting.begin(), waiting.end());
            for (base::Value& record : waiting) {
                record.set("$distinct_id", id);
                self->_peopleQueue.push_back(std::move(record));
                ++self->_unstoredPeople;
            }
            waiting.clear();
            self->_unstoredWaiting = 0;
            if (self->writeQueue(self->_peopleQueue, self->_unstoredPeople, self->peopleFilePath()))
                self->_movedWaiting.clear();  // the people file holds every record of the queue
        }
        // The waiting records now live in the people file: the properties file must stop holding them, or
        // the next launch would read them back as waiting and send them a second time.
        if (moved || inBackground()) self->writeProperties();
    });
}

void Tally::createAlias(std::string_view alias, std::string_view distinctID) {
    if (alias.empty() || distinctID.empty()) return;
    track("$create_alias", base::Value::dictionary({{"distinct_id", distinctID}, {"alias", alias}}));
}

void Tally::reset() {
    base::Ref<Tally> self(this);
    _serialQueue->async([self] {
        self->setDistinctId(TallyDeviceInfo::defaultDistinctId());
        self->setNameTag("");
        self->setSuperProperties(base::Value::dictionary());
        self->_people->setDistinctId("");
        self->_timedEvents = base::Value::dictionary();
        self->_shownSurveyCollections.clear();
        self->_shownNotifications.clear();
        self->_decideResponseCached = false;
        self->_unreadProperties.reset();  // nothing of the file's comes back, also should it stay unread
        // Last, as it writes the properties file from what is reset above: neither the waiting records nor the
        // shown marks another copy stored there come back.
        self->emptyQueues();
        self->archiveVariants();  // the two files emptyQueues leaves
        self->archiveEventBindings();
    });
}

void Tally::trackPushNotification(const base::Value& userInfo, std::string_view event) {
    const base::Value& mp = userInfo["mp"];
    if (!mp.isDictionary() || !mp.contains("m") || !mp.contains("c")) return;
    track(event, base::Value::dictionary({{"campaign_id", mp["c"]}, {"message_id", mp["m"]}, {"message_type", "push"}}));
}

void Tally::appLinksNotificationRaised(base::Notification* notification) {
    const base::Value& info = notification ? notification->userInfo() : base::Value::null();
    if (!info.contains("event_name") || !info.contains("event_args")) return;
    const std::string& name = info["event_name"].asString();
    if (name == "al_nav_out" || name == "al_nav_in" || name == "al_ref_back_out") track("$" + name, info["event_args"]);
}

std::string Tally::distinctId() const {
    std::lock_guard lock(_propertyMutex);
    return _distinctId;
}

void Tally::setDistinctId(std::string distinctId) {
    std::lock_guard lock(_propertyMutex);
    _distinctId = std::move(distinctId);
}

std::string Tally::nameTag() const {
    std::lock_guard lock(_propertyMutex);
    return _nameTag;
}

void Tally::setNameTag(std::string nameTag) {
    std::lock_guard lock(_propertyMutex);
    _nameTag = std::move(nameTag);
}

std::string Tally::serverURL() const {
    std::lock_guard lock(_propertyMutex);
    return _serverURL;
}

void Tally::setServerURL(std::string url) {
    std::lock_guard lock(_propertyMutex);
    _serverURL = std::move(url);
}

std::string Tally::decideURL() const {
    std::lock_guard lock(_propertyMutex);
    return _decideURL;
}

void Tally::setDecideURL(std::string url) {
    std::lock_guard lock(_propertyMutex);
    _decideURL = std::move(url);
}

std::string Tally::switchboardURL() const {
    std::lock_guard lock(_propertyMutex);
    return _switchboardURL;
}

void Tally::setSwitchboardURL(std::string url) {
    std::lock_guard lock(_propertyMutex);
    _switchboardURL = std::move(url);
}

base::Value Tally::superProperties() const {
    std::lock_guard lock(_propertyMutex);
    return _superProperties;
}

void Tally::setSuperProperties(base::Value properties) {
    std::lock_guard lock(_propertyMutex);
    _superProperties = properties.isDictionary() ? std::move(properties) : base::Value::dictionary();
}

base::Value Tally::automaticProperties() const {
    std::lock_guard lock(_propertyMutex);
    return _automaticProperties;
}

base::Value::Array Tally::eventsQueue() const {
    base::Value::Array copy;
    onQueueAndWait([&] { copy = _eventsQueue; });
    return copy;
}

base::Value::Array Tally::peopleQueue() const {
    base::Value::Array copy;
    onQueueAndWait([&] { copy = _peopleQueue; });
    return copy;
}

base::Value Tally::timedEvents() const {
    base::Value copy;
    onQueueAndWait([&] { copy = _timedEvents; });
    return copy;
}

bool Tally::decideResponseCached() const {
    bool cached = false;
    onQueueAndWait([&] { cached = _decideResponseCached; });
    return cached;
}

Tally::Surveys Tally::surveys() const {
    Surveys copy;
    onQueueAndWait([&] { copy = _surveys; });
    return copy;
}

Tally::Notifications Tally::notifications() const {
    Notifications copy;
    onQueueAndWait([&] { copy = _notifications; });
    return copy;
}

Tally::Variants Tally::variants() const {
    Variants copy;
    onQueueAndWait([&] { copy = _variants; });
    return copy;
}

Tally::EventBindings Tally::eventBindings() const {
    EventBindings copy;
    onQueueAndWait([&] { copy = _eventBindings; });
    return copy;
}

base::Value Tally::decideResponse() const {
    base::Value copy;
    onQueueAndWait([&] { copy = _decideResponse; });
    return copy;
}

// The mark is written at once: one shown and then lost in a crash before the next archive would be
// offered again.
void Tally::addShownSurveyCollection(uint64_t collectionID) {
    base::Ref<Tally> self(this);
    _serialQueue->async([self, collectionID] {
        if (self->_shownSurveyCollections.insert(collectionID).second) self->archiveProperties();
    });
}

void Tally::addShownNotification(uint64_t notificationID) {
    base::Ref<Tally> self(this);
    _serialQueue->async([self, notificationID] {
        if (self->_shownNotifications.insert(notificationID).second) self->archiveProperties();
    });
}

std::set<uint64_t> Tally::shownSurveyCollections() const {
    std::set<uint64_t> copy;
    onQueueAndWait([&] { copy = _shownSurveyCollections; });
    return copy;
}

std::set<uint64_t> Tally::shownNotifications() const {
    std::set<uint64_t> copy;
    onQueueAndWait([&] { copy = _shownNotifications; });
    return copy;
}

void Tally::executeCachedVariants() {
    for (const auto& variant : _variants) {
        const bool neverStarted = std::ranges::any_of(_cachedVariantsNeverStarted,
                                                      [&](const auto& cached) { return cached.get() == variant.get(); });
        if (neverStarted) {
            executeNewVariant(variant.get());
        } else {
            variant->execute();
        }
    }
    _cachedVariantsNeverStarted.clear();
}

void Tally::executeCachedEventBindings() {
    for (const auto& binding : _eventBindings) binding->execute();
}

void Tally::markVariantRun(TallyVariant* variant) {
    if (variant) TallyABTestingHooks::current()->markVariantRun(this, variant);
}

void Tally::executeNewVariant(TallyVariant* variant) {
    if (!variant || variant->running() || variant->finished() || designerLinked()) return;
    variant->execute();
    if (!variant->running()) return;
    markVariantRun(variant);
}

// The variants file still holds the variant as it was before its start (never started, or not at all), and the next
// launch would record the start again (running it from the file, or as new from the next reply) once the events file
// or a flush has it: a flush, a decide request or another copy's archive may write the events file or send the start
// at any time, in the foreground too. So the variant is written with the start's event, in the step that queues the
// event (a flush from another thread queued between the two would send the start before the files hold it), and the
// properties with them: a launch that no longer records the start must still find its experiment in "$experiments",
// or no later event would carry it.
void Tally::storeRecordedStart() {
    archiveEvents();
    archiveProperties();
    archiveVariants();
}

// Descriptions end up in logs: only the token's first four characters show.
std::string Tally::shownToken() const {
    return _apiToken.size() > 4 ? _apiToken.substr(0, 4) + "..." : std::string(_apiToken.empty() ? "" : "...");
}

std::string Tally::description() const {
    return base::checkedFormat("<Tally: %p %s>", static_cast<const void*>(this), shownToken().c_str());
}
