// Small helpers the party's objects share: numbered object keys, rectangles centred on a point and
// sizes of the layout's "Common" chapter. Main thread (the layout is the shared asset manager).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/math/CGGeometry.h"
#include "game/assets/AssetManager.h"

// format with one %i for number ("plateSpotObject%i", 2 → "plateSpotObject2").
[[nodiscard]] inline std::string numberedKey(const char* format, size_t number) {
    char key[96];
    std::snprintf(key, sizeof key, format, static_cast<int>(number));
    return key;
}

[[nodiscard]] inline CGRect centredRect(CGPoint centre, CGSize size) {
    return CGRectMake(centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height);
}

// The size string under key in "Common"; zero when missing.
[[nodiscard]] inline CGSize commonSize(std::string_view key) {
    return CGSizeFromString(AssetManager::sharedInstance()->valueForKey(key, "Common").stringValue());
}
