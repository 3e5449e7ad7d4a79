/*
 * Forwards the application's calls to one activity handler held by a single Trail. appDidLaunch()
 * must come first: until it succeeds, tracking calls log an error and do nothing, and isEnabled()
 * gives false. checkActivityHandler() copies the reference under _mutex, so the handler's methods
 * run unlocked and the handler outlives the call even if it is dropped meanwhile.
 */
#include "attribution/Trail.h"

#include "attribution/TRLActivityHandler.h"
#include "attribution/TRLLogger.h"
#include "attribution/TRLTrailFactory.h"

Trail* Trail::getInstance() {
    // Initialisation of a local static runs once even with racing threads. The logger is fetched
    // only then.
    static Trail* instance = [] {
        auto* trail = new Trail();  // lives as long as the process
        trail->_logger = TRLTrailFactory::logger();
        return trail;
    }();
    return instance;
}

base::Ref<TRLActivityHandler> Trail::checkActivityHandler() {
    std::lock_guard<std::mutex> guard(_mutex);
    if (!_activityHandler) _logger->error("Please initialize Trail by calling 'appDidLaunch' before");
    return _activityHandler;
}

void Trail::appDidLaunch(TRLConfig* config) {
    Trail* trail = getInstance();
    std::lock_guard<std::mutex> guard(trail->_mutex);
    if (trail->_activityHandler) {
        trail->_logger->error("Trail already initialized");
        return;
    }
    // Made under the lock so that two racing launches cannot both create a handler; creation must
    // therefore not call back into Trail on this thread. A refused config leaves null, and a later
    // launch may try again.
    trail->_activityHandler = TRLTrailFactory::activityHandlerWithConfig(config);
}

void Trail::trackEvent(TRLEvent* event) {
    if (auto handler = getInstance()->checkActivityHandler()) handler->trackEvent(event);
}

void Trail::trackSubsessionStart() {
    if (auto handler = getInstance()->checkActivityHandler()) handler->trackSubsessionStart();
}

void Trail::trackSubsessionEnd() {
    if (auto handler = getInstance()->checkActivityHandler()) handler->trackSubsessionEnd();
}

void Trail::setEnabled(bool enabled) {
    if (auto handler = getInstance()->checkActivityHandler()) handler->setEnabled(enabled);
}

bool Trail::isEnabled() {
    auto handler = getInstance()->checkActivityHandler();
    return handler && handler->isEnabled();
}

void Trail::appWillOpenUrl(const std::optional<base::URL>& url) {
    if (auto handler = getInstance()->checkActivityHandler()) handler->appWillOpenUrl(url);
}

void Trail::setDeviceToken(const std::optional<base::Data>& deviceToken) {
    if (auto handler = getInstance()->checkActivityHandler()) handler->setDeviceToken(deviceToken);
}

void Trail::setOfflineMode(bool offline) {
    if (auto handler = getInstance()->checkActivityHandler()) handler->setOfflineMode(offline);
}

// Unlike checkActivityHandler(), logs nothing when there is no handler.
base::Ref<TRLActivityHandler> Trail::activityHandler() {
    Trail* trail = getInstance();
    std::lock_guard<std::mutex> guard(trail->_mutex);
    return trail->_activityHandler;
}

void Trail::resetForTesting() {
    base::Ref<TRLActivityHandler> handler;
    {
        Trail* trail = getInstance();
        std::lock_guard<std::mutex> guard(trail->_mutex);
        // Taken out under the lock but torn down after it, so teardown() may call Trail without
        // deadlock.
        handler = std::move(trail->_activityHandler);
    }
    if (handler) handler->teardown();
}
