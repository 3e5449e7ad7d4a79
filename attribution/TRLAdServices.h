// The platform's advertising services: the advertising identifier and tracking flag, the vendor
// identifier and the search-ads attribution client. This platform has none of them, so the default
// answers as a device without them does; tests install a fake. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Date.h"
#include "base/value/Error.h"
#include "base/value/Value.h"

// The search-ads attribution client. A client may offer either lookup or both.
class TRLAdClient : public base::Object {
public:
    using DetailsBlock = std::function<void(const base::Value& details, const base::Error& error)>;
    using DatesBlock = std::function<void(std::optional<base::Date> purchase, std::optional<base::Date> impression)>;

    [[nodiscard]] virtual bool respondsToRequestAttributionDetails() const { return false; }
    [[nodiscard]] virtual bool respondsToLookupAdConversionDetails() const { return false; }
    // The block runs on whatever thread the service answers on.
    virtual void requestAttributionDetailsWithBlock(DetailsBlock block) {}
    virtual void lookupAdConversionDetails(DatesBlock block) {}
};

class TRLAdServices : public base::Object {
public:
    [[nodiscard]] static base::Ref<TRLAdServices> current();
    // Null restores the platform's (none of the services).
    static void install(base::Ref<TRLAdServices> services);

    // NO and "" when unavailable or the user opted out.
    [[nodiscard]] virtual bool trackingEnabled() const { return false; }
    [[nodiscard]] virtual std::string idForAdvertisers() const { return ""; }
    [[nodiscard]] virtual std::string vendorId() const { return ""; }
    // Null when there is no search-ads client.
    [[nodiscard]] virtual base::Ref<TRLAdClient> sharedClient() const { return nullptr; }
};
