// Choosing, presenting and recording the in-app surveys and notifications.
#include "analytics/Tally.h"

#include "analytics/TLImageEffects.h"
#include "analytics/detail/DisplayDelay.h"
#include "base/thread/DispatchQueue.h"
#include "host/AlertController.h"
#include "host/URLOpener.h"
#include "host/Window.h"

namespace {

// A survey or notification with this name or title is shown but not recorded.
constexpr std::string_view Ignore = "$ignore";

// Whether a controller we presented has gone from the screen without us (or never got there).
bool takenAway(const host::ViewController* controller) {
    // A null controller counts as gone, so a place whose weak alert has expired is freed too. The
    // isBeingPresented test spares a controller whose presentation is still under way.
    return !controller || (!controller->presentingViewController() && !controller->isBeingPresented());
}

}  // namespace

// Walks from the key window's root to whatever is presented on top of it. The result is null when
// there is no key window or no root controller, so callers test it before presenting.
host::ViewController* Tally::topPresentedViewController() {
    host::Window* window = host::Window::keyWindow();
    host::ViewController* root = window ? window->rootViewController() : nullptr;
    return root ? root->topPresentedViewController() : nullptr;
}

// A controller in the middle of its own transition is refused, and so is an alert, whatever its
// state. Callers treat a refusal like a missing controller: they give up the place they had
// claimed or report that nothing was shown.
bool Tally::canPresentFromViewController(host::ViewController* controller) {
    if (!controller || controller->isBeingPresented() || controller->isBeingDismissed()) return false;
    return dynamic_cast<host::AlertController*>(controller) == nullptr;
}

// Runs at the start of the main queue blocks that claim a place. Without it, a survey or takeover
// that left the screen without calling back would hold its place and block every later one.
void Tally::freePlacesTakenAway() {
    if (_currentlyShowingSurvey) {
        // The survey is on screen either as the alert asking about it or as the navigation
        // controller. The alert is held weakly, so lock gives null once it no longer exists, and
        // it is examined only while there is no navigation controller.
        const base::Ref<host::ViewController> alert = _surveyAlert.lock();
        // The collection stays shown: it was stored as such when the survey came on screen.
        if (takenAway(_surveyNavigationController ? _surveyNavigationController.get() : alert.get())) {
            _currentlyShowingSurvey = nullptr;
            _surveyNavigationController = nullptr;
            _surveyAlert.reset();
        }
    }
    // Only takeovers are tested here. A mini notification is put up by showWithAnimation rather
    // than presentViewController, so its place is freed through notificationController instead.
    if (_currentlyShowingNotification &&
        dynamic_cast<TLTakeoverNotificationViewController*>(_notificationViewController.get()) &&
        takenAway(_notificationViewController.get())) {
        _currentlyShowingNotification = nullptr;
        _notificationViewController = nullptr;
    }
}

// --- surveys

void Tally::showSurvey() {
    base::Ref<Tally> self(this);
    checkForSurveysWithCompletion([self](Surveys surveys) {
        if (!surveys.empty()) self->showSurveyWithObject(surveys.front());
    });
}

// Presents the first survey with this ID and stops looking; if none matches, nothing happens.
void Tally::showSurveyWithID(uint64_t ID) {
    base::Ref<Tally> self(this);
    checkForSurveysWithCompletion([self, ID](Surveys surveys) {
        for (const auto& survey : surveys) {
            if (survey->ID() == ID) return self->showSurveyWithObject(survey);
        }
    });
}

