// The asset manager over the generated resources (the main bundle), on every device profile.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/support/GXFileUtils.h"
#include "game/assets/AssetManager.h"
#include "host/DeviceProfile.h"

namespace {

// The edges count as outside. A missing point reads as (0, 0) and so fails here too, which lets
// one check cover both absent and misplaced entries.
bool inside(CGPoint p, CGSize window) { return p.x > 0 && p.y > 0 && p.x < window.width && p.y < window.height; }

TEST(GeneratedLayoutLists, EveryDeviceReadsItsOwnListWithThreeThemesInOrder) {
    GXDirector::sharedDirector();  // made now, it cannot reset a device pretended later
    // Keyed by profile name. A profile added to names() without an entry here stops the test at
    // the ASSERT below, before at() could throw.
    const std::map<std::string, std::string> suffixes = {
        {"phone", ""},       {"phone-retina", ""},       {"tall-phone", "-iPhone5"},
        {"tablet", "-iPad"}, {"tablet-retina", "-iPad"}, {"notched-phone", "-iPhoneX"},
    };
    for (const std::string& name : host::DeviceProfile::names()) {
        SCOPED_TRACE(name);
        const host::DeviceProfile profile = *host::DeviceProfile::named(name);
        host::DeviceProfile::setCurrent(profile);
        // layoutSuffix() reads the scale as well as the profile: without this the tall phone would
        // not be seen as retina and would get no suffix.
        gxSetContentScaleFactor(profile.scale);
        ASSERT_TRUE(suffixes.count(name));
        EXPECT_EQ(AssetManager::layoutSuffix(), suffixes.at(name));

        auto assets = AssetManager::create();
        const CGSize window{profile.screenSize.width, profile.screenSize.height};
        // The generated lists write their themes in this order, and themeNames() hands it on
        // unsorted.
        EXPECT_EQ(assets->themeNames(), (std::vector<std::string>{"Dragon", "Panda", "Rainbow"}));
        EXPECT_TRUE(inside(assets->cakePosition(), window));
        EXPECT_TRUE(inside(assets->giftPosition(), window));
        ASSERT_EQ(assets->platePositions().size(), 3u);
        for (const base::Value& plate : assets->platePositions().asArray())
            EXPECT_TRUE(inside(CGPointFromString(plate.asString()), window)) << plate.asString();
        // Compares only the counts, so that each glass with a starting place also has a final one.
        EXPECT_EQ(assets->glassPositionsInitial().size(), assets->glassPositionsFinal().size());
        EXPECT_EQ(assets->jugPositionsInitial().size(), 2u);
        EXPECT_FALSE(assets->gifts().empty());
        for (const std::string& theme : assets->themeNames()) {
            assets->setCurrentTheme(theme);
            EXPECT_FALSE(assets->plates().empty()) << theme;
            EXPECT_GE(assets->candlePositions().size(), 5u) << theme;
            const base::Value pieces = assets->cakePieces();
            ASSERT_EQ(pieces.size(), 9u);
            for (const base::Value& piece : pieces.asArray()) {
                // cakePieces() leaves out a position or level the list lacks, so these two checks
                // find a theme with fewer than nine entries.
                EXPECT_TRUE(piece["position"].isString()) << theme;
                EXPECT_TRUE(piece["z"].isInteger()) << theme;
            }
        }
    }
    // The profile and the scale are global, so the default phone is put back for tests that run
    // later in the same process.
    host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(host::DeviceKind::Phone));
    gxSetContentScaleFactor(1);
}

}  // namespace
