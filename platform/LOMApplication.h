// Facts about the running application and device, and the hexadecimal, SHA-1 and UUID helpers the platform shares.
// Plain functions; any thread. Nothing here keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/value/Value.h"

// Application (main bundle).
// The bundle identifier with every "/" replaced by "_".
std::string LOMApplicationBundleIdentifier();
// The bundle identifier as the name of one folder of the platform's stores: "/" becomes "_", and an identifier that
// is empty, "." or ".." becomes "_", so that no identifier moves a store out of its parent folder.
std::string LOMApplicationBundleFolderName();
// "CFBundleVersion" / "CFBundleShortVersionString"; nothing when missing.
std::optional<std::string> LOMApplicationBuildVersion();
std::optional<std::string> LOMApplicationDisplayVersion();
// "CFBundleDisplayName", else "CFBundleName", else the build version.
std::optional<std::string> LOMApplicationDisplayName();
// No store receipt exists here: true only when the OS version code is at least 70000 and a receipt file
// ("StoreKit/receipt" in the main bundle) is present.
bool LOMIsAppStoreReceiptPresent();
// The boolean "TremorSignedForDistribution" of the main bundle's information dictionary.
bool LOMIsSignedForDistribution();
// 4 store, 3 signed for distribution, 1 any other build.
unsigned LOMApplicationInstallationSource();
// "Loom" → "ReportIdentifiers", else "TremorCollectDeviceIdentifiers"; true when both are absent.
bool LOMShouldCollectDeviceIdentifiers();

// Host.
struct LOMOperatingSystemVersion {
    long major = 0, minor = 0, patch = 0;
    bool operator==(const LOMOperatingSystemVersion&) const = default;
};
// The device profile's system version, split at "." (missing parts 0).
LOMOperatingSystemVersion LOMOSVersion();
LOMOperatingSystemVersion LOMOSVersionFromString(const std::string& text);
// 40000 + 10000 x (major - 4) for majors 4 to 9; 0 otherwise.
unsigned LOMOSVersionCode();
unsigned LOMOSVersionCodeFor(const LOMOperatingSystemVersion& version);
// "%ld.%ld.%ld".
std::string LOMOSDisplayVersion();
std::string LOMOSDisplayVersionFor(const LOMOperatingSystemVersion& version);
// The kernel's build ("kern.osversion" elsewhere): uname's version field; nothing when it fails.
std::optional<std::string> LOMOSBuildVersion();
// The machine name ("hw.machine" elsewhere): uname's machine field; nothing when it fails.
std::optional<std::string> LOMDeviceModel();

// Encoding and identifiers.
// Writes 2 x length lower-case digits and a terminating zero into out (2 x length + 1 bytes, cleared
// first); nothing for a null out; an empty string for null or empty input.
void LOMHexEncode(const uint8_t* bytes, size_t length, char* out);
std::string LOMHexStringFromData(std::span<const uint8_t> data);
// 40 lower-case hexadecimal digits.
std::string LOMSHA1HexStringFromBytes(const uint8_t* bytes, size_t length);
std::string LOMSHA1HexStringFromData(std::span<const uint8_t> data);
// Upper-case, hyphenated, 36 characters.
std::string LOMGenerateUUIDString();
// 16 bytes as 32 lower-case digits without hyphens.
std::string LOMUUIDBytesToHexString(const uint8_t* bytes);
// Calls block(bytes, offset, length, stop) once per contiguous range; our data is always one range.
void LOMEnumerateByteRangesInData(std::span<const uint8_t> data,
                                  const std::function<void(const uint8_t*, size_t, size_t, bool&)>& block);
