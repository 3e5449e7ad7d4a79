/*
 * Turns static calls from the game into usage events and hands them to one process-wide analytics
 * controller. A predefined-event call builds an event of a fixed type, adds its named attributes,
 * and passes it through logIt to logPredefinedEvent; custom events and crash reports reach the
 * controller more directly. The shared instance holds the controller, which startWithToken makes
 * at most once and setAnalyticsController can replace. While none is installed the logging calls
 * do nothing, so the kit has to start before events count.
 */
#include "platform/census/Census.h"

#include <mutex>

#include "base/fs/Directories.h"
#include "platform/LOMApplication.h"
#include "platform/census/TRMAnalyticsController.h"
#include "platform/census/TRMCensusEvent.h"
#include "platform/census/TRMLoomFacts.h"

namespace {
std::mutex gControllerMutex;

// Keeps absent apart from present: std::nullopt becomes a null value, so callers can pass each
// optional argument on without testing it first.
base::Value str(const Census::OptString& s) { return s ? base::Value(*s) : base::Value(); }

// The caller's own attributes go in when the event is made; the log methods add the predefined
// ones afterwards, under fixed keys.
base::Ref<TRMCensusPredefinedEvent> predefined(const char* type, const base::Value& customAttributes) {
    return base::make<TRMCensusPredefinedEvent>(type, customAttributes);
}

void logIt(const base::Ref<TRMCensusPredefinedEvent>& event) { Census::logPredefinedEvent(*event); }

// Takes a strong reference while the lock is held, so a controller that setAnalyticsController
// replaces a moment later stays alive until the caller's log call returns. Null when none is
// installed, which is why callers test it.
base::Ref<TRMAnalyticsController> controller() {
    std::lock_guard lock(gControllerMutex);
    return base::Ref<TRMAnalyticsController>(Census::sharedInstance()->analyticsController());
}
}  // namespace

Census* Census::sharedInstance() {
    // detach gives up the reference without releasing it, so the instance is never destroyed and
    // calls made while the process exits still find it.
    static Census* instance = base::make<Census>().detach();
    return instance;
}

const LOMKitClass* Census::kitClass() {
    // Allocated once and never freed, so whoever keeps the returned pointer can use it until the
    // process ends.
    static const LOMKitClass& record =
        *new LOMKitClass{"Census", [] { return bundleIdentifier(); }, [] { return kitDisplayVersion(); },
                         [] { initializeIfNeeded(); }, nullptr};
    return &record;
}

// Uses the folder form of the bundle identifier, which stays one path component: an identifier of
// ".." gives the folder "_", so the path cannot climb out of com.tremor.data.
std::filesystem::path Census::analyticsRootDirectory() {
    return base::cachesDirectory() / "com.tremor.data" / LOMApplicationBundleFolderName() / "analytics";
}

void Census::startWithBetaToken(const std::optional<std::string>& betaToken) {
    sharedInstance()->startWithToken(betaToken);
}

void Census::startWithToken(const std::optional<std::string>& betaToken) {
    static std::once_flag once;
    // The first call decides the token; later calls, with whatever token, change nothing. The
    // early returns use up the flag as well, so an unsupported host or a failed creation is not
    // tried again in this process.
    std::call_once(once, [&] {
        if (!TRMAnalyticsController::supported()) return;
        auto made = TRMAnalyticsController::controllerWithSessionIdentifier(
            TRMLoom().executionIdentifier.value_or(""), analyticsRootDirectory(), betaToken);
        if (!made) return;
        // Installed before the first two events are logged, so that events from other threads are
        // accepted as early as possible. The install event goes before the launch event.
        setAnalyticsController(made);
        made->logAppInstalled();
        made->logAppLaunched();
    });
}

// Passing null uninstalls the controller, and later log calls are then dropped. The lock pairs
// with the one in controller(), so a logger sees either the old controller or the new one.
void Census::setAnalyticsController(base::Ref<TRMAnalyticsController> controller) {
    std::lock_guard lock(gControllerMutex);
    _analyticsController = std::move(controller);
}

