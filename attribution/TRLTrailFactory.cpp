/*
 * Hands out handlers, the logger and settings from one process-wide FactoryState behind gMutex. A
 * handler getter copies the injected reference, re-initialises that object and returns it; with
 * nothing injected it builds a new handler. The mutex is not recursive, so handler initialisation
 * and the URL opener run after it is released and may call back into the factory.
 */
#include "attribution/TRLTrailFactory.h"

#include <mutex>

#include "attribution/TRLActivityHandler.h"
#include "attribution/TRLActivityPackage.h"
#include "attribution/TRLAttributionHandler.h"
#include "attribution/TRLLogger.h"
#include "attribution/TRLPackageHandler.h"
#include "attribution/TRLRequestHandler.h"
#include "host/URLOpener.h"

namespace {
// The defaults here are the "not set" marks the getters test for: null references, -1.0 and 0.
// reset() swaps in a freshly constructed state, so a new field needs its unset value as its
// initialiser.
struct FactoryState {
    base::Ref<TRLPackageHandler> packageHandler;
    base::Ref<TRLRequestHandler> requestHandler;
    base::Ref<TRLActivityHandler> activityHandler;
    base::Ref<TRLAttributionHandler> attributionHandler;
    base::Ref<TRLLogger> logger;
    // Kept apart from an injected logger, so setLogger(nullptr) brings the same shared logger
    // back.
    base::Ref<TRLLogger> sharedLogger;
    double sessionInterval = -1.0;
    double subsessionInterval = -1.0;
    double timerInterval = -1.0;
    double timerStart = -1.0;
    double terminationWait = -1.0;
    size_t heldEventsLimit = 0;
    TRLTrailFactory::URLOpener opener;
};

std::mutex gMutex;
FactoryState& state() {
    static FactoryState* s = new FactoryState();  // never destroyed: handlers may log at exit
    return *s;
}

// Copies the reference under the lock, so the object stays alive for the caller even if a setter
// replaces it meanwhile.
template <class T>
base::Ref<T> injected(base::Ref<T> FactoryState::*field) {
    std::lock_guard<std::mutex> guard(gMutex);
    return state().*field;
}

// Only exactly -1.0 selects the fallback. setTimerInterval(0) therefore gives 0, not 60, and
// setting -1.0 brings 60 back.
double interval(double FactoryState::*field, double fallback) {
    std::lock_guard<std::mutex> guard(gMutex);
    double v = state().*field;
    return v == -1.0 ? fallback : v;
}
}  // namespace

base::Ref<TRLPackageHandler> TRLTrailFactory::packageHandlerForActivityHandler(TRLActivityHandler* handler,
                                                                               bool startPaused) {
    auto h = injected(&FactoryState::packageHandler);
    if (!h) return TRLPackageHandler::handlerWithActivityHandler(handler, startPaused);
    h->initWithActivityHandler(handler, startPaused);
    return h;
}

base::Ref<TRLRequestHandler> TRLTrailFactory::requestHandlerForPackageHandler(TRLPackageHandler* handler) {
    auto h = injected(&FactoryState::requestHandler);
    if (!h) return TRLRequestHandler::handlerWithPackageHandler(handler);
    h->initWithPackageHandler(handler);
    return h;
}

base::Ref<TRLActivityHandler> TRLTrailFactory::activityHandlerWithConfig(TRLConfig* config) {
    auto h = injected(&FactoryState::activityHandler);
    if (!h) return TRLActivityHandler::handlerWithConfig(config);
    // A refused config gives null but leaves the injected handler in place, so a later call tries
    // the same object again.
    return h->initWithConfig(config) ? h : nullptr;
}

