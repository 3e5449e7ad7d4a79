// The instance's own listeners: application life cycle, reachability of the tracking host, radio.
#include "analytics/Tally.h"

#include "analytics/TallyDeviceInfo.h"
#include "analytics/TallyPresenter.h"
#include "base/core/AutoreleasePool.h"
#include "base/thread/Block.h"
#include "host/Application.h"

namespace {

constexpr std::string_view RadioAccessTechnologyDidChangeNotification = "CTRadioAccessTechnologyDidChangeNotification";
constexpr std::string_view AppLinksMeasurementEventNotification = "com.applinks.measurement_event";
// A decide check slower than this asks before showing a survey: the user has moved on meanwhile.
constexpr double SurveyAlertThreshold = 2.0;  // seconds
// Read on the main thread and on the serial queue.
std::atomic<Tally::DecideClock> decideClock{nullptr};

// Loads the pointer once, so a change made on another thread between the test and the call cannot
// lead to calling null. Without a test clock the monotonic clock is used, which a change of the
// system time does not move.
base::TimePoint decideClockNow() {
    const Tally::DecideClock clock = decideClock.load();
    return clock ? clock() : base::MonoClock::now();
}

}  // namespace

// Connects the instance to everything it reacts to. Reachability is set up only when the server
// URL parses and has a host; otherwise reachabilityChanged is not called from here and "$wifi" is
// not updated by it.
void Tally::setUpListeners() {
    if (auto url = base::URL::fromString(serverURL()); url && !url->host().empty()) {
        _reachability = base::NetworkReachability::createWithName(url->host());
    }
    if (_reachability) {
        // Weak because this instance holds the reachability object and that object holds the
        // callback: a strong reference would form a cycle and neither would be released.
        base::Weak<Tally> weak(this);
        _reachability->setCallback([weak](base::NetworkReachability*, uint32_t flags) {
            base::AutoreleasePool pool;
            if (base::Ref<Tally> tally = weak.lock()) tally->reachabilityChanged(flags);
        });
        // The callback is meant to run on the serial queue. If the queue cannot be attached the
        // callback is taken off again, and the object stays without one.
        if (!_reachability->setDispatchQueue(_serialQueue.get())) _reachability->setCallback(nullptr);
    }

    // Fills in "$radio" now, as the observer below only hears of later changes.
    setCurrentRadio();
    auto* center = base::NotificationCenter::defaultCenter();
    center->addObserver(this, &Tally::onRadioChange, RadioAccessTechnologyDidChangeNotification, nullptr);
    center->addObserver(this, &Tally::applicationWillTerminate, host::UIApplicationWillTerminateNotification, nullptr);
    center->addObserver(this, &Tally::applicationWillResignActive, host::UIApplicationWillResignActiveNotification, nullptr);
    center->addObserver(this, &Tally::applicationDidBecomeActive, host::UIApplicationDidBecomeActiveNotification, nullptr);
    center->addObserver(this, &Tally::applicationDidEnterBackground, host::UIApplicationDidEnterBackgroundNotification, nullptr);
    center->addObserver(this, &Tally::applicationWillEnterForeground, host::UIApplicationWillEnterForegroundNotification, nullptr);
    center->addObserver(this, &Tally::appLinksNotificationRaised, AppLinksMeasurementEventNotification, nullptr);

    // The gesture is installed later, on the main thread; the strong reference keeps the instance
    // alive until that block has run.
    base::Ref<Tally> self(this);
    base::DispatchQueue::main()->async([self] { TallyABTestingHooks::current()->installDesignerGesture(self.get()); });
}

void Tally::onRadioChange(base::Notification*) { setCurrentRadio(); }

// Queues the update, so the caller does not wait for the radio to be read. The property mutex is
// still needed on the serial queue, because reachabilityChanged and this block write the same
// dictionary under it.
void Tally::setCurrentRadio() {
    base::Ref<Tally> self(this);
    _serialQueue->async([self] {
        std::lock_guard lock(self->_propertyMutex);
        self->_automaticProperties.set("$radio", TallyDeviceInfo::currentRadio());
    });
}

void Tally::reachabilityChanged(uint32_t flags) {
    // Wi-Fi means reachable and not through the cellular network: the reachable flag alone gives
    // true, reachable with IsWWAN gives false, and no flags at all give false.
    const bool wifi = (flags & base::NetworkReachabilityFlagsReachable) && !(flags & base::NetworkReachabilityFlagsIsWWAN);
    std::lock_guard lock(_propertyMutex);
    _automaticProperties.set("$wifi", wifi);
}

// Null goes back to the monotonic clock.
void Tally::setDecideClockForTesting(DecideClock clock) { decideClock = clock; }

