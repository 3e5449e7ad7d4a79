#include "game/app/SproutKitService.h"

#include <gtest/gtest.h>

#include "base/core/Ref.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/value/UserDefaults.h"

TEST(SproutKitService, RegistersTheLibrarysDefaultsSoAFirstRunHasSound) {
    // Defaults of their own: the shared service may already have been made by an earlier test.
    base::testing::TemporaryDirectory dir;
    const auto defaults = base::make<base::UserDefaults>(dir / "prefs.plist");
    EXPECT_TRUE(defaults->objectForKey("sound_enabled").isNull());
    SproutKitService::registerLibraryDefaults(*defaults);
    EXPECT_TRUE(defaults->boolForKey("sound_enabled"));
    EXPECT_TRUE(defaults->boolForKey("cross_promotion_enabled"));
    EXPECT_TRUE(defaults->boolForKey("for_parents_enabled"));
    EXPECT_EQ(defaults->objectForKey("number_of_launches"), base::Value(0));
    // A stored choice wins over the default.
    defaults->setBool(false, "sound_enabled");
    EXPECT_FALSE(defaults->boolForKey("sound_enabled"));
}