// The crash kit goes first because the token given to the first start is the one that lasts.
// Starting here without a token beforehand would use up startWithToken's once flag.
void Census::initializeIfNeeded() {
    const LOMKitClass* crashKit = LOMKitClassNamed("Tremor");
    if (crashKit && crashKit->conformsToLOMKit() && crashKit->initializeIfNeeded) {
        crashKit->initializeIfNeeded();  // the crash kit starts this kit with its beta token
        return;
    }
    startWithBetaToken(std::nullopt);
}

void Census::logPreviousSessionCrashedOnDate(const std::optional<base::Date>& date,
                                             const std::optional<std::string>& sessionIdentifier) {
    if (auto c = controller()) c->logPreviousSessionCrashedOnDate(date, sessionIdentifier);
}

// The event is made before the controller is asked for. A missing name gives no event, so such a
// call ends here without even the controller's message about disabled tracking.
void Census::logCustomEventWithName(const std::optional<std::string>& name, const base::Value& customAttributes) {
    auto event = TRMCensusCustomEvent::eventWithName(name, customAttributes);
    if (!event) return;
    if (auto c = controller()) c->logCustomEvent(*event);
}

void Census::logPredefinedEvent(const TRMCensusPredefinedEvent& event) {
    if (auto c = controller()) c->logPredefinedEvent(event);
}

void Census::logInviteWithMethod(const OptString& method, const base::Value& customAttributes) {
    auto e = predefined("invite", customAttributes);
    e->addPredefinedString(str(method), "method");
    logIt(e);
}

// The outcome is added as a string, not as a boolean: true reaches the log as "true".
void Census::logSignUpWithMethod(const OptString& method, const OptBool& success, const base::Value& customAttributes) {
    auto e = predefined("sign_up", customAttributes);
    e->addPredefinedString(TRMCensusEvent::serializeSuccess(success), "success");
    e->addPredefinedString(str(method), "method");
    logIt(e);
}

void Census::logLoginWithMethod(const OptString& method, const OptBool& success, const base::Value& customAttributes) {
    auto e = predefined("login", customAttributes);
    e->addPredefinedString(TRMCensusEvent::serializeSuccess(success), "success");
    e->addPredefinedString(str(method), "method");
    logIt(e);
}

void Census::logShareWithMethod(const OptString& method, const OptString& contentName, const OptString& contentType,
                                const OptString& contentId, const base::Value& customAttributes) {
    auto e = predefined("share", customAttributes);
    e->addPredefinedString(str(method), "method");
    e->addPredefinedString(str(contentName), "content_name");
    e->addPredefinedString(str(contentType), "content_type");
    e->addPredefinedString(str(contentId), "content_id");
    logIt(e);
}

// Builds without logging, so logPurchaseWithPrice and callers that log later share one set of
// keys. The identifier comes before the type here.
base::Ref<TRMCensusPredefinedEvent> Census::purchaseEvent(const OptNumber& price, const OptString& currency,
                                                          const OptBool& success, const OptString& itemName,
                                                          const OptString& itemId, const OptString& itemType,
                                                          const base::Value& customAttributes) {
    auto e = predefined("purchase", customAttributes);
    // The price arrives as a decimal amount and is converted before it is added, so "item_price"
    // must not be read as the number the caller passed.
    e->addPredefinedNumber(TRMCensusEvent::serializePriceToMicros(price), "item_price");
    e->addPredefinedString(str(currency), "currency");
    e->addPredefinedString(TRMCensusEvent::serializeSuccess(success), "success");
    e->addPredefinedString(str(itemName), "item_name");
    e->addPredefinedString(str(itemId), "item_id");
    e->addPredefinedString(str(itemType), "item_type");
    return e;
}