// Restarts the flush timer, then asks for the decide response if at least one of the three checks
// is on. The timer comes first so that it runs even when the method returns early. From the
// response at most one thing is shown, a notification before a survey, and only the first of its
// list; variants and event bindings are applied in either case.
void Tally::applicationDidBecomeActive(base::Notification*) {
    startFlushTimer();
    if (!checkForSurveysOnActive() && !checkForNotificationsOnActive() && !checkForVariantsOnActive()) return;
    // Taken before the request, so the elapsed time below covers the whole wait for the response.
    const base::TimePoint start = decideClockNow();
    base::Ref<Tally> self(this);
    checkForDecideResponseWithCompletion([self, start](Surveys surveys, Notifications notifications, Variants variants,
                                                       EventBindings bindings) {
        // Looked up when the response arrives, so a presenter set or cleared during the request is
        // respected. Without one the instance shows the item itself.
        TallyPresenter* presenter = self->presenter();
        if (self->showNotificationOnActive() && !notifications.empty()) {
            if (presenter) {
                presenter->showNotificationWithObject(self.get(), notifications.front());
            } else {
                self->showNotificationWithObject(notifications.front());
            }
        } else if (self->showSurveyOnActive() && !surveys.empty()) {
            // The comparison with the threshold is strict: a response after 2.5 seconds shows the
            // survey with an alert, one after exactly 2.0 seconds shows it directly.
            const double elapsed = std::chrono::duration<double>(decideClockNow() - start).count();
            if (presenter) {
                presenter->showSurveyWithObject(self.get(), surveys.front(), elapsed > SurveyAlertThreshold);
            } else {
                self->showSurveyWithObject(surveys.front(), elapsed > SurveyAlertThreshold);
            }
        }
        // Queued rather than waited for: a main thread waiting on the serial queue must not deadlock.
        if (!variants.empty() || !bindings.empty()) {
            base::DispatchQueue::main()->async([self, variants = std::move(variants), bindings = std::move(bindings)] {
                for (const auto& variant : variants) self->executeNewVariant(variant.get());
                // Tested when the block runs on the main thread, not when the response came, so a
                // designer linked in between still keeps the bindings from executing. Variants run
                // regardless.
                if (!self->designerLinked()) {
                    for (const auto& binding : bindings) binding->execute();
                }
            });
        }
    });
}

void Tally::applicationWillResignActive(base::Notification*) { stopFlushTimer(); }

// Holds a background task open while the queued work is saved. The blocks run in the order they
// are queued: the task is stored in _taskId, then the archive is written and the task ended. The
// blocks here touch _taskId only on the serial queue, which is why it needs no lock.
void Tally::applicationDidEnterBackground(base::Notification*) {
    base::Ref<Tally> self(this);
    // The expiry handler does not use the returned identifier, which it cannot know yet; it queues
    // a block that ends whatever task _taskId names by then.
    const auto task = TallyHostServices::beginBackgroundTask([self] {
        self->_serialQueue->async([self] {
            TallyHostServices::endBackgroundTask(self->_taskId);
            self->_taskId = TallyHostServices::InvalidBackgroundTask;
        });
    });
    _serialQueue->async([self, task] { self->_taskId = task; });
    // Called before the archive block is queued, so that what is archived is what the flush left
    // over.
    if (flushOnBackground()) flush();
    _serialQueue->async([self] {
        self->archive();
        // The expiry handler or a return to the foreground may have ended the task already and set
        // the identifier to invalid.
        if (self->_taskId != TallyHostServices::InvalidBackgroundTask) {
            TallyHostServices::endBackgroundTask(self->_taskId);
            self->_taskId = TallyHostServices::InvalidBackgroundTask;
        }
        // Makes the next activation ask the decide endpoint again instead of reusing the response
        // of the last session.
        self->_decideResponseCached = false;
    });
}

// Ends a background task that is still open and hides the indicator. When the background work has
// already ended its task there is nothing to do, and the indicator is left as it is.
void Tally::applicationWillEnterForeground(base::Notification*) {
    base::Ref<Tally> self(this);
    _serialQueue->async([self] {
        if (self->_taskId == TallyHostServices::InvalidBackgroundTask) return;
        TallyHostServices::endBackgroundTask(self->_taskId);
        self->_taskId = TallyHostServices::InvalidBackgroundTask;
        self->updateNetworkActivityIndicator(false);
    });
}

void Tally::applicationWillTerminate(base::Notification*) {
    base::Ref<Tally> self(this);
    // Goes behind the work already queued, so an event tracked just before the notification is
    // part of what is written.
    _serialQueue->async([self] { self->archive(); });
}
