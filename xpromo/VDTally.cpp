/*
 * Puts a thin static layer over one analytics instance, held in a function-local reference beside
 * a file-wide flag that the public calls test before touching it. Set-up fills the reference, then
 * raises the flag, then asks for the search-ads details. The reply hops to the main queue and
 * either reaches searchAdDetailsReceived, which flattens it into event properties, or arms a timer
 * object that repeats the request with one retry fewer. The flag and the reference have no lock,
 * so both belong to one thread.
 */
#include "xpromo/VDTally.h"

#include <cstdlib>

#include "abtest/TLABTesting.h"
#include "analytics/Tally.h"
#include "attribution/TRLAdServices.h"
#include "base/fs/Bundle.h"
#include "base/text/Log.h"
#include "base/thread/DispatchQueue.h"
#include "base/value/UserDefaults.h"
#include "xpromo/VDDebug.h"
#include "xpromo/VDDelayedCall.h"

namespace {

constexpr const char* kSearchSentCountKey = "tally_ios_search_sent_count";
constexpr int kSearchAdsDetailsFileLine = 53;

bool gInitialized = false;

// The shared instance, or a test's own; never destroyed, as the instance's queue may outlive statics.
base::Ref<Tally>& tally() {
    static auto* instance = new base::Ref<Tally>();
    return *instance;
}

// The error codes of the search-ads service.
constexpr long kSearchAdsUnknownError = 0;
constexpr long kSearchAdsTrackingLimited = 1;

void logVersionChanged() {
    for (int i = 0; i < 10; ++i) base::checkedLog("*****************************************");
    base::checkedLog("IMPORTANT:");
    base::checkedLog("THE PLATFORM CHANGED THE VERSION INFO DICTIONARY FOR SEARCH ADS");
    base::checkedLog("PLEASE TAKE A LOOK AT THIS CODE AND UPDATE IT");
    base::checkedLog("file:%s line:%d", "VDTally.cpp", kSearchAdsDetailsFileLine);
    for (int i = 0; i < 10; ++i) base::checkedLog("*****************************************");
}

// The event's properties from the service's details; null when the details are empty.
base::Value searchAdProperties(const base::Value& details) {
    base::Value result;
    // Both checks matter: a "Version3.1" entry that is not a dictionary takes the fallback branch,
    // like a missing one.
    if (details.contains("Version3.1") && details["Version3.1"].isDictionary()) {
        result = details["Version3.1"];
        result.set("Attribution Dictionary Version", "3.1");
    } else {
        logVersionChanged();
        const std::vector<std::string> keys = details.keys();
        if (!keys.empty()) {
            // Only the first key is looked at to tell a versioned layout from a flat one.
            // {"Version2.0": {"iad-org-name": "Org"}} yields the inner dictionary, tagged
            // "Version2.0".
            const base::Value& first = details[keys.front()];
            if (first.isDictionary()) {
                result = first;
                result.set("Attribution Dictionary Version", keys.front());
            } else {
                // Flat details have no version key to report. {"attribution": true, "count": 3}
                // becomes version "Unknown" with each value as text, so count is sent as "3".
                result = base::Value::dictionary({{"Attribution Dictionary Version", "Unknown"}});
                for (const std::string& key : keys) {
                    const base::Value& value = details[key];
                    result.set(key, value.isString() ? value.stringValue() : value.description());
                }
            }
        }
    }
    // Empty details leave the result null, and it stays null here, which lets the caller send the
    // event without properties.
    if (result.isDictionary()) {
        const base::Ref<base::Bundle> bundle = base::Bundle::mainBundle();
        result.set("App Id", bundle->bundleIdentifier());
        const base::Value& name = bundle->objectForInfoDictionaryKey("CFBundleName");
        // A missing or non-text bundle name becomes "", so the property is present whenever the
        // dictionary is.
        result.set("App Name", name.isString() ? name.stringValue() : "");
    }
    return result;
}

}  // namespace

void VDTally::initializeTallyWithToken(std::string_view token) {
    if (gInitialized) {
        VDDebug::log("Tally is already initialized");
        return;
    }
    // Experiments, codeless events and the designer link act on the instance from its start.
    TLABTesting::install();
    tally() = base::Ref<Tally>(Tally::sharedInstanceWithToken(token));
    // Tests and local runs point analytics at a server of their own.
    if (const char* server = std::getenv("TallyServerURL"); server && *server) {
        // Both addresses are replaced while the switch is still off, so no event passes through
        // the wrapper before they are set.
        tally()->setServerURL(server);
        tally()->setDecideURL(server);
    }
    // Raised before the request, because its success block ends in trackEvent, which drops events
    // while the flag is down.
    gInitialized = true;
    requestSearchAdAttributionDetailsWithTimeBetweenRetries(
        5.0, 3, [](const base::Value& details) { searchAdDetailsReceived(details); },
        [] { base::checkedLog("Failed to get attribution dictionary for search ads"); });
}

