/*
 * Checks getRetinaName over a table of devices, bundle contents and names. Each row fills a fresh
 * folder, pretends a device and compares both the returned name and whether the missing-file line
 * reached the console. The files and the device must be in place before the call, because they
 * decide the answer.
 */
#include "game/support/RetinaNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/Log.h"
#include "engine/director/GXDirector.h"
#include "engine/support/testing/DeviceScope.h"
#include "game/support/testing/ResourceFolder.h"

namespace {

using host::DeviceKind;

TEST(RetinaNames, EachDeviceTakesItsTwinWhenTheBundleHoldsIt) {
    struct Case {
        DeviceKind kind;
        float scale;
        std::vector<std::string> files;
        std::string name;
        std::string expected;
        bool complains;
    };
    const std::vector<std::string> all = {"Tray.png", "Tray-hd.png", "Tray-ipadhd.png"};
    // The "Tray-hdr.png" row guards the suffix match: "-hd" inside "-hdr" is not at the end of the
    // stem, so nothing is dropped and the twin is "Tray-hdr-hd.png".
    const Case cases[] = {
        {DeviceKind::Phone, 1, all, "Tray.png", "Tray.png", false},
        {DeviceKind::Phone, 1, {}, "Tray.png", "Tray.png", false},  // nothing looked for, nothing to say
        {DeviceKind::Phone, 1, all, "Tray-hd.png", "Tray-hd.png", false},  // as given
        {DeviceKind::PhoneRetina, 2, all, "Tray.png", "Tray-hd.png", false},
        {DeviceKind::TallPhone, 2, all, "Tray-ipadhd.png", "Tray-hd.png", false},
        {DeviceKind::NotchedPhone, 2, all, "Tray.png", "Tray-hd.png", false},
        {DeviceKind::PhoneRetina, 2, {"Tray.png"}, "Tray.png", "Tray.png", false},
        {DeviceKind::PhoneRetina, 2, {}, "Tray.png", "Tray.png", true},
        {DeviceKind::Tablet, 1, all, "Tray.png", "Tray-hd.png", false},  // a plain tablet uses the "-hd" pictures
        {DeviceKind::TabletRetina, 2, all, "Tray-hd.png", "Tray-ipadhd.png", false},
        {DeviceKind::TabletRetina, 2, {"Tray.png", "Tray-hd.png"}, "Tray.png", "Tray-hd.png", false},
        {DeviceKind::TabletRetina, 2, {"Tray.png"}, "Tray.png", "Tray.png", false},
        {DeviceKind::Tablet, 1, {"Panda/Pieces/Cake_piece4_2.png", "Panda/Pieces/Cake_piece4_2-hd.png"},
         "Panda/Pieces/Cake_piece4_2.png", "Panda/Pieces/Cake_piece4_2-hd.png", false},
        {DeviceKind::Tablet, 1, {"Tray-hdr.png", "Tray-hdr-hd.png"}, "Tray-hdr.png", "Tray-hdr-hd.png", false},
    };
    GXDirector::sharedDirector();  // made now, it cannot reset a device pretended later
    for (const Case& c : cases) {
        // Made anew for each row, so files of an earlier row cannot satisfy a later one.
        gametesting::ResourceFolder folder;
        for (const std::string& file : c.files) folder.write(file, "x");
        gxtesting::DeviceScope device(c.kind, c.scale);
        base::LogCapture log;
        EXPECT_EQ(getRetinaName(c.name), c.expected) << c.name << " on " << host::DeviceProfile::current().name;
        // Compared both ways: an unwanted line fails the row just as a missing one does.
        EXPECT_EQ(log.contains("ERROR! Couldn't find file: " + c.name), c.complains) << c.name;
    }
}

}  // namespace
