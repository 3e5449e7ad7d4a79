/*
 * Turns an activity package into a form POST and reports the outcome to the package handler. A
 * delivered package leads to finishedTracking and then sendNextPackage, a failed one to
 * closeFirstPackage, and no queue or retry count is kept here. The package handler is referenced
 * weakly, so a reply that comes after it is gone is dropped.
 */
#include "attribution/TRLRequestHandler.h"

#include "attribution/TRLLogger.h"
#include "attribution/TRLPackageHandler.h"
#include "attribution/TRLTrailFactory.h"
#include "attribution/TRLUtil.h"
#include "base/text/Format.h"

base::Ref<TRLRequestHandler> TRLRequestHandler::handlerWithPackageHandler(TRLPackageHandler* packageHandler) {
    auto handler = base::make<TRLRequestHandler>();
    handler->initWithPackageHandler(packageHandler);
    return handler;
}

void TRLRequestHandler::initWithPackageHandler(TRLPackageHandler* packageHandler) {
    _internalQueue = base::DispatchQueue::create("io.trail.RequestQueue");
    _packageHandler = base::Weak<TRLPackageHandler>(packageHandler);
}

void TRLRequestHandler::sendPackage(base::Ref<TRLActivityPackage> package) {
    // The strong reference keeps this object alive until the queued block has run.
    base::Ref<TRLRequestHandler> self(this);
    _internalQueue->async([self, package = std::move(package)] { self->sendInternal(package); });
}

base::URLRequest TRLRequestHandler::requestForPackage(const TRLActivityPackage& package) {
    base::URLRequest request(base::URL::fromString(package.path, TRLUtil::baseUrl()));
    request.setHTTPMethod("POST");
    request.setTimeoutInterval(60);
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    request.setValue(package.clientSdk, "Client-Sdk");
    // Values are escaped: an id of "s&1" goes out as "id=s%261", so it cannot split the field.
    const std::string body = TRLUtil::queryString(package.parameters);
    request.setHTTPBody(base::Data(body.begin(), body.end()));
    return request;
}

void TRLRequestHandler::sendInternal(base::Ref<TRLActivityPackage> package) {
    const std::string prefix = package->failureMessage();
    const std::string suffix = "Will retry later";
    base::Weak<TRLPackageHandler> weak(_packageHandler);
    TRLUtil::sendRequest(requestForPackage(*package), prefix, suffix,
                         [weak, prefix, suffix](const base::Value& json, int status) {
                             auto packageHandler = weak.lock();
                             if (!packageHandler) return;
                             // A server error is not a verdict on the package: keep it for the next try.
                             if (json.isDictionary() && status < 500) {
                                 // A 400 with a JSON dictionary also lands here, so a rejected
                                 // package leaves the queue instead of holding back those behind
                                 // it.
                                 packageHandler->finishedTracking(json);
                                 packageHandler->sendNextPackage();
                                 return;
                             }
                             // A dictionary here means a status of 500 or more; a 503 logs "server
                             // error 503". Other failures skip this message.
                             if (json.isDictionary()) {
                                 TRLTrailFactory::logger()->error(
                                     "%s", TRLUtil::formatErrorMessage(
                                               prefix, base::checkedFormat("server error %d", status), suffix)
                                               .c_str());
                             }
                             // Reached on both kinds of failure, as it ends the send in flight so
                             // that a later trigger can try again.
                             packageHandler->closeFirstPackage();
                         });
}
