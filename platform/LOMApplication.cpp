/*
 * Answers questions about the running application and its device, and holds the hex, SHA-1 and
 * UUID helpers that go with them. Bundle facts come from the main bundle's Info.plist, the system
 * version from the device profile, and kernel and machine names from uname. The functions keep no
 * state and look their values up on every call. Several build on one another: the installation
 * source rests on the receipt check, which in turn rests on the OS version code.
 */
#include "platform/LOMApplication.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "base/fs/Bundle.h"
#include "base/fs/FileManager.h"
#include "base/text/Digest.h"
#include "base/text/Uuid.h"
#include "host/DeviceProfile.h"

namespace {

std::optional<std::string> infoString(std::string_view key) {
    const base::Value& v = base::Bundle::mainBundle()->objectForInfoDictionaryKey(key);
    // A value of another type is treated like a missing one; a number is not turned into text.
    if (!v.isString()) return std::nullopt;
    return v.asString();
}

}  // namespace

std::string LOMApplicationBundleIdentifier() {
    std::string identifier = base::Bundle::mainBundle()->bundleIdentifier();
    // Without slashes the identifier can serve as a single path component: "a/b" becomes "a_b".
    std::replace(identifier.begin(), identifier.end(), '/', '_');
    return identifier;
}

std::string LOMApplicationBundleFolderName() {
    std::string name = LOMApplicationBundleIdentifier();
    // As a folder name, an empty string or "." would mean the parent folder itself and ".." the
    // one above it, so all three become "_".
    if (name.empty() || name == "." || name == "..") name = "_";
    return name;
}

std::optional<std::string> LOMApplicationBuildVersion() { return infoString("CFBundleVersion"); }
std::optional<std::string> LOMApplicationDisplayVersion() { return infoString("CFBundleShortVersionString"); }

std::optional<std::string> LOMApplicationDisplayName() {
    // The build version is the last resort, so the result is empty only when all three keys lack a
    // string.
    if (auto name = infoString("CFBundleDisplayName")) return name;
    if (auto name = infoString("CFBundleName")) return name;
    return LOMApplicationBuildVersion();
}

bool LOMIsAppStoreReceiptPresent() {
    if (LOMOSVersionCode() < 70000) return false;
    return base::FileManager::fileExists(base::Bundle::mainBundle()->bundlePath() / "StoreKit" / "receipt");
}

bool LOMIsSignedForDistribution() {
    return base::Bundle::mainBundle()->objectForInfoDictionaryKey("TremorSignedForDistribution").boolValue();
}

unsigned LOMApplicationInstallationSource() {
    // The receipt is checked first, so an application that has both a receipt and the signing flag
    // reports 4, not 3.
    if (LOMIsAppStoreReceiptPresent()) return 4;
    if (LOMIsSignedForDistribution()) return 3;
    return 1;
}

bool LOMShouldCollectDeviceIdentifiers() {
    auto bundle = base::Bundle::mainBundle();
    const base::Value& report = bundle->objectForInfoDictionaryKey("Loom")["ReportIdentifiers"];
    // Only an absent value falls through to the next key. An explicit false under "Loom" therefore
    // wins over a true in the other key, and with neither set the answer is true.
    if (!report.isNull()) return report.boolValue();
    const base::Value& collect = bundle->objectForInfoDictionaryKey("TremorCollectDeviceIdentifiers");
    if (!collect.isNull()) return collect.boolValue();
    return true;
}

LOMOperatingSystemVersion LOMOSVersionFromString(const std::string& text) {
    long parts[3] = {0, 0, 0};
    std::istringstream in(text);
    std::string part;
    // Parts that are missing stay 0 and a fourth is ignored: "8.1" gives 8, 1, 0. strtol stops at
    // the first character that is not a digit, so "3b2" counts as 3 and plain text as 0.
    for (int i = 0; i < 3 && std::getline(in, part, '.'); ++i) parts[i] = std::strtol(part.c_str(), nullptr, 10);
    return {parts[0], parts[1], parts[2]};
}

LOMOperatingSystemVersion LOMOSVersion() { return LOMOSVersionFromString(host::DeviceProfile::current().systemVersion); }

unsigned LOMOSVersionCodeFor(const LOMOperatingSystemVersion& version) {
    // Majors outside 4 to 9 have no code and give 0.
    if (version.major < 4 || version.major > 9) return 0;
    // Minor and patch are dropped: 8.1.2 gives 40000 + 10000 * 4 = 80000.
    return static_cast<unsigned>(40000 + 10000 * (version.major - 4));
}

unsigned LOMOSVersionCode() { return LOMOSVersionCodeFor(LOMOSVersion()); }

std::string LOMOSDisplayVersionFor(const LOMOperatingSystemVersion& v) {
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::string LOMOSDisplayVersion() { return LOMOSDisplayVersionFor(LOMOSVersion()); }

std::optional<std::string> LOMOSBuildVersion() {
    utsname names{};
    if (uname(&names) != 0) return std::nullopt;
    return std::string(names.version);
}

std::optional<std::string> LOMDeviceModel() {
    utsname names{};
    if (uname(&names) != 0) return std::nullopt;
    return std::string(names.machine);
}

// The caller provides 2 * length + 1 bytes, the last for the terminating zero. With null or empty
// input that zero is still written, so out needs at least one byte even then.
void LOMHexEncode(const uint8_t* bytes, size_t length, char* out) {
    if (!out) return;
    static const char digits[] = "0123456789abcdef";
    if (!bytes || length == 0) {
        out[0] = 0;
        return;
    }
    std::memset(out, 0, 2 * length + 1);
    for (size_t i = 0; i < length; ++i) {
        // The high half of the byte comes first: 0x3F becomes "3f".
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
}

std::string LOMHexStringFromData(std::span<const uint8_t> data) {
    // The extra character takes the terminator that LOMHexEncode writes; the resize afterwards
    // cuts it off, so the string holds digits only.
    std::string out(2 * data.size() + 1, '\0');
    LOMHexEncode(data.data(), data.size(), out.data());
    out.resize(2 * data.size());
    return out;
}

std::string LOMSHA1HexStringFromBytes(const uint8_t* bytes, size_t length) {
    // A null pointer is paired with length 0 whatever the caller passed, which gives the hash of
    // empty input.
    return base::sha1Hex(std::span<const uint8_t>(bytes, bytes ? length : 0));
}

std::string LOMSHA1HexStringFromData(std::span<const uint8_t> data) { return base::sha1Hex(data); }

std::string LOMGenerateUUIDString() { return base::uuidString(); }

std::string LOMUUIDBytesToHexString(const uint8_t* bytes) {
    // The pointer carries no length, so the caller must supply 16 readable bytes. The result is 32
    // digits without dashes.
    return LOMHexStringFromData(std::span<const uint8_t>(bytes, 16));
}

void LOMEnumerateByteRangesInData(std::span<const uint8_t> data,
                                  const std::function<void(const uint8_t*, size_t, size_t, bool&)>& block) {
    bool stop = false;
    // The data is contiguous, so it is handed over as one range at offset 0. The block runs
    // exactly once, even for empty data, and setting stop has no effect because no range follows.
    block(data.data(), 0, data.size(), stop);
}