// Surveys and notifications share one rule: at most one of either holds the screen. The test and
// the claim happen together in one main queue block, so of two requests made in quick succession
// the second finds the place taken and is dropped, not queued.
void Tally::showSurveyWithObject(base::Ref<TLSurvey> survey, bool withAlert) {
    if (!survey) return;
    base::Ref<Tally> self(this);
    base::DispatchQueue::main()->async([self, survey, withAlert] {
        self->freePlacesTakenAway();
        if (self->_currentlyShowingSurvey || self->_currentlyShowingNotification) return;
        self->_currentlyShowingSurvey = survey;
        // With no navigation controller, freePlacesTakenAway judges this survey by its alert and
        // not by a controller left from an earlier survey.
        self->_surveyNavigationController = nullptr;
        if (!withAlert) return self->presentSurveyWithRootViewController(survey.get());

        host::ViewController* top = topPresentedViewController();
        if (!top || !canPresentFromViewController(top)) {
            self->_currentlyShowingSurvey = nullptr;
            return;
        }
        auto alert = host::AlertController::alertControllerWithTitle("We'd love your feedback!", "Mind taking a quick survey?");
        // Declining is recorded as not shown with zero answers, and it stores the collection as
        // shown. The survey is marked before the place is cleared, because markSurvey takes a
        // plain pointer and the place holds the reference.
        alert->addAction({"No, Thanks", host::AlertActionStyle::Cancel, [self](const host::AlertAction&) {
                              if (!self->_currentlyShowingSurvey) return;
                              self->markSurvey(self->_currentlyShowingSurvey.get(), false, 0);
                              self->_currentlyShowingSurvey = nullptr;
                              self->_surveyAlert.reset();
                          }});
        // The place stays claimed while the alert gives way to the survey itself;
        // presentSurveyWithRootViewController releases it if the survey cannot be presented.
        alert->addAction({"Sure", host::AlertActionStyle::Default, [self](const host::AlertAction&) {
                              if (self->_currentlyShowingSurvey) {
                                  self->presentSurveyWithRootViewController(self->_currentlyShowingSurvey.get());
                              }
                          }});
        self->_surveyAlert = base::Ref<host::ViewController>(alert);
        top->presentViewController(alert, true);
    });
}

// Expects the caller to have claimed the place already. It is reached directly when no alert was
// asked for, otherwise from the alert's "Sure" action.
void Tally::presentSurveyWithRootViewController(TLSurvey* survey) {
    _surveyAlert.reset();
    host::ViewController* top = topPresentedViewController();
    if (!survey || !top || !canPresentFromViewController(top)) {
        // Nothing is on screen, so nothing holds the place: a later activation may offer it again.
        _currentlyShowingSurvey = nullptr;
        return;
    }
    auto controller = TLSurveyNavigationController::controller();
    controller->setSurvey(base::Ref<TLSurvey>(survey));
    controller->setDelegate(this);
    // The snapshot is taken before presenting, while the view underneath is still what the user
    // sees. A controller without a view simply gives no background image.
    if (top->view()) controller->setBackgroundImage(tl_snapshotImage(*top->view()));
    _surveyNavigationController = controller;
    top->presentViewController(controller, true);
    // The collection counts as shown from now on, on disk at once: a crash before the last page cannot
    // offer the survey again. The event and records still wait for its end, which knows the answers.
    if (top->presentedViewController() == controller.get() && survey->name() != Ignore) {
        addShownSurveyCollection(survey->collectionID());
    }
}

// Records the outcome of a survey: shown is false with no answers when the alert was declined, and
// true with the number of answers when the survey controller reports its end.
void Tally::markSurvey(TLSurvey* survey, bool shown, unsigned answerCount) {
    if (!survey) return;
    addShownSurveyCollection(survey->collectionID());
    _people->append(base::Value::dictionary({{"$surveys", base::Value(survey->ID())},
                                             {"$collections", base::Value(survey->collectionID())}}));
    if (survey->name() == Ignore) return;
    track("$show_survey", base::Value::dictionary({{"survey_id", base::Value(survey->ID())},
                                                   {"collection_id", base::Value(survey->collectionID())},
                                                   {"$survey_shown", shown},
                                                   {"$answer_count", base::Value(answerCount)}}));
}

