// The usage-event kit's public face: start, custom and predefined events, and the previous run's crash.
// Any thread. The shared instance and its controller live for the process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Date.h"
#include "base/value/Value.h"
#include "platform/LOMKit.h"

class TRMAnalyticsController;
class TRMCensusPredefinedEvent;

class Census : public base::Object {
public:
    [[nodiscard]] static Census* sharedInstance();
    // The kit's class record for the platform's registry (name "Census").
    [[nodiscard]] static const LOMKitClass* kitClass();

    static void startWithBetaToken(const std::optional<std::string>& betaToken);
    // Kit start from the platform: through the crash kit when it is linked, else with no token.
    static void initializeIfNeeded();
    [[nodiscard]] static std::string bundleIdentifier() { return "com.loom.census.ios"; }
    [[nodiscard]] static std::string kitDisplayVersion() { return "1.1.0"; }
    [[nodiscard]] static std::string kitBuildVersion() { return "6"; }

    // The crash kit's report of the previous run plugs in here: it calls this at start, with the date of the
    // launch that crashed (and that launch's execution identifier), once it knows.
    static void logPreviousSessionCrashedOnDate(const std::optional<base::Date>& date,
                                                const std::optional<std::string>& sessionIdentifier = std::nullopt);
    static void logCustomEventWithName(const std::optional<std::string>& name, const base::Value& customAttributes = {});
    static void logPredefinedEvent(const TRMCensusPredefinedEvent& event);

    // Predefined events. Absent optional arguments add no attribute; prices are decimal amounts.
    using OptString = std::optional<std::string>;
    using OptNumber = std::optional<double>;
    using OptBool = std::optional<bool>;
    static void logInviteWithMethod(const OptString& method, const base::Value& customAttributes = {});
    static void logSignUpWithMethod(const OptString& method, const OptBool& success, const base::Value& customAttributes = {});
    static void logLoginWithMethod(const OptString& method, const OptBool& success, const base::Value& customAttributes = {});
    static void logShareWithMethod(const OptString& method, const OptString& contentName, const OptString& contentType,
                                   const OptString& contentId, const base::Value& customAttributes = {});
    static void logPurchaseWithPrice(const OptNumber& price, const OptString& currency, const OptBool& success,
                                     const OptString& itemName, const OptString& itemType, const OptString& itemId,
                                     const base::Value& customAttributes = {});
    static void logLevelStart(const OptString& levelName, const base::Value& customAttributes = {});
    static void logLevelEnd(const OptString& levelName, const base::Value& score, const OptBool& success,
                            const base::Value& customAttributes = {});
    static void logAddToCartWithPrice(const OptNumber& price, const OptString& currency, const OptString& itemName,
                                      const OptString& itemType, const OptString& itemId,
                                      const base::Value& customAttributes = {});
    static void logStartCheckoutWithPrice(const OptNumber& totalPrice, const OptString& currency,
                                          const OptNumber& itemCount, const base::Value& customAttributes = {});
    static void logRating(const OptNumber& rating, const OptString& contentName, const OptString& contentType,
                          const OptString& contentId, const base::Value& customAttributes = {});
    static void logContentViewWithName(const OptString& contentName, const OptString& contentType,
                                       const OptString& contentId, const base::Value& customAttributes = {});
    static void logSearchWithQuery(const OptString& query, const base::Value& customAttributes = {});

    // The predefined events as the methods above make them, for callers that log them later.
    [[nodiscard]] static base::Ref<TRMCensusPredefinedEvent> purchaseEvent(const OptNumber& price, const OptString& currency,
                                                                         const OptBool& success, const OptString& itemName,
                                                                         const OptString& itemId, const OptString& itemType,
                                                                         const base::Value& customAttributes = {});
    [[nodiscard]] static base::Ref<TRMCensusPredefinedEvent> levelEndEvent(const OptString& levelName,
                                                                         const base::Value& score, const OptBool& success,
                                                                         const base::Value& customAttributes = {});

    // Null before the kit starts or where it is not supported.
    [[nodiscard]] TRMAnalyticsController* analyticsController() const { return _analyticsController.get(); }
    // <Caches>/com.tremor.data/<bundle id>/analytics.
    [[nodiscard]] static std::filesystem::path analyticsRootDirectory();
    // Installs a controller made elsewhere (tests, or a host that starts the kit itself).
    void setAnalyticsController(base::Ref<TRMAnalyticsController> controller);

private:
    void startWithToken(const std::optional<std::string>& betaToken);
    base::Ref<TRMAnalyticsController> _analyticsController;
};
