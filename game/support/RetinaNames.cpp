/*
 * Picks the file name of a picture for the current device: it strips device suffixes from the
 * name, then looks for the sharper twin that suits the idiom and content scale. Without a twin the
 * name comes back as it was given.
 */
#include "game/support/RetinaNames.h"

#include "base/text/Log.h"
#include "engine/director/GXGlobals.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/GXPath.h"
#include "host/DeviceProfile.h"

namespace {

constexpr std::string_view kPhoneRetinaSuffix = "-hd";
constexpr std::string_view kTabletRetinaSuffix = "-ipadhd";

// name with suffix at the end of its stem (before the extension, if any).
std::string withSuffix(std::string_view name, std::string_view suffix) {
    return gxAppendingPathExtension(gxDeletingPathExtension(name) + std::string(suffix), gxPathExtension(name));
}

// name without the device suffixes at the end of its stem.
std::string withoutDeviceSuffixes(std::string_view name) {
    GXFileUtils* files = GXFileUtils::sharedFileUtils();
    std::string plain(name);
    // Repeats until a pass strips nothing, as suffixes may be stacked: "a-hd-ipadhd.png" loses
    // "-ipadhd" in the first pass and "-hd" in the second.
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (std::string_view suffix : {kPhoneRetinaSuffix, kTabletRetinaSuffix}) {
            if (auto bare = files->removeSuffix(suffix, plain)) {
                plain = std::move(*bare);
                stripped = true;
            }
        }
    }
    return plain;
}

}  // namespace

std::string getRetinaName(std::string_view name) {
    GXFileUtils* files = GXFileUtils::sharedFileUtils();
    const std::string plain = withoutDeviceSuffixes(name);
    const bool tablet = host::DeviceProfile::current().idiom == host::UserInterfaceIdiom::Pad;
    const bool retina = gxContentScaleFactor() == 2.0f;

    bool lookedForTwin = false;
    if (tablet && retina) {
        lookedForTwin = true;
        if (files->fileExistsAtPath(plain, kTabletRetinaSuffix)) return withSuffix(plain, kTabletRetinaSuffix);
    }
    // Also the fallback for a retina tablet without its own twin, and the first choice for a
    // tablet at scale 1. A phone at scale 1 looks for nothing.
    if (retina || tablet) {
        lookedForTwin = true;
        if (files->fileExistsAtPath(plain, kPhoneRetinaSuffix)) return withSuffix(plain, kPhoneRetinaSuffix);
    }
    // Keeps any suffix the caller passed, unlike plain. A missing file is only logged, and only if
    // a twin was looked for.
    std::string result(name);
    if (lookedForTwin && !files->fileExistsAtPath(plain, "")) base::checkedLog("ERROR! Couldn't find file: %s", result.c_str());
    return result;
}