// Called by the survey controller when it is finished. The place is freed at once, while the
// controller itself is kept until its dismissal completes.
void Tally::surveyController(TLSurveyNavigationController* controller, const base::Value::Array& answers) {
    if (!controller) return;
    base::Ref<TLSurveyNavigationController> keep(controller);
    // Detached before the dismissal starts, so the controller cannot report its end here a second
    // time.
    controller->setDelegate(nullptr);
    base::Ref<Tally> self(this);
    controller->dismissViewControllerAnimated(true, [self, keep] {
        // Another survey may have been presented before the animation ended, so the field is
        // cleared only if it still refers to this controller.
        if (self->_surveyNavigationController == keep) self->_surveyNavigationController = nullptr;
    });
    base::Ref<TLSurvey> survey(controller->survey());
    // The local reference taken just above keeps the survey alive for the recording below, after
    // the place lets go of it.
    if (_currentlyShowingSurvey == survey) _currentlyShowingSurvey = nullptr;
    if (!survey || survey->name() == Ignore) return;
    markSurvey(survey.get(), true, unsigned(answers.size()));
    bool first = true;
    for (const base::Value& answer : answers) {
        base::Value record = base::Value::dictionary({{"$answers", answer}});
        // Only the first record carries the collection. Two answers a and b for collection 7 give
        // {"$answers": a, "$responses": 7} and then {"$answers": b}, so the response is listed
        // once however many answers there are. With no answers, no such record is written.
        if (first) record.set("$responses", base::Value(survey->collectionID()));
        first = false;
        _people->append(record);
    }
    // The answers leave at once rather than with the next timed flush.
    _serialQueue->async([self] { self->flushPeople(); });
}

// --- notifications

void Tally::showNotification() {
    base::Ref<Tally> self(this);
    checkForNotificationsWithCompletion([self](Notifications notifications) {
        if (!notifications.empty()) self->showNotificationWithObject(notifications.front());
    });
}

void Tally::showNotificationWithType(std::string_view type) {
    if (type.empty()) return;
    base::Ref<Tally> self(this);
    // The type is copied into a string because the completion may run after the caller's view has
    // ceased to be valid.
    checkForNotificationsWithCompletion([self, type = std::string(type)](Notifications notifications) {
        for (const auto& notification : notifications) {
            if (notification->type() == type) return self->showNotificationWithObject(notification);
        }
    });
}

void Tally::showNotificationWithID(uint64_t ID) {
    base::Ref<Tally> self(this);
    checkForNotificationsWithCompletion([self, ID](Notifications notifications) {
        for (const auto& notification : notifications) {
            if (notification->ID() == ID) return self->showNotificationWithObject(notification);
        }
    });
}

// The image is fetched and test-decoded on the calling thread, before the main queue is involved.
// Only a notification with a usable image goes on to compete for the place.
void Tally::showNotificationWithObject(base::Ref<TLNotification> notification) {
    if (!notification) return;
    base::Ref<Tally> self(this);
    // On the serial queue the download is one of the requests cancelRequests ends: the archive behind it must
    // still run before the process does.
    const std::optional<base::Data> image = notification->image(_serialQueue->isCurrent() ? &_requests : nullptr);
    if (!image || !host::Image::imageWithData(*image)) {
        // A notification without a usable image is removed from the list, so it is not picked from
        // there again. The removal is queued because the list is changed on the serial queue.
        _serialQueue->async([self, notification] {
            std::erase(self->_notifications, notification);
        });
        return;
    }
    base::DispatchQueue::main()->async([self, notification] {
        self->freePlacesTakenAway();
        if (self->_currentlyShowingNotification || self->_currentlyShowingSurvey) return;
        self->_currentlyShowingNotification = notification;
        // Any type other than "mini" is shown as a takeover. Both methods return whether something
        // was put up, and that decides between giving the place back and marking the notification
        // shown.
        const bool shown = notification->type() == "mini" ? self->showMiniNotificationWithObject(notification.get())
                                                           : self->showTakeoverNotificationWithObject(notification.get());
        if (!shown) {
            self->_currentlyShowingNotification = nullptr;
        } else if (notification->title() != Ignore) {
            self->markNotificationShown(notification.get());
        }
    });
}

