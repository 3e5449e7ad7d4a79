/*
 * Pins the fixed facts of the built-in device profiles: a table gives the expected values, and one
 * loop looks up each row by name and again by kind. Points are listed landscape and mode sizes
 * portrait, so the two columns have their axes swapped. The remaining tests cover refused names,
 * the status bar rectangle and the shared current profile.
 */
#include "host/DeviceProfile.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(DeviceProfile, TableOfKinds) {
    struct Row {
        const char* name;
        DeviceKind kind;
        UserInterfaceIdiom idiom;
        float scale;
        Size points;
        Size mode;
    };
    const Row rows[] = {
        {"phone", DeviceKind::Phone, UserInterfaceIdiom::Phone, 1, {480, 320}, {320, 480}},
        {"phone-retina", DeviceKind::PhoneRetina, UserInterfaceIdiom::Phone, 2, {480, 320}, {640, 960}},
        {"tall-phone", DeviceKind::TallPhone, UserInterfaceIdiom::Phone, 2, {568, 320}, {640, 1136}},
        {"tablet", DeviceKind::Tablet, UserInterfaceIdiom::Pad, 1, {1024, 768}, {768, 1024}},
        {"tablet-retina", DeviceKind::TabletRetina, UserInterfaceIdiom::Pad, 2, {1024, 768}, {1536, 2048}},
        {"notched-phone", DeviceKind::NotchedPhone, UserInterfaceIdiom::Phone, 2, {812, 375}, {750, 1624}},
    };
    // A profile added without a row here fails at once, since the loop below visits only the
    // listed names.
    ASSERT_EQ(DeviceProfile::names().size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto p = DeviceProfile::named(row.name);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->kind, row.kind);
        EXPECT_EQ(p->idiom, row.idiom);
        EXPECT_EQ(p->scale, row.scale);
        EXPECT_EQ(p->screenSize, row.points);
        EXPECT_EQ(p->preferredModeSize, row.mode);
        // For tall-phone, 568x320 points at scale 2 give 1136x640 pixels, the landscape turn of
        // its 640x1136 mode.
        EXPECT_EQ(p->pixelSize(), (Size{row.points.width * row.scale, row.points.height * row.scale}));
        EXPECT_EQ(p->orientation, InterfaceOrientation::LandscapeRight);
        EXPECT_EQ(DeviceProfile::forKind(row.kind).name, row.name);
        // Checks both directions: the notched phone must have insets and the other kinds must have
        // none.
        EXPECT_EQ(p->safeAreaInsets != EdgeInsets{}, row.kind == DeviceKind::NotchedPhone);
    }
}

TEST(DeviceProfile, UnknownNameIsRefused) {
    EXPECT_FALSE(DeviceProfile::named("watch"));
    EXPECT_FALSE(DeviceProfile::named(""));
    EXPECT_FALSE(DeviceProfile::named("Phone"));
}

TEST(DeviceProfile, StatusBarFrameIsEmptyWhileHidden) {
    DeviceProfile p = DeviceProfile::forKind(DeviceKind::Tablet);
    EXPECT_EQ(p.statusBarFrame(), Rect{});
    p.statusBarHidden = false;
    EXPECT_EQ(p.statusBarFrame(), (Rect{{0, 0}, {1024, 20}}));
}

TEST(DeviceProfile, CurrentIsProcessWide) {
    // Held by value, so it survives setCurrent() and can be put back for later tests in the
    // process.
    const DeviceProfile before = DeviceProfile::current();
    DeviceProfile::setCurrent(*DeviceProfile::named("tall-phone"));
    EXPECT_EQ(DeviceProfile::current().kind, DeviceKind::TallPhone);
    DeviceProfile::setCurrent(before);
}

}  // namespace
}  // namespace host
