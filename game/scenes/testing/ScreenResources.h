// Test fixture: small stand-ins for the screens' pictures, sheets and layout list in a resource folder
// of the test's own. Main thread; tests only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/value/Value.h"
#include "game/support/testing/ResourceFolder.h"

namespace gametesting {

struct SheetFrame {
    std::string name;
    int width, height;
};

// A sheet (format 2) named sheet whose frames lie side by side in one white picture beside it.
inline void writeSheet(ResourceFolder& folder, const std::string& sheet, const std::vector<SheetFrame>& frames) {
    const std::string texture = sheet.substr(0, sheet.rfind('.')) + ".png";
    base::Value::Dictionary entries;
    int x = 0, height = 1;
    for (const SheetFrame& f : frames) {
        const std::string size = "{" + std::to_string(f.width) + ", " + std::to_string(f.height) + "}";
        entries[f.name] = base::Value::dictionary({
            {"frame", "{{" + std::to_string(x) + ", 0}, " + size + "}"},
            {"offset", "{0, 0}"},
            {"rotated", false},
            {"sourceColorRect", "{{0, 0}, " + size + "}"},
            {"sourceSize", size},
        });
        x += f.width;
        height = std::max(height, f.height);
    }
    folder.writePlist(sheet, base::Value::dictionary({
                                 {"frames", base::Value(std::move(entries))},
                                 {"metadata", base::Value::dictionary({{"format", 2}, {"textureFileName", texture}})},
                             }));
    folder.writePNG(texture, std::max(x, 1), height);
}

// The layout list "Settings.plist" with the given points of chapter "Common".
inline void writeLayout(ResourceFolder& folder, const std::vector<std::pair<std::string, std::string>>& common) {
    base::Value::Dictionary chapter;
    for (const auto& [key, point] : common) chapter[key] = base::Value(point);
    folder.writePlist("Settings.plist", base::Value::dictionary({{"Common", base::Value(std::move(chapter))}}));
}

}  // namespace gametesting
