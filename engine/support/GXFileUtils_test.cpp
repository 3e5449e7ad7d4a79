/*
 * Checks, against small real files in a temporary folder, how resource names resolve to
 * device-specific paths and back to plain names. Typically a test writes its files, gets a lookup
 * from utilsOn with its resolution order fixed for a pretend device, then compares the answers
 * with paths built by in. Settings are made before the first lookup of a name, or followed by a
 * purge, because a found path is cached and outlives later changes. The closing test runs lookups
 * on several threads against a purging main thread.
 */
#include "engine/support/GXFileUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/value/PropertyListSerialization.h"
#include "engine/support/testing/DeviceScope.h"

namespace {

using host::DeviceKind;
namespace fs = std::filesystem;

// GoogleTest builds a new fixture for each test, so files written by one test are not seen by the
// next, and the same names can be reused freely.
class GXFileUtilsTest : public ::testing::Test {
protected:
    // Creates missing parent folders first, so nested names such as "sub/a.png" work. The
    // assertion returns only from this helper: a failed write marks the test as failed, but its
    // body runs on.
    void write(const std::string& relative, const std::string& contents = "x") {
        const fs::path path = dir / relative;
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(base::FileManager::writeAtomically(path, contents));
    }
    void writeAll(std::initializer_list<const char*> names) {
        for (const char* name : names) write(name);
    }
    // A lookup over the test's folder on the given device.
    base::Ref<GXFileUtils> utilsOn(DeviceKind kind, float scale) {
        // The constructor builds the resolution order from the running device, so the scope must
        // be open before make. It closes on return: the order stays in the object, but a test that
        // rebuilds the order later needs a scope of its own.
        gxtesting::DeviceScope device(kind, scale);
        auto utils = base::make<GXFileUtils>();
        utils->setBundle(base::Bundle::bundleWithPath(dir.path()));
        return utils;
    }
    std::string in(const std::string& relative) const { return (dir / relative).string(); }

