/*
 * Holds one tracking report and turns it into log text or an archived dictionary and back. The
 * short description feeds the success and failure messages, while extendedString writes out the
 * full report with secret parameter values masked. encode and decode mirror each other key by key,
 * so a key added to one needs adding to the other. The kind is archived as text, so the two
 * conversions in TRLActivityKindUtil must stay inverse.
 */
#include "attribution/TRLActivityPackage.h"

#include <algorithm>
#include <vector>

#include "base/text/Format.h"

namespace {
// Parameters whose values are secrets or identify the user or device.
bool isSecret(const std::string& key) {
    // Matching is exact and case-sensitive; a new secret parameter must be listed here or
    // extendedString prints it whole.
    return key == "app_token" || key == "push_token" || key == "idfa" || key == "idfv" || key == "fb_id";
}

std::string masked(const std::string& value) {
    // Four characters or fewer are hidden entirely, since the prefix would show them all;
    // "abcdefgh" becomes "abcd****".
    if (value.size() <= 4) return "****";
    return value.substr(0, 4) + "****";
}
}  // namespace

int TRLActivityKindUtil::activityKindFromString(std::string_view text) {
    if (text == "session") return TRLActivityKindSession;
    if (text == "event") return TRLActivityKindEvent;
    if (text == "click") return TRLActivityKindClick;
    if (text == "attribution") return TRLActivityKindAttribution;
    // Any other text, "unknown" included, gives Unknown, so an unknown kind survives encode and
    // decode.
    return TRLActivityKindUnknown;
}

std::string TRLActivityKindUtil::activityKindToString(int kind) {
    switch (kind) {
        case TRLActivityKindSession: return "session";
        case TRLActivityKindEvent: return "event";
        case TRLActivityKindClick: return "click";
        case TRLActivityKindAttribution: return "attribution";
        default: return "unknown";
    }
}

std::string TRLActivityPackage::description() const {
    return TRLActivityKindUtil::activityKindToString(activityKind) + suffix;
}

std::string TRLActivityPackage::extendedString() const {
    std::string text = "Path:      " + path + "\n";
    text += "ClientSdk: " + clientSdk + "\n";
    text += "Parameters:";
    // The map is in byte order; the log lists keys case-insensitively, as a person reads them.
    std::vector<std::pair<std::string, std::string>> sorted(parameters.begin(), parameters.end());
    // Stability leaves keys that differ only in case in the map's byte order, "Key" before "key".
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) { return std::tolower(x) < std::tolower(y); });
    });
    for (const auto& [key, value] : sorted) {
        const std::string shown = isSecret(key) ? masked(value) : value;
        // Keys are padded to 22 columns so the values line up; a longer key is printed whole and
        // pushes its value right.
        text += base::checkedFormat("\n\t\t%-22s %s", key.c_str(), shown.c_str());
    }
    return text;
}

std::string TRLActivityPackage::successMessage() const { return "Tracked " + description(); }

std::string TRLActivityPackage::failureMessage() const { return "Failed to track " + description(); }

base::Value TRLActivityPackage::encode() const {
    base::Value params = base::Value::dictionary();
    for (const auto& [key, value] : parameters) params.set(key, value);
    return base::Value::dictionary({
        {"$class", "TRLActivityPackage"},
        {"path", path},
        {"clientSdk", clientSdk},
        {"parameters", params},
        {"kind", TRLActivityKindUtil::activityKindToString(activityKind)},
        {"suffix", suffix},
    });
}

base::Ref<TRLActivityPackage> TRLActivityPackage::decode(const base::Value& archive) {
    const std::string cls = archive["$class"].stringValue();
    // Either class name is accepted here, though encode writes only the first.
    if (!archive.isDictionary() || (cls != "TRLActivityPackage" && cls != "TIActivityPackage")) return nullptr;
    const auto text = [](const base::Value& value) {
        return TRLUtil::archivedString(value).value_or(value.stringValue());
    };
    auto package = base::make<TRLActivityPackage>();
    package->path = text(archive["path"]);
    package->clientSdk = text(archive["clientSdk"]);
    const base::Value& params = archive["parameters"];
    // If the entry is not a dictionary, the parameters stay empty and the package is still
    // returned.
    if (params.isDictionary()) {
        for (const auto& [key, value] : params.asDictionary()) package->parameters[key] = text(value);
    }
    package->activityKind = TRLActivityKindUtil::activityKindFromString(archive["kind"].stringValue());
    package->suffix = text(archive["suffix"]);
    return package;
}
