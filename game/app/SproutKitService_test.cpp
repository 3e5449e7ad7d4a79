#include "game/app/SproutKitService.h"

#include <gtest/gtest.h>

#include "base/value/UserDefaults.h"

TEST(SproutKitService, RegistersTheLibrarysDefaultsSoAFirstRunHasSound) {
    const base::Ref<base::UserDefaults> defaults = base::UserDefaults::standardUserDefaults();
    EXPECT_TRUE(defaults->objectForKey("sound_enabled").isNull());
    SproutKitService::sharedInstance();
    EXPECT_TRUE(defaults->boolForKey("sound_enabled"));
    EXPECT_TRUE(defaults->boolForKey("cross_promotion_enabled"));
    EXPECT_TRUE(defaults->boolForKey("for_parents_enabled"));
    EXPECT_EQ(defaults->objectForKey("number_of_launches"), base::Value(0));
    // A stored choice wins over the default.
    defaults->setBool(false, "sound_enabled");
    EXPECT_FALSE(defaults->boolForKey("sound_enabled"));
}
