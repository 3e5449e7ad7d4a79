// Small helpers the party's objects share: numbered object keys, rectangles centred on a point, points
// kept on the screen and sizes of the layout's "Common" chapter. Main thread (the layout is the shared asset manager).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/core/Ref.h"
#include "engine/director/GXDirector.h"
#include "engine/math/CGGeometry.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"
#include "game/assets/AssetManager.h"

// The sheet of a theme's plates (and of the cake's plate).
[[nodiscard]] inline std::string platesSheet(const std::string& theme) { return theme + "/Plates.plist"; }

// format with one %i for number ("plateSpotObject%i", 2 → "plateSpotObject2").
[[nodiscard]] inline std::string numberedKey(const char* format, size_t number) {
    char key[96];
    std::snprintf(key, sizeof key, format, static_cast<int>(number));
    return key;
}

[[nodiscard]] inline CGRect centredRect(CGPoint centre, CGSize size) {
    return CGRectMake(centre.x - size.width / 2, centre.y - size.height / 2, size.width, size.height);
}

// p moved onto the screen (GL points, edges included): a thing that rests where it is let go stays
// within a finger's reach when the pointer was let go beyond the window's edge.
[[nodiscard]] inline CGPoint pointOnScreen(CGPoint p) {
    const CGSize screen = GXDirector::sharedDirector()->winSize();
    return {std::clamp(p.x, 0.0f, std::max(0.0f, screen.width)), std::clamp(p.y, 0.0f, std::max(0.0f, screen.height))};
}

// The size string under key in "Common"; zero when missing.
[[nodiscard]] inline CGSize commonSize(std::string_view key) {
    return CGSizeFromString(AssetManager::sharedInstance()->valueForKey(key, "Common").stringValue());
}

// Shows shadow in node in place of shown, which leaves the node: at z when given, else at the
// shadow's own z. The shadow already shown changes nothing.
inline void replaceDropShadow(GXNode* node, base::Ref<GXSprite>& shown, base::Ref<GXSprite> shadow,
                              std::optional<int32_t> z = std::nullopt) {
    if (shadow == shown) return;
    if (shown) shown->removeFromParentAndCleanup(true);
    shown = std::move(shadow);
    if (!shown) return;
    if (z) {
        node->addChild(shown.get(), *z);
    } else {
        node->addChild(shown.get());
    }
}