void Census::logPurchaseWithPrice(const OptNumber& price, const OptString& currency, const OptBool& success,
                                  const OptString& itemName, const OptString& itemType, const OptString& itemId,
                                  const base::Value& customAttributes) {
    // itemId and itemType change places between this method's parameters and those of
    // purchaseEvent. Both are OptString, so a wrong order would compile and silently file each
    // under the other's key.
    logIt(purchaseEvent(price, currency, success, itemName, itemId, itemType, customAttributes));
}

void Census::logLevelStart(const OptString& levelName, const base::Value& customAttributes) {
    auto e = predefined("level_start", customAttributes);
    e->addPredefinedString(str(levelName), "level_name");
    logIt(e);
}

// The score is taken as a ready value and added without conversion, unlike prices and counts:
// base::Value(120) is logged as 120.
base::Ref<TRMCensusPredefinedEvent> Census::levelEndEvent(const OptString& levelName, const base::Value& score,
                                                          const OptBool& success, const base::Value& customAttributes) {
    auto e = predefined("level_end", customAttributes);
    e->addPredefinedString(str(levelName), "level_name");
    e->addPredefinedNumber(score, "score");
    e->addPredefinedString(TRMCensusEvent::serializeSuccess(success), "success");
    return e;
}

void Census::logLevelEnd(const OptString& levelName, const base::Value& score, const OptBool& success,
                         const base::Value& customAttributes) {
    logIt(levelEndEvent(levelName, score, success, customAttributes));
}

// Takes the type before the identifier, as logPurchaseWithPrice does and purchaseEvent does not.
void Census::logAddToCartWithPrice(const OptNumber& price, const OptString& currency, const OptString& itemName,
                                   const OptString& itemType, const OptString& itemId,
                                   const base::Value& customAttributes) {
    auto e = predefined("add_to_cart", customAttributes);
    e->addPredefinedNumber(TRMCensusEvent::serializePriceToMicros(price), "item_price");
    e->addPredefinedString(str(currency), "currency");
    e->addPredefinedString(str(itemName), "item_name");
    e->addPredefinedString(str(itemType), "item_type");
    e->addPredefinedString(str(itemId), "item_id");
    logIt(e);
}

void Census::logStartCheckoutWithPrice(const OptNumber& totalPrice, const OptString& currency,
                                       const OptNumber& itemCount, const base::Value& customAttributes) {
    auto e = predefined("start_checkout", customAttributes);
    e->addPredefinedNumber(TRMCensusEvent::serializePriceToMicros(totalPrice), "total_price");
    e->addPredefinedString(str(currency), "currency");
    // The count goes through the integer serializer while the total goes through the price one;
    // swapping them would change the scale of both numbers.
    e->addPredefinedNumber(TRMCensusEvent::serializeNSNumberAsInteger(itemCount), "item_count");
    logIt(e);
}

void Census::logRating(const OptNumber& rating, const OptString& contentName, const OptString& contentType,
                       const OptString& contentId, const base::Value& customAttributes) {
    auto e = predefined("rating", customAttributes);
    // Ratings arrive as a double but are logged through the integer serializer, the same as item
    // counts.
    e->addPredefinedNumber(TRMCensusEvent::serializeNSNumberAsInteger(rating), "rating");
    e->addPredefinedString(str(contentName), "content_name");
    e->addPredefinedString(str(contentType), "content_type");
    e->addPredefinedString(str(contentId), "content_id");
    logIt(e);
}

void Census::logContentViewWithName(const OptString& contentName, const OptString& contentType,
                                    const OptString& contentId, const base::Value& customAttributes) {
    auto e = predefined("content_view", customAttributes);
    e->addPredefinedString(str(contentName), "content_name");
    e->addPredefinedString(str(contentType), "content_type");
    e->addPredefinedString(str(contentId), "content_id");
    logIt(e);
}

void Census::logSearchWithQuery(const OptString& query, const base::Value& customAttributes) {
    auto e = predefined("search", customAttributes);
    e->addPredefinedString(str(query), "query");
    logIt(e);
}
