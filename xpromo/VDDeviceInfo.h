// What the library reports about the app and the device: to the cross-promotion server, as analytics
// super properties and to the web pages. Nothing is cached: every call reads again. Feature flags are
// the strings "true" or "false"; screen sizes are in pixels. Main thread (the installed-apps check may
// read desktop files).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/value/Value.h"

class VDDeviceInfo {
public:
    [[nodiscard]] static std::string bundleId();
    // "" when the info dictionary has none.
    [[nodiscard]] static std::string bundleVersion();
    [[nodiscard]] static std::string bundleVersionCode();
    [[nodiscard]] static std::optional<std::string> appName();
    // The first preferred language ("sv-SE"), and all of them joined with ",".
    [[nodiscard]] static std::string language();
    [[nodiscard]] static std::string preferredLanguages();
    // The current locale's parts ("sv", "SE"); absent when the locale names none.
    [[nodiscard]] static std::optional<std::string> languageCode();
    [[nodiscard]] static std::optional<std::string> countryCode();
    [[nodiscard]] static std::string operatingSystem();
    [[nodiscard]] static std::string operatingSystemVersion();
    [[nodiscard]] static bool hasCamera();
    // Abbreviation of the local time zone ("CET").
    [[nodiscard]] static std::string timeZone();
    // bundleId + "://".
    [[nodiscard]] static std::string urlScheme();
    // Absent where the platform has no identifier for the vendor (this one has none).
    [[nodiscard]] static std::optional<std::string> vendorId();

    // "accelerometer", "gyroscope", "location _service" (so spelled), "vibration", "has_camera".
    [[nodiscard]] static base::Value vd_platformFeatures();
    [[nodiscard]] static std::string vd_accelerometerAvailible();
    [[nodiscard]] static std::string vd_gyroAvailible();
    [[nodiscard]] static std::string vd_locationServicesEnabled();
    [[nodiscard]] static std::string vd_deviceCanVibrate();
    [[nodiscard]] static std::string vd_deviceHasCamera();
    // "Landscape", "Portrait" or "Unknown".
    [[nodiscard]] static std::string vd_screenOrientation();
    // Scale times the shorter (width) and the longer (height) side of the screen.
    [[nodiscard]] static double vd_screenWidth();
    [[nodiscard]] static double vd_screenHeight();
    // "sv-SE"; just the language when the locale has no country, "" when it has neither.
    [[nodiscard]] static std::string vd_locale();
    // "WIFI", "WWAN", "none" or "unknown", read at once from the network's reachability.
    [[nodiscard]] static std::string vd_internetConnectionType();
    [[nodiscard]] static std::string vd_VilkoSproutKitLibraryVersionString();

    // The server's app list (JSON text of an array of {"bundle_id", "name", "url_scheme",
    // "company_name"}) with each entry marked "installed" (a JSON boolean) when the address
    // "<url_scheme>://" can be opened. Entries without "bundle_id" are dropped; a list that is not an array gives
    // [{"bundle_id":"invalid","installed":false}].
    [[nodiscard]] static std::string vd_getInstalledAppsWithUrlSchemesJSON(std::string_view json);
    // The same with "installed" as the string "true" or "false".
    [[nodiscard]] static std::string getInstalledAppsWithUrlSchemesJSON(std::string_view json);

    // Whether an app handles the scheme (without "://"). By default, a desktop entry of this user or
    // of the system declaring "x-scheme-handler/<scheme>"; tests install their own (empty: default).
    using SchemeChecker = std::function<bool(std::string_view scheme)>;
    static void setSchemeCheckerForTesting(SchemeChecker checker);
    [[nodiscard]] static bool canOpenScheme(std::string_view scheme);
};

// The library's version number and its text form.
inline constexpr double kVDLibraryVersion = 201.0;