base::Ref<TRLAttributionHandler> TRLTrailFactory::attributionHandlerForActivityHandler(
    TRLActivityHandler* handler, base::Ref<TRLActivityPackage> attributionPackage, bool startPaused,
    bool hasDelegate) {
    auto h = injected(&FactoryState::attributionHandler);
    if (!h) {
        return TRLAttributionHandler::handlerWithActivityHandler(handler, std::move(attributionPackage), startPaused,
                                                                 hasDelegate);
    }
    h->initWithActivityHandler(handler, std::move(attributionPackage), startPaused, hasDelegate);
    return h;
}

// The pointer returned carries no ownership. An injected logger takes precedence and lives only
// while a reference to it is held somewhere; the shared one is held by the state, and reset()
// carries it over.
TRLLogger* TRLTrailFactory::logger() {
    std::lock_guard<std::mutex> guard(gMutex);
    FactoryState& s = state();
    if (s.logger) return s.logger.get();
    if (!s.sharedLogger) s.sharedLogger = base::make<TRLLogger>();
    return s.sharedLogger.get();
}

double TRLTrailFactory::sessionInterval() { return interval(&FactoryState::sessionInterval, 1800); }
double TRLTrailFactory::subsessionInterval() { return interval(&FactoryState::subsessionInterval, 1); }
double TRLTrailFactory::timerInterval() { return interval(&FactoryState::timerInterval, 60); }
double TRLTrailFactory::timerStart() { return interval(&FactoryState::timerStart, 0); }
double TRLTrailFactory::terminationWait() { return interval(&FactoryState::terminationWait, 1); }

// 0 cannot be chosen as a limit, since it reads as 500; 1 stays 1.
size_t TRLTrailFactory::heldEventsLimit() {
    std::lock_guard<std::mutex> guard(gMutex);
    return state().heldEventsLimit == 0 ? 500 : state().heldEventsLimit;
}

// Each setter takes its value by copy and moves it into the state under the lock. The parameter is
// looked up in class scope, which is why URLOpener needs no qualifier below.
#define TRL_SETTER(name, field, type)              \
    void TRLTrailFactory::name(type value) {       \
        std::lock_guard<std::mutex> guard(gMutex); \
        state().field = std::move(value);          \
    }
TRL_SETTER(setPackageHandler, packageHandler, base::Ref<TRLPackageHandler>)
TRL_SETTER(setRequestHandler, requestHandler, base::Ref<TRLRequestHandler>)
TRL_SETTER(setActivityHandler, activityHandler, base::Ref<TRLActivityHandler>)
TRL_SETTER(setAttributionHandler, attributionHandler, base::Ref<TRLAttributionHandler>)
TRL_SETTER(setLogger, logger, base::Ref<TRLLogger>)
TRL_SETTER(setSessionInterval, sessionInterval, double)
TRL_SETTER(setSubsessionInterval, subsessionInterval, double)
TRL_SETTER(setTimerInterval, timerInterval, double)
TRL_SETTER(setTimerStart, timerStart, double)
TRL_SETTER(setTerminationWait, terminationWait, double)
TRL_SETTER(setHeldEventsLimit, heldEventsLimit, size_t)
TRL_SETTER(setURLOpener, opener, URLOpener)
#undef TRL_SETTER

bool TRLTrailFactory::openURL(const base::URL& url) {
    // Copied out so that the opener runs unlocked: one that calls setURLOpener() or logger() would
    // otherwise lock gMutex twice on the same thread.
    URLOpener opener;
    {
        std::lock_guard<std::mutex> guard(gMutex);
        opener = state().opener;
    }
    return opener ? opener(url) : host::URLOpener::open(url);
}

void TRLTrailFactory::reset() {
    // Declared before the guard and so destroyed after it: the old handlers, swapped in here, are
    // released once the mutex is free, and a destructor that logs can still take it.
    FactoryState fresh;
    std::lock_guard<std::mutex> guard(gMutex);
    // Callers may hold raw pointers from logger(), so the shared logger moves to the new state and
    // only its level is reset.
    fresh.sharedLogger = state().sharedLogger;
    if (fresh.sharedLogger) fresh.sharedLogger->setLogLevel(0);
    std::swap(state(), fresh);
}
