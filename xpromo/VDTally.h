// The library's only way to product analytics: every call is guarded by one process-wide
// "initialised" switch and logged through the library's debug log. Set-up also asks the search-ads
// attribution service, once per process start, for the install's details (retrying on unspecified
// failures on the display clock) and sends them as one event per installation. Main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

class Tally;

// The analytics project of the library.
inline constexpr std::string_view kVDTallyToken = "5e1f9a3c7d2b4e6f8a0c1d3e5f7a9b2c";

class VDTally {
public:
    using SuccessBlock = std::function<void(const base::Value& details)>;
    using FailureBlock = std::function<void()>;

    // The first call starts the shared analytics instance with the token, switches the wrapper on and
    // starts the search-ads request (5 s between tries, 3 retries); later calls only log.
    static void initializeTallyWithToken(std::string_view token);
    // When false, also logs "Tally is not initialized.".
    [[nodiscard]] static bool isInitialized();

    static void trackEvent(std::string_view event, const base::Value& properties);
    static void trackEvent(std::string_view event);
    // The next event of that name carries the time since.
    static void timeEvent(std::string_view event);
    // "" before set-up.
    [[nodiscard]] static std::string getDistinctID();
    static void setDistinctID(std::string_view distinctId);
    // A dictionary is registered; anything else is logged and dropped.
    static void registerSuperProperties(const base::Value& properties);

    // One search-ads request: unspecified failures (code 0) are asked again after interval seconds
    // while retries are left, then fail; limited tracking (code 1) fails at once; other codes end the
    // chain silently. The blocks run on the main thread. No service: one console line, no block.
    static void requestSearchAdAttributionDetailsWithTimeBetweenRetries(double interval, int retries,
                                                                        SuccessBlock success, FailureBlock failure);
    // What set-up does with the details: the event "iOS Search Ad Info Received" once per installation
    // (guarded by the user default "tally_ios_search_sent_count").
    static void searchAdDetailsReceived(const base::Value& details);

    // Tests: the wrapper switched on over an instance of their own, and switched off again.
    static void initializeWithInstanceForTesting(base::Ref<Tally> instance);
    static void resetForTesting();
};

// One pending retry of the search-ads request, carried across its timer.
class VDTallyTimerHandler : public base::Object {
public:
    int numberOfRetries = 0;
    double timeBetweenRetries = 0;
    VDTally::SuccessBlock successBlock;
    VDTally::FailureBlock failureBlock;

    // Asks again with its four values, then lets go of both blocks.
    void retryTimer();
};
