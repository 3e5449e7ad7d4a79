/*
 * Reads and writes JSON, builds escaped query strings, and finds images by trying the main bundle
 * before the library's own. The image lookup goes through frameworkBundle(), whose result is kept
 * behind a mutex; the other functions share no state. Failures come back as null or nullopt, with
 * the error itself dropped.
 */
#include "xpromo/VDUtils.h"

#include <filesystem>
#include <mutex>

#include "base/fs/Bundle.h"
#include "base/net/URL.h"
#include "base/value/JSONSerialization.h"
#include "host/Image.h"
#include "host/Picture.h"

namespace {

std::mutex gBundleMutex;
bool gBundleLooked = false;
base::Ref<base::Bundle> gBundle;  // guarded by gBundleMutex

base::Ref<host::Picture> pictureAtPath(const std::filesystem::path& path) {
    if (path.empty()) return nullptr;
    base::Ref<host::Image> image = host::Image::imageWithContentsOfFile(path.string());
    float scale = path.stem().string().ends_with("@2x") ? 2.f : 1.f;
    return host::Picture::pictureWithImage(image, scale);
}

base::Ref<host::Picture> pictureInBundle(const base::Bundle* bundle, std::string_view name) {
    if (!bundle) return nullptr;
    std::filesystem::path file(name);
    std::string extension = file.extension().string();
    if (!extension.empty()) {
        std::string stem = file.stem().string();
        // A dot need not mean an extension: "icon.v2" is tried as "icon" with ".v2" and, when that
        // is not found, falls through to "icon.v2.png".
        if (auto picture = pictureAtPath(bundle->pathForResource(stem, extension))) return picture;
    }
    return pictureAtPath(bundle->pathForResource(name, "png"));
}

}  // namespace

base::Value VDUtils::vd_deserializeMessageJSON(std::string_view text) {
    base::Error error;
    base::Value value = base::JSONSerialization::JSONObjectWithData(text, base::JSONSerialization::ReadingFragmentsAllowed, &error);
    return error ? base::Value() : value;
}

std::optional<std::string> VDUtils::vd_serializeMessageJSON(const base::Value& value) {
    base::Error error;
    std::string text = base::JSONSerialization::dataWithJSONObject(value, 0, &error);
    if (error) return std::nullopt;
    return text;
}

base::Ref<base::Bundle> VDUtils::frameworkBundle() {
    std::lock_guard lock(gBundleMutex);
    if (!gBundleLooked) {
        // Set apart from gBundle, so that a missing bundle, which leaves gBundle null, is not
        // looked up again on the next call.
        gBundleLooked = true;
        gBundle = base::Bundle::bundleWithPath(base::Bundle::mainBundle()->resourcePath() / "VilkoSproutKit.bundle");
    }
    return gBundle;
}

void VDUtils::setFrameworkBundleForTesting(base::Ref<base::Bundle> bundle) {
    std::lock_guard lock(gBundleMutex);
    gBundleLooked = bundle != nullptr;
    gBundle = std::move(bundle);
}

// "%" is in the set, so text already escaped is escaped again: "%20" becomes "%2520".
std::string vd_escapeQueryParameter(std::string_view text) { return base::percentEscape(text, "!*'\"();:@&=+$,/?%#[] "); }

std::string vd_URLByAddingQueryParams(std::string_view address, const VDQueryParams& params) {
    std::string_view fragment;
    // The fragment is cut off first, so a "?" inside it is not taken for the start of a query:
    // "p#a?b" becomes "p?#a?b".
    if (size_t hash = address.find('#'); hash != std::string_view::npos) {
        fragment = address.substr(hash);
        address = address.substr(0, hash);
    }
    std::string_view base = address;
    std::string query;
    if (size_t mark = address.find('?'); mark != std::string_view::npos) {
        base = address.substr(0, mark);
        query = address.substr(mark + 1);
    }
    for (const auto& [key, value] : params) {
        // The test is on the query's text, not on the "?": "p?" has an empty query and gets no
        // leading "&".
        if (!query.empty()) query += '&';
        query += vd_escapeQueryParameter(key) + "=" + vd_escapeQueryParameter(value);
    }
    return std::string(base) + "?" + query + std::string(fragment);
}

base::Ref<host::Picture> bundleImageNamed(std::string_view name) {
    if (auto picture = pictureInBundle(base::Bundle::mainBundle().get(), name)) return picture;
    return pictureInBundle(VDUtils::frameworkBundle().get(), name);
}
