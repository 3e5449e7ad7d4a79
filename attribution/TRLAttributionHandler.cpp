/*
 * Asks the server for the install's attribution and hands the answer to the activity handler.
 * Replies enter through checkAttribution, which moves the work to the internal queue. A reply with
 * ask_in starts the timer, the timer sends a request, and that reply comes back through
 * checkAttribution, so the cycle repeats until a reply has no ask_in.
 */
#include "attribution/TRLAttributionHandler.h"

#include "attribution/TRLActivityHandler.h"
#include "attribution/TRLAttribution.h"
#include "attribution/TRLLogger.h"
#include "attribution/TRLTrailFactory.h"
#include "attribution/TRLUtil.h"

base::Ref<TRLAttributionHandler> TRLAttributionHandler::handlerWithActivityHandler(
    TRLActivityHandler* activityHandler, base::Ref<TRLActivityPackage> attributionPackage, bool startPaused,
    bool hasDelegate) {
    auto handler = base::make<TRLAttributionHandler>();
    handler->initWithActivityHandler(activityHandler, std::move(attributionPackage), startPaused, hasDelegate);
    return handler;
}

void TRLAttributionHandler::initWithActivityHandler(TRLActivityHandler* activityHandler,
                                                    base::Ref<TRLActivityPackage> attributionPackage,
                                                    bool startPaused, bool hasDelegate) {
    // The queue must exist before the timer, which is given it below.
    _internalQueue = base::DispatchQueue::create("com.trail.AttributionQueue");
    _activityHandler = base::Weak<TRLActivityHandler>(activityHandler);
    _attributionPackage = std::move(attributionPackage);
    _paused = startPaused;
    _hasDelegate = hasDelegate;
    // The handler owns the timer, so a strong capture in the timer's block would form a cycle and
    // keep both alive.
    base::Weak<TRLAttributionHandler> weak(this);
    _timer = TRLTimerOnce::timerWithBlock(
        [weak] {
            if (auto self = weak.lock()) self->getAttributionInternal();
        },
        _internalQueue.get());
}

void TRLAttributionHandler::checkAttribution(const base::Value& response) {
    // The strong reference keeps the handler alive until the queued block has run.
    base::Ref<TRLAttributionHandler> self(this);
    _internalQueue->async([self, response] { self->checkAttributionInternal(response); });
}

void TRLAttributionHandler::checkAttributionInternal(const base::Value& response) {
    if (!response.isDictionary()) return;
    auto activityHandler = _activityHandler.lock();
    if (!activityHandler) return;
    auto attribution = TRLAttribution::dataWithJsonDict(response["attribution"]);
    // ask_in takes precedence: an attribution in the same reply is not passed on, and the asking
    // flag is set.
    if (response.contains("ask_in")) {
        activityHandler->setAskingAttribution(true);
        getAttributionWithDelay(response["ask_in"].intValue());
        return;
    }
    // The attribution is null here when the reply holds no such dictionary; the asking flag is
    // cleared either way.
    activityHandler->updateAttribution(attribution.get());
    activityHandler->setAskingAttribution(false);
}

void TRLAttributionHandler::getAttributionWithDelay(int milliseconds) {
    // Integer division drops the fraction: 2500 ms becomes 2 seconds and 999 ms becomes 0.
    const int seconds = milliseconds / 1000;
    // A timer already due later wins: with 10 seconds left, a call for 5 changes nothing.
    if (_timer->fireIn() > seconds) return;
    if (milliseconds > 0) TRLTrailFactory::logger()->debug("Waiting to query attribution in %d milliseconds", milliseconds);
    _timer->startIn(seconds);
}

base::URLRequest TRLAttributionHandler::request() const {
    const std::string text = _attributionPackage->path + "?" + TRLUtil::queryString(_attributionPackage->parameters);
    base::URLRequest request(base::URL::fromString(text, TRLUtil::baseUrl()));
    request.setHTTPMethod("GET");
    request.setTimeoutInterval(60);
    request.setValue(_attributionPackage->clientSdk, "Client-Sdk");
    return request;
}

void TRLAttributionHandler::getAttributionInternal() {
    if (!_hasDelegate) return;
    TRLLogger* logger = TRLTrailFactory::logger();
    if (_paused) {
        logger->debug("Attribution handler is paused");
        return;
    }
    logger->verbose("%s", _attributionPackage->extendedString().c_str());
    // A pending request does not keep the handler alive; a reply that comes after its release is
    // dropped.
    base::Weak<TRLAttributionHandler> weak(this);
    // A dictionary reply with a status below 500, 404 included, still goes on to checkAttribution.
    TRLUtil::sendRequest(request(), "Failed to get attribution", "", [weak](const base::Value& json, int status) {
        // A failed query, a server error included, changes nothing: the asking flag stays for the next try.
        if (!json.isDictionary() || status >= 500) return;
        if (auto self = weak.lock()) self->checkAttribution(json);
    });
}