bool VDTally::isInitialized() {
    if (!gInitialized) VDDebug::log("Tally is not initialized.");
    return gInitialized;
}

void VDTally::trackEvent(std::string_view event, const base::Value& properties) {
    if (!isInitialized()) return;
    // A string_view need not end in a zero byte, so its length is passed as the precision, which
    // printf-style formats take as an int.
    VDDebug::log("Tally - Track Event - Event='%.*s' Properties='%s'", int(event.size()), event.data(),
                 properties.description().c_str());
    tally()->track(event, properties);
}

void VDTally::trackEvent(std::string_view event) {
    if (!isInitialized()) return;
    VDDebug::log("Tally - Track Event - Event='%.*s'", int(event.size()), event.data());
    tally()->track(event);
}

void VDTally::timeEvent(std::string_view event) {
    if (!isInitialized()) return;
    VDDebug::log("Start event timer for %.*s", int(event.size()), event.data());
    tally()->timeEvent(event);
}

std::string VDTally::getDistinctID() { return isInitialized() ? tally()->distinctId() : ""; }

void VDTally::setDistinctID(std::string_view distinctId) {
    if (isInitialized()) tally()->identify(distinctId);
}

void VDTally::registerSuperProperties(const base::Value& properties) {
    if (!isInitialized()) return;
    if (!properties.isDictionary()) {
        VDDebug::log("Super properties are not in the valid json format");
        return;
    }
    tally()->registerSuperProperties(properties);
}

void VDTally::requestSearchAdAttributionDetailsWithTimeBetweenRetries(double interval, int retries,
                                                                      SuccessBlock success, FailureBlock failure) {
    base::Ref<TRLAdClient> client = TRLAdServices::current()->sharedClient();
    if (!client) {
        base::checkedLog("ADClient Not Available");
        return;
    }
    if (!client->respondsToRequestAttributionDetails()) {
        VDDebug::log("iOS 10 ADClient call does not exist");
        return;
    }
    // The client's callback only posts to the main queue. The [=] capture copies details and
    // error, which are references here and may be gone by the time the posted block runs.
    client->requestAttributionDetailsWithBlock(
        [interval, retries, success = std::move(success), failure = std::move(failure)](const base::Value& details,
                                                                                      const base::Error& error) {
            base::DispatchQueue::main()->async([=] {
                // Success is told by an empty error, not by its code, since 0 is itself a failure
                // code.
                if (!error) {
                    if (success) success(details);
                } else if (error.code() == kSearchAdsTrackingLimited) {
                    if (failure) failure();
                } else if (error.code() == kSearchAdsUnknownError) {
                    // The count is of retries left, not of requests made: starting from 3, the
                    // requests run with 3, 2, 1 and 0, and the fourth unspecified failure gives
                    // up.
                    if (retries < 1) {
                        if (failure) failure();
                        return;
                    }
                    auto handler = base::make<VDTallyTimerHandler>();
                    handler->numberOfRetries = retries - 1;
                    handler->timeBetweenRetries = interval;
                    handler->successBlock = success;
                    handler->failureBlock = failure;
                    // The captured reference keeps the handler, and through it both blocks, alive
                    // until the timer fires.
                    VDDelayedCall::after(interval, [handler] { handler->retryTimer(); });
                }
            });
        });
}

void VDTally::searchAdDetailsReceived(const base::Value& details) {
    const base::Value properties = searchAdProperties(details);
    base::Ref<base::UserDefaults> defaults = base::UserDefaults::standardUserDefaults();
    // An absent key reads as 0, so a fresh installation passes; any other number counts as already
    // sent.
    if (defaults->integerForKey(kSearchSentCountKey) != 0) return;
    if (properties.isDictionary())
        trackEvent("iOS Search Ad Info Received", properties);
    else
        trackEvent("iOS Search Ad Info Received");
    defaults->setInteger(1, kSearchSentCountKey);
    // Asks for the mark to be stored now, so that a later start finds it.
    defaults->synchronize();
}

void VDTally::initializeWithInstanceForTesting(base::Ref<Tally> instance) {
    // The test for null must come before the move on the next line, which empties the parameter. A
    // null instance leaves the wrapper off.
    gInitialized = instance != nullptr;
    tally() = std::move(instance);
}

void VDTally::resetForTesting() {
    tally() = nullptr;
    gInitialized = false;
}

// Both blocks are passed by value, so the new request owns its copies before the members are
// cleared. Clearing them frees what they captured, even if something still holds the handler.
void VDTallyTimerHandler::retryTimer() {
    VDTally::requestSearchAdAttributionDetailsWithTimeBetweenRetries(timeBetweenRetries, numberOfRetries, successBlock,
                                                                     failureBlock);
    successBlock = nullptr;
    failureBlock = nullptr;
}