bool Tally::showTakeoverNotificationWithObject(TLNotification* notification) {
    host::ViewController* top = topPresentedViewController();
    if (!notification || !top || !canPresentFromViewController(top)) return false;
    auto controller = TLTakeoverNotificationViewController::controller();
    if (top->view()) controller->setBackgroundImage(tl_snapshotImage(*top->view()));
    controller->setNotification(base::Ref<TLNotification>(notification));
    controller->setDelegate(this);
    _notificationViewController = controller;
    top->presentViewController(controller, false);
    // A refused presentation (the top view out of the window) showed nothing: nothing may be marked shown.
    if (top->presentedViewController() == controller.get()) return true;
    _notificationViewController = nullptr;
    return false;
}

// Returns false when there is no top view to show the bar in. Otherwise the bar is put up and a
// timer is started to take it down.
bool Tally::showMiniNotificationWithObject(TLNotification* notification) {
    if (!notification || !TLMiniNotificationViewController::getTopView()) return false;
    auto controller = TLMiniNotificationViewController::controller();
    controller->setNotification(base::Ref<TLNotification>(notification));
    controller->setDelegate(this);
    controller->setBackgroundColor(_miniNotificationBackgroundColor);
    _notificationViewController = controller;
    controller->showWithAnimation();
    // Weak: a bar dismissed earlier is not kept for the rest of its time, and then the timer finds nothing.
    base::Weak<Tally> weakSelf(this);
    base::Weak<TLMiniNotificationViewController> weakController(controller);
    // The timer ends the bar as a dismissal without opening its link. If the bar has already given
    // up its place, notificationController finds that the notification no longer matches and does
    // nothing.
    tally::detail::performAfterDisplayDelay(miniNotificationPresentationTime(), [weakSelf, weakController] {
        const auto self = weakSelf.lock();
        const auto bar = weakController.lock();
        if (self && bar) self->notificationController(bar.get(), false);
    });
    return true;
}

// Handles both a user's response and the mini bar's timer. Only the controller of the notification
// now holding the place is heard, so late calls are ignored. A true status opens the link if there
// is one; every other case just hides the controller.
void Tally::notificationController(TLNotificationViewController* controller, bool status) {
    if (!controller || !_currentlyShowingNotification || controller->notification() != _currentlyShowingNotification.get()) {
        return;
    }
    base::Ref<Tally> self(this);
    base::Ref<TLNotification> notification = _currentlyShowingNotification;
    auto completion = [self, notification] {
        // Hiding may finish after the place has passed to another notification, which must not be
        // cleared by this one's completion.
        if (self->_currentlyShowingNotification != notification) return;
        self->_currentlyShowingNotification = nullptr;
        self->_notificationViewController = nullptr;
    };
    if (status && notification->callToActionURL()) {
        const base::URL& url = *notification->callToActionURL();
        // A custom opener, when set, replaces the host's. Its result also picks the way of hiding:
        // animated if the link did not open, without animation if it did.
        const bool opened = _urlOpener ? _urlOpener(url) : host::URLOpener::open(url);
        controller->hideWithAnimation(!opened, completion);
        trackNotification(notification.get(), "$campaign_open");
    } else {
        controller->hideWithAnimation(true, completion);
    }
}

// Stores the ID as shown, appends the campaign to the people records and tracks the delivery. The
// caller does this only after the notification has been put up.
void Tally::markNotificationShown(TLNotification* notification) {
    if (!notification) return;
    addShownNotification(notification->ID());
    _people->append(base::Value::dictionary(
        {{"$campaigns", base::Value(notification->ID())},
         {"$notifications", base::Value::dictionary({{"campaign_id", base::Value(notification->ID())},
                                                     {"message_id", base::Value(notification->messageID())},
                                                     {"type", "inapp"},
                                                     {"time", base::Date::now()}})}}));
    trackNotification(notification, "$campaign_delivery");
}

// Delivery and open events both pass through here. The title test matters for opens, since
// notificationController does not make it before calling.
void Tally::trackNotification(TLNotification* notification, std::string_view event) {
    if (!notification || notification->title() == Ignore) return;
    track(event, base::Value::dictionary({{"campaign_id", base::Value(notification->ID())},
                                          {"message_id", base::Value(notification->messageID())},
                                          {"message_type", "inapp"},
                                          {"message_subtype", notification->type()}}));
}
