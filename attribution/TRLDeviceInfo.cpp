/*
 * Collects the description of app and device from several sources: ad services, the main bundle's
 * info dictionary, the host's device profile, uname and the locale environment. Values that cannot
 * be read from the bundle, uname or the locale end up as empty strings or defaults, so filling
 * goes on without an error path. The search-ads lookup is separate: it starts an asynchronous
 * request, and the result goes to the activity handler, not into the device info.
 */
#include "attribution/TRLDeviceInfo.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "attribution/TRLActivityHandler.h"
#include "attribution/TRLAdServices.h"
#include "attribution/TRLLogger.h"
#include "attribution/TRLTrailFactory.h"
#include "attribution/TRLUtil.h"
#include "base/fs/Bundle.h"
#include "host/DeviceProfile.h"

namespace {
// Language and country from the locale environment ("en_US.UTF-8" gives "en" and "US").
std::pair<std::string, std::string> localeCodes() {
    // Tried in this order, the first non-empty one winning; a variable set to "" counts as unset.
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string locale;
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v && *v) {
            locale = v;
            break;
        }
    }
    // Cuts the encoding or modifier, so "de_DE@euro" gives "de_DE"; with neither, find_first_of
    // returns npos and the whole text stays. This must come before the next test, so that
    // "C.UTF-8" is recognised as "C".
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {"en", ""};
    const size_t sep = locale.find('_');
    // A bare "fr" gives the language "fr" and no country.
    if (sep == std::string::npos) return {locale, ""};
    return {locale.substr(0, sep), locale.substr(sep + 1)};
}

std::string infoString(const base::Bundle& bundle, std::string_view key) {
    const base::Value& v = bundle.objectForInfoDictionaryKey(key);
    // A missing key or a value of another type gives an empty string.
    return v.isString() ? v.asString() : std::string();
}
}  // namespace

base::Ref<TRLDeviceInfo> TRLDeviceInfo::deviceInfoWithSdkPrefix(const std::optional<std::string>& sdkPrefix) {
    auto info = base::make<TRLDeviceInfo>();
    auto services = TRLAdServices::current();
    info->trackingEnabled = services->trackingEnabled();
    info->idForAdvertisers = services->idForAdvertisers();
    info->vendorId = services->vendorId();
    // The prefix goes in front with an "@": prefix "p" and SDK "s" give "p@s".
    info->clientSdk = sdkPrefix ? *sdkPrefix + "@" + TRLUtil::clientSdk() : TRLUtil::clientSdk();
    auto bundle = base::Bundle::mainBundle();
    info->bundeIdentifier = infoString(*bundle, "CFBundleIdentifier");
    info->bundleVersion = infoString(*bundle, "CFBundleVersion");
    info->bundleShortVersion = infoString(*bundle, "CFBundleShortVersionString");
    info->deviceType = trlDeviceType();
    info->deviceName = trlDeviceName();
    info->osName = "ios";  // what the attribution server knows the SDK's platform by
    info->systemVersion = host::DeviceProfile::current().systemVersion;
    std::tie(info->languageCode, info->countryCode) = localeCodes();
    return info;
}

base::Ref<TRLDeviceInfo> TRLDeviceInfo::copy() const {
    // Copied field by field, so a field added to the class must be added here too or the copies
    // lose it.
    auto c = base::make<TRLDeviceInfo>();
    c->trackingEnabled = trackingEnabled;
    c->idForAdvertisers = idForAdvertisers;
    c->fbAttributionId = fbAttributionId;
    c->vendorId = vendorId;
    c->pushToken = pushToken;
    c->clientSdk = clientSdk;
    c->bundeIdentifier = bundeIdentifier;
    c->bundleVersion = bundleVersion;
    c->bundleShortVersion = bundleShortVersion;
    c->deviceType = deviceType;
    c->deviceName = deviceName;
    c->osName = osName;
    c->systemVersion = systemVersion;
    c->languageCode = languageCode;
    c->countryCode = countryCode;
    return c;
}

std::string TRLDeviceInfo::trlDeviceType() {
    std::string model = host::DeviceProfile::current().model;
    // Removes spaces anywhere in the text: "Model X 2" becomes "ModelX2".
    std::erase(model, ' ');
    return model;
}

std::string TRLDeviceInfo::trlDeviceName() {
    struct utsname name {};
    if (uname(&name) != 0) return "";
    return name.machine;
}

// Makes one attempt per call and does not retry itself. The detailed request hands the handler its
// result together with the tries left after this one; starting with 3, the handler receives 2. At
// 0, or when the client lacks that request, the date lookup is used instead.
void TRLDeviceInfo::trlSetIad(TRLActivityHandler* handler, int triesV3Left) {
    TRLLogger* logger = TRLTrailFactory::logger();
    logger->debug("iAd with %d tries to read v3", triesV3Left);
    logger->debug("TRAIL_NO_IAD or TARGET_OS_TV not set");
    auto client = TRLAdServices::current()->sharedClient();
    if (!client) return;
    bool answered = false;
    if (triesV3Left != 0 && client->respondsToRequestAttributionDetails()) {
        const int retriesLeft = triesV3Left - 1;
        // Weak, because the answer may come after the handler is gone; it is then dropped.
        base::Weak<TRLActivityHandler> owner(handler);
        client->requestAttributionDetailsWithBlock(
            [owner, retriesLeft](const base::Value& details, const base::Error& error) {
                if (auto h = owner.lock()) h->setIadDetails(details, error, retriesLeft);
            });
        // Means that the detailed request was sent, not that its answer has arrived; it keeps the
        // date lookup from starting as well.
        answered = true;
    }
    if (!answered && client->respondsToLookupAdConversionDetails()) {
        base::Weak<TRLActivityHandler> owner(handler);
        client->lookupAdConversionDetails(
            [owner](std::optional<base::Date> purchase, std::optional<base::Date> impression) {
                // The client passes purchase first but setIadDate takes impression first. Both
                // have the same type, so the compiler would not notice a swap.
                if (auto h = owner.lock()) h->setIadDate(impression, purchase);
            });
    }
}