    base::testing::TemporaryDirectory dir;
};

// Asking for "b-hd.png" finds the file under its own name, yet it is still reported as retina
// because its stem ends in the device suffix. The tablet gets plain "a.png" although "a-hd.png"
// exists, since falling back to phone files is off by default.
TEST_F(GXFileUtilsTest, DeviceAndNameResolveToTheBestVariant) {
    writeAll({"a.png", "a-hd.png", "b-hd.png", "c.png", "c-ipad.png", "c-ipadhd.png", "c-iphone5hd.png",
              "t.pvr.gxz", "t-hd.pvr.gxz", "x-hdr.png"});
    struct Case {
        DeviceKind kind;
        float scale;
        const char* name;
        const char* found;  // "" for none
        gxResourceResolution resolution;
    };
    const Case cases[] = {
        {DeviceKind::PhoneRetina, 2, "a.png", "a-hd.png", kGXResolutioniPhoneRetinaDisplay},
        {DeviceKind::Phone, 1, "a.png", "a.png", kGXResolutionUnknown},
        {DeviceKind::PhoneRetina, 2, "b-hd.png", "b-hd.png", kGXResolutioniPhoneRetinaDisplay},
        {DeviceKind::PhoneRetina, 2, "t.pvr.gxz", "t-hd.pvr.gxz", kGXResolutioniPhoneRetinaDisplay},
        // "-hdr" is not the "-hd" suffix: the plain file, not claimed as a retina one.
        {DeviceKind::PhoneRetina, 2, "x-hdr.png", "x-hdr.png", kGXResolutionUnknown},
        {DeviceKind::TabletRetina, 2, "c.png", "c-ipadhd.png", kGXResolutioniPadRetinaDisplay},
        {DeviceKind::Tablet, 1, "c.png", "c-ipad.png", kGXResolutioniPad},
        {DeviceKind::TallPhone, 2, "c.png", "c-iphone5hd.png", kGXResolutioniPhone5RetinaDisplay},
        {DeviceKind::TallPhone, 1, "c.png", "c.png", kGXResolutionUnknown},
        {DeviceKind::TallPhone, 2, "a.png", "a-hd.png", kGXResolutioniPhoneRetinaDisplay},
        {DeviceKind::Tablet, 1, "a.png", "a.png", kGXResolutionUnknown},
        {DeviceKind::Phone, 1, "missing.png", "", kGXResolutionUnknown},
    };
    for (const Case& c : cases) {
        // A new lookup per row keeps answers cached for one device out of the next row, where the
        // same name may resolve differently.
        auto utils = utilsOn(c.kind, c.scale);
        // Starts at a value other than unknown, so the rows that expect unknown prove that the
        // result is written even for a plain file or no file.
        gxResourceResolution resolution = kGXResolutioniPad;
        const std::string found = utils->fullPathForFilename(c.name, &resolution);
        // None is an empty string, while in("") would give the folder itself, so the two are kept
        // apart.
        const std::string expected = *c.found ? in(c.found) : "";
        EXPECT_EQ(found, expected) << c.name << " on kind " << static_cast<int>(c.kind) << " x" << c.scale;
        EXPECT_EQ(resolution, c.resolution) << c.name << " on kind " << static_cast<int>(c.kind);
    }
}

TEST_F(GXFileUtilsTest, TabletFallsBackToPhoneRetinaFilesOnlyWhenEnabled) {
    writeAll({"d-hd.png"});
    auto utils = utilsOn(DeviceKind::Tablet, 1);
    EXPECT_EQ(utils->fullPathForFilename("d.png"), "");
    EXPECT_EQ(utils->fullPathFromRelativePath("d.png"), "d.png");

    // The scope inside utilsOn has ended, and the order expected below is a tablet's, so the
    // device is put in place again before the setter runs.
    gxtesting::DeviceScope device(DeviceKind::Tablet, 1);
    utils->setEnableFallbackSuffixes(true);
    EXPECT_EQ(utils->searchResolutionsOrder(), (std::vector<std::string>{"ipad", "iphone5hd", "iphonehd", "default"}));
    gxResourceResolution resolution{};
    // The "ipad" and "iphone5hd" variants are missing, so the third key, "iphonehd", supplies
    // "d-hd.png". The earlier miss for this name does not get in the way, as misses are not
    // cached.
    EXPECT_EQ(utils->fullPathForFilename("d.png", &resolution), in("d-hd.png"));
    EXPECT_EQ(resolution, kGXResolutioniPhoneRetinaDisplay);
}

TEST_F(GXFileUtilsTest, AnswersStayCachedUnderTheCallersNameUntilPurged) {
    writeAll({"a.png", "a-hd.png"});
    auto utils = utilsOn(DeviceKind::PhoneRetina, 2);
    ASSERT_EQ(utils->fullPathForFilename("a.png"), in("a-hd.png"));
    fs::remove(dir / "a-hd.png");
    // The file is gone, but a cached answer is returned without looking at the disk again.
    EXPECT_EQ(utils->fullPathForFilename("a.png"), in("a-hd.png"));
    // Settings changed later do not touch cached answers either.
    utils->setiPhoneRetinaDisplaySuffix("@2x");
    EXPECT_EQ(utils->fullPathForFilename("a.png"), in("a-hd.png"));
    utils->purgeCachedEntries();
    EXPECT_EQ(utils->fullPathForFilename("a.png"), in("a.png"));
    // Nothing found is never cached.
    EXPECT_EQ(utils->fullPathForFilename("late.png"), "");
    write("late.png");
    EXPECT_EQ(utils->fullPathForFilename("late.png"), in("late.png"));
}

TEST_F(GXFileUtilsTest, FollowsTheMainBundleUnlessGivenOne) {
    writeAll({"main.png"});
    // Made before the main bundle path is set, which shows that the bundle is fetched at lookup
    // time and not kept from construction.
    auto utils = base::make<GXFileUtils>();
    base::Bundle::setMainBundlePath(dir.path());
    EXPECT_EQ(utils->fullPathForFilename("main.png"), in("main.png"));
    base::Bundle::setMainBundlePath({});
    // Without the purge, the cached path would hide the change of bundle.
    utils->purgeCachedEntries();
    EXPECT_EQ(utils->fullPathForFilename("main.png"), "");
}

TEST_F(GXFileUtilsTest, AbsoluteNamesAreTakenAsTheyAre) {
    auto utils = utilsOn(DeviceKind::PhoneRetina, 2);
    gxResourceResolution resolution = kGXResolutioniPad;
    // An absolute name comes back without a check that the file exists, so a result that isn't
    // empty is no proof of a file here.
    EXPECT_EQ(utils->fullPathForFilename("/no/such/file.png", &resolution), "/no/such/file.png");
    EXPECT_EQ(resolution, kGXResolutionUnknown);
    EXPECT_EQ(utils->fullPathForFilenameIgnoringResolutions("/no/such"), "/no/such");
}

TEST_F(GXFileUtilsTest, SearchPathsAreTheOuterLoop) {
    writeAll({"a-hd.png", "sub/a.png", "other/o-hd.png"});
    auto utils = utilsOn(DeviceKind::PhoneRetina, 2);
    utils->setSearchPath({"sub", "", dir.path().string() + "/other"});
    // All device keys are tried in "sub" before the next search path. "sub/a-hd.png" is missing
    // but "sub/a.png" exists, so that plain file wins over the retina "a-hd.png" in the root.
    EXPECT_EQ(utils->fullPathForFilename("a.png"), in("sub/a.png"));
    EXPECT_EQ(utils->fullPathForFilename("o.png"), in("other/o-hd.png"));
}

TEST_F(GXFileUtilsTest, DirectoryModeLooksInPerDeviceFolders) {
    writeAll({"a.png", "resources-iphonehd/a.png", "sprites/resources-ipad/s.png", "sprites/s.png"});
    auto retina = utilsOn(DeviceKind::PhoneRetina, 2);
    // Set before the first lookup, since answers cached in suffix mode could otherwise be
    // returned.
    retina->setSearchMode(kGXFileUtilsSearchDirectoryMode);
    gxResourceResolution resolution{};
    EXPECT_EQ(retina->fullPathForFilename("a.png", &resolution), in("resources-iphonehd/a.png"));
    EXPECT_EQ(resolution, kGXResolutioniPhoneRetinaDisplay);
    // The device folder is sought beside the file, inside "sprites". Only a "resources-ipad"
    // folder is there, so the phone gets the plain file and the resolution left from the previous
    // call is overwritten with unknown.
    EXPECT_EQ(retina->fullPathForFilename("sprites/s.png", &resolution), in("sprites/s.png"));
    EXPECT_EQ(resolution, kGXResolutionUnknown);
    // Directory mode keeps names as they are: no suffix is stripped from a key.
    EXPECT_EQ(retina->standarizePath("a-hd.png"), "a-hd.png");

    auto tablet = utilsOn(DeviceKind::Tablet, 1);
    tablet->setSearchMode(kGXFileUtilsSearchDirectoryMode);
    EXPECT_EQ(tablet->fullPathForFilename("sprites/s.png", &resolution), in("sprites/resources-ipad/s.png"));
    EXPECT_EQ(resolution, kGXResolutioniPad);

    // An absolute search path is looked in on disk, device folder first, whatever the bundle is.
    writeAll({"outside/resources-ipad/o.png", "outside/o.png", "outside/p.png"});
    tablet->setSearchPath({dir.path().string() + "/outside"});
    // Moves the bundle away from "outside", so the hits below can only come from the absolute
    // search path.
    tablet->setBundle(base::Bundle::bundleWithPath(dir.path() / "sprites"));
    EXPECT_EQ(tablet->fullPathForFilename("o.png", &resolution), in("outside/resources-ipad/o.png"));
    EXPECT_EQ(resolution, kGXResolutioniPad);
    EXPECT_EQ(tablet->fullPathForFilename("p.png", &resolution), in("outside/p.png"));
    EXPECT_EQ(resolution, kGXResolutionUnknown);
    EXPECT_EQ(tablet->fullPathForFilenameIgnoringResolutions("o.png"), in("outside/o.png"));
    EXPECT_EQ(tablet->fullPathForFilename("q.png"), "");
}

// No files are written here: the device suffix is removed by working on the name alone, whether or
// not the file exists.
TEST_F(GXFileUtilsTest, StandardisedPathsDropTheDeviceSuffix) {
    auto retina = utilsOn(DeviceKind::PhoneRetina, 2);
    EXPECT_EQ(retina->standarizePath("x/y/../a-hd.png"), "x/a.png");
    EXPECT_EQ(retina->standarizePath("/r/t-hd.pvr.gxz"), "/r/t.pvr.gxz");
    // Only a suffix that ends the stem is one: these keep distinct keys.
    EXPECT_EQ(retina->standarizePath("x-hdr.png"), "x-hdr.png");
    EXPECT_EQ(retina->standarizePath("xr.png"), "xr.png");
    // One suffix is removed per call, so standardising a result again may shorten it further.
    EXPECT_EQ(retina->standarizePath("a-hd-hd.png"), "a-hd.png");
    // No value means the stem lacks the suffix. An empty suffix, in contrast, succeeds and returns
    // the path unchanged.
    EXPECT_FALSE(retina->removeSuffix("-hd", "a.png").has_value());
    EXPECT_EQ(retina->removeSuffix("", "a-hd.png"), "a-hd.png");

    // On a plain phone the first key has no suffix, so nothing is removed.
    auto phone = utilsOn(DeviceKind::Phone, 1);
    EXPECT_EQ(phone->standarizePath("a-hd.png"), "a-hd.png");
    auto tablet = utilsOn(DeviceKind::TabletRetina, 2);
    // The stem does not end in the "ipadhd" suffix, so the search moves on to a later key, "ipad",
    // which matches.
    EXPECT_EQ(tablet->standarizePath("c-ipad.png"), "c.png");
}

TEST_F(GXFileUtilsTest, FileExistsWithSuffix) {
    writeAll({"a.png", "a-hd.png", "c-ipad.png"});
    // A plain phone on purpose: these checks use the suffix they are named after, not that of the
    // running device.
    auto utils = utilsOn(DeviceKind::Phone, 1);
    EXPECT_TRUE(utils->iPhoneRetinaDisplayFileExistsAtPath("a.png"));
    EXPECT_TRUE(utils->iPadFileExistsAtPath("c.png"));
    EXPECT_FALSE(utils->iPadRetinaDisplayFileExistsAtPath("c.png"));
    EXPECT_TRUE(utils->iPhoneRetinaDisplayFileExistsAtPath(in("a.png")));
}

TEST_F(GXFileUtilsTest, LookupDictionaryRenamesOnlyForVersionOne) {
    writeAll({"a.png", "a-hd.png"});
    auto writeLookup = [&](const char* file, int version) {
        base::Value::Dictionary metadata{{"version", base::Value(version)}};
        // The number under "bad.png" is there to be dropped: only entries whose value is a string
        // reach the lookup.
        base::Value::Dictionary filenames{{"old.png", base::Value("a.png")}, {"bad.png", base::Value(3)}};
        const base::Value plist(base::Value::Dictionary{{"metadata", base::Value(metadata)},
                                                        {"filenames", base::Value(filenames)}});
        const base::Data bytes = base::PropertyListSerialization::dataWithPropertyList(plist, base::PropertyListFormat::XML);
        write(file, std::string(bytes.begin(), bytes.end()));
    };
    writeLookup("lookup1.plist", 1);
    writeLookup("lookup2.plist", 2);
    write("broken.plist", "not a property list");

    auto utils = utilsOn(DeviceKind::PhoneRetina, 2);
    for (const char* ignored : {"lookup2.plist", "broken.plist", "absent.plist"}) {
        utils->loadFilenameLookupDictionaryFromFile(ignored);
        EXPECT_TRUE(utils->filenameLookup().empty()) << ignored;
    }
    utils->loadFilenameLookupDictionaryFromFile("lookup1.plist");
    EXPECT_EQ(utils->filenameLookup(), (GXFileUtils::StringMap{{"old.png", "a.png"}}));
    // Renaming comes before the device search: "old.png" becomes "a.png", which then resolves to
    // "a-hd.png".
    EXPECT_EQ(utils->fullPathForFilename("old.png"), in("a-hd.png"));
    EXPECT_EQ(utils->fullPathForFilenameIgnoringResolutions("old.png"), in("a.png"));
    // A file that is ignored leaves the table loaded before it in place.
    utils->loadFilenameLookupDictionaryFromFile("lookup2.plist");
    EXPECT_EQ(utils->filenameLookup().size(), 1u);
}

TEST_F(GXFileUtilsTest, LookupsFromSeveralThreadsWhilePurging) {
    writeAll({"a.png", "a-hd.png", "b.png"});
    auto utils = utilsOn(DeviceKind::PhoneRetina, 2);
    std::vector<std::thread> loaders;
    // One counter per thread, so the increments need no lock. They are read only after the joins.
    std::vector<int> wrong(4, 0);
    std::atomic<int> finished{0};
    for (int t = 0; t < 4; ++t) {
        loaders.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Odd rounds expect the retina file; even rounds expect plain "b.png", which has
                // no variant. Both answers are the same from cache or disk, so a purge at any
                // moment must not change them.
                if (utils->fullPathForFilename(i % 2 ? "a.png" : "b.png") != in(i % 2 ? "a-hd.png" : "b.png")) ++wrong[t];
                if (utils->standarizePath("x/a-hd.png") != "x/a.png") ++wrong[t];
            }
            ++finished;
        });
    }
    while (finished < 4) utils->purgeCachedEntries();
    for (std::thread& loader : loaders) loader.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
