// The gifts' and surprises' drawings, composed as the gift on the table shows them: the box, the
// surprise's frame over it and the lid over both, every picture centred on the gift.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "game/resources/Art.h"
#include "game/resources/Generator.h"
#include "game/resources/Layout.h"
#include "game/resources/Manifest.h"

namespace resgen {
namespace {

int alphaAt(const Pixmap& p, int x, int y) { return int(p.argbAt(x, y) >> 24); }

Pixmap frameNamed(const std::vector<SheetFrame>& frames, const std::string& name) {
    for (const SheetFrame& f : frames) {
        if (f.name == name) return f.picture;
    }
    ADD_FAILURE() << "no frame " << name;
    return {};
}

// The first row (in the gift's pixels, top down; negative above the gift) holding a pixel of the picture.
int topRowInGift(const Pixmap& surprise, int dy) {
    for (int y = 0; y < surprise.height(); ++y) {
        for (int x = 0; x < surprise.width(); ++x) {
            if (alphaAt(surprise, x, y) > 0) return y - dy;
        }
    }
    return surprise.height();
}

TEST(ArtItems, TheClosedGiftHidesItsSurpriseAndTheOpenBoxShowsItRisingOut) {
    for (double scale : {1.0, 2.0, 4.0}) {
        // A surprise's frames are the same under every gift.
        std::vector<std::vector<SheetFrame>> surpriseSheets;
        for (const Surprise& s : surprises()) surpriseSheets.push_back(drawSheet("gift_" + s.name + ".plist", scale));
        for (size_t g = 0; g < giftNames().size(); ++g) {
            const std::string& gift = giftNames()[g];
            const Pixmap lid = frameNamed(drawSheet(themes()[g] + "/Gift.plist", scale), "Gift_" + gift + "_3_top.png");
            ASSERT_FALSE(lid.empty());
            const int lidTop = topRowInGift(lid, 0);
            for (size_t k = 0; k < surprises().size(); ++k) {
                const Surprise& s = surprises()[k];
                SCOPED_TRACE(gift + " " + s.name + " at " + std::to_string(scale));
                const std::vector<SheetFrame>& frames = surpriseSheets[k];
                ASSERT_EQ(frames.size(), size_t(s.animationFrames));
                const Pixmap rest = frameNamed(frames, s.name + "_1.png");
                const int dx = (rest.width() - lid.width()) / 2, dy = (rest.height() - lid.height()) / 2;

                // Under the closed lid no pixel of the toy shows.
                int uncovered = 0;
                for (int y = 0; y < rest.height(); ++y) {
                    for (int x = 0; x < rest.width(); ++x) {
                        if (alphaAt(rest, x, y) > 0 && alphaAt(lid, x - dx, y - dy) < 255) ++uncovered;
                    }
                }
                EXPECT_EQ(uncovered, 0);

                // The lid gone, the toy's top peeks out of the box (the frame is clipped at its rim); a tap
                // makes it hop clear of it.
                EXPECT_LT(topRowInGift(rest, dy), rest.height() - dy);
                int highest = rest.height();
                for (const SheetFrame& f : frames) highest = std::min(highest, topRowInGift(f.picture, dy));
                EXPECT_LT(highest, lidTop - 30 * scale);
            }
        }
    }
}

// The gift stands near the top of the table: however high a surprise hops, it stays in the window.
TEST(ArtItems, ASurpriseHopsWithinTheWindowOnEveryDevice) {
    for (const host::DeviceProfile& device : deviceProfiles()) {
        const LayoutFrame frame = layoutFrame(device);
        float giftX = 0, giftY = 0;
        const std::string gift = layoutList(frame)["Common"]["Gift Position"].stringValue();
        ASSERT_EQ(std::sscanf(gift.c_str(), "{%f, %f}", &giftX, &giftY), 2) << gift;
        for (const Surprise& s : surprises()) {
            SCOPED_TRACE(device.name + " " + s.name);
            // Drawn at a pixel per design point, centred on the gift.
            const std::vector<SheetFrame> frames = drawSheet("gift_" + s.name + ".plist", 1.0);
            ASSERT_FALSE(frames.empty());
            const int dy = frames[0].picture.height() / 2;
            int highest = frames[0].picture.height();
            for (const SheetFrame& f : frames) highest = std::min(highest, topRowInGift(f.picture, dy));
            EXPECT_LE(giftY - frame.k * float(highest), frame.windowHeight);
        }
    }
}

// The tub's back has rounded top corners at the window's edges: its rim line and its water stop at
// the rounded outline, so the table shows beside them, and the rim runs on between the corners.
TEST(ArtItems, TheTubsBackKeepsItsRoundedCorners) {
    for (double scale : {1.0, 2.0, 4.0}) {
        SCOPED_TRACE(scale);
        const Pixmap back = frameNamed(drawSheet("Washing.plist", scale), "Tray_back.png");
        ASSERT_FALSE(back.empty());
        const int right = back.width() - 1;
        for (double y : {6.5, 12.0, 18.0}) {  // the rim line, then the water
            const int row = int(y * scale);
            EXPECT_EQ(alphaAt(back, 0, row), 0) << "left corner at " << y;
            EXPECT_EQ(alphaAt(back, right, row), 0) << "right corner at " << y;
            EXPECT_EQ(alphaAt(back, back.width() / 2, row), 255) << "middle at " << y;
        }
    }
}

}  // namespace
}  // namespace resgen
