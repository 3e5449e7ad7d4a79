#include "game/resources/TablePreview.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/fs/FileManager.h"
#include "base/value/PropertyListSerialization.h"
#include "game/resources/Generator.h"
#include "game/resources/Layout.h"
#include "game/resources/Manifest.h"

namespace resgen {
namespace {

namespace fs = std::filesystem;
using base::Value;

const fs::path kResources = DARIR_GENERATED_RESOURCES;

Value readPlist(const fs::path& file) {
    const auto bytes = base::FileManager::readFile(file);
    return bytes ? base::PropertyListSerialization::propertyListWithData(*bytes) : Value();
}

GeometryPair pair(const Value& v) { return pairFromString(v.asString()); }

int channel(uint32_t argb, int shift) { return int(argb >> shift & 0xff); }

// The play scene draws the candles over the cake and the plates: so does the table's still, flame by flame.
TEST(TablePreview, EveryCandleFlameShowsOverThePlatesAndTheCake) {
    for (const host::DeviceProfile& device : deviceProfiles()) {
        const Value list = readPlist(kResources / layoutListName(device));
        SheetFrames frames(kResources, device);
        const Pixmap candle = frames.frame("Dragon/Candle.plist", "candle.png");
        const Pixmap flame = frames.frame("Candlelight.plist", "light/light_1.png");
        ASSERT_FALSE(candle.empty() || flame.empty()) << device.name;
        // The flame's solid pixels (and their solid neighbours). The layout's outlines, drawn over everything,
        // cross a narrow flame here and there: a plate over it would hide nearly all.
        std::vector<std::pair<int, int>> solid;
        for (int y = 1; y + 1 < flame.height(); ++y) {
            for (int x = 1; x + 1 < flame.width(); ++x) {
                bool inside = true;
                for (int dy = -1; dy <= 1; ++dy) {
                    for (int dx = -1; dx <= 1; ++dx) inside = inside && channel(flame.argbAt(x + dx, y + dy), 24) == 255;
                }
                if (inside) solid.emplace_back(x, y);
            }
        }
        ASSERT_FALSE(solid.empty()) << device.name << ": the flame has no solid pixel";

        const double s = device.scale, H = device.screenSize.height;
        for (const std::string& theme : themes()) {
            const Pixmap preview = drawTablePreview(frames, theme);
            const GeometryPair cake = pair(list["Common"]["Cake Position"]);
            int candles = 0;
            for (const Value& c : list[theme]["Candle Positions"].asArray()) {
                SCOPED_TRACE(device.name + " " + theme + " candle " + std::to_string(++candles));
                // Placed as the still places it: anchored at (0.45, 0.11) on the candle's top.
                const double footX = cake.x + pair(c).x, top = cake.y + pair(c).y + candle.height() / s;
                size_t shownAsDrawn = 0;
                for (auto [fx, fy] : solid) {
                    const uint32_t shown = preview.argbAt(int(footX - 0.45 * flame.width() / s + fx / s),
                                                          int(H - top - 0.89 * flame.height() / s + fy / s));
                    const uint32_t drawn = flame.argbAt(fx, fy);
                    bool near = true;
                    for (int shift : {16, 8, 0}) near = near && std::abs(channel(shown, shift) - channel(drawn, shift)) <= 48;
                    shownAsDrawn += near;
                }
                EXPECT_GE(shownAsDrawn * 3, solid.size()) << shownAsDrawn << " of " << solid.size() << " flame pixels";
            }
        }
    }
}

}  // namespace
}  // namespace resgen
