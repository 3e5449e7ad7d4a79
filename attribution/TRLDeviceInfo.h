// The device description sent with every package, read once at start-up. Filled on the activity
// queue; the push token is set there too. Owned by the activity handler; builders get copies.
#pragma once

#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"

class TRLActivityHandler;

class TRLDeviceInfo : public base::Object {
public:
    [[nodiscard]] static base::Ref<TRLDeviceInfo> deviceInfoWithSdkPrefix(const std::optional<std::string>& sdkPrefix);

    bool trackingEnabled = false;
    std::string idForAdvertisers;
    std::string fbAttributionId;  // always empty
    std::string vendorId;
    std::optional<std::string> pushToken;
    std::string clientSdk;
    std::string bundeIdentifier;
    std::string bundleVersion;
    std::string bundleShortVersion;
    std::string deviceType;
    std::string deviceName;
    std::string osName;
    std::string systemVersion;
    std::string languageCode;
    std::string countryCode;

    [[nodiscard]] base::Ref<TRLDeviceInfo> copy() const;

    // The device model without spaces, and the hardware machine name.
    [[nodiscard]] static std::string trlDeviceType();
    [[nodiscard]] static std::string trlDeviceName();
    // Starts the search-ads lookup: the detailed request while tries are left, else the dates.
    static void trlSetIad(TRLActivityHandler* handler, int triesV3Left);
};
