// The generated resource set, read as the game reads it: through the engine's file lookup and
// sprite-frame cache, on every device profile.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/fs/Bundle.h"
#include "base/fs/FileManager.h"
#include "base/value/PropertyListSerialization.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/testing/DeviceScope.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "game/resources/Design.h"
#include "game/resources/Generator.h"
#include "game/resources/Manifest.h"
#include "host/Image.h"

namespace resgen {
namespace {

namespace fs = std::filesystem;
using base::Value;

// The build passes the folder in as a macro. The tests only read it, so the set must be written
// before they run.
const fs::path kResources = DARIR_GENERATED_RESOURCES;

// One shared object for the whole process: what a test sets here lasts until it is put back.
GXFileUtils* files() { return GXFileUtils::sharedFileUtils(); }

// Pretends to be the device, with the engine's file lookup over the generated set.
class OnDevice {
public:
    // The device comes first, because the lookup order is built for the device of the moment. The
    // caches are emptied last, so no path or frame found for an earlier device is used again. Only
    // one OnDevice may be alive at a time, since all of them change the same shared objects.
    explicit OnDevice(const host::DeviceProfile& device) : _device(device) {
        _scope.emplace(device.kind, device.scale);
        files()->setBundle(base::Bundle::bundleWithPath(kResources));
        files()->buildSearchResolutionsOrder();
        files()->purgeCachedEntries();
        GXSpriteFrameCache::purgeSharedSpriteFrameCache();
    }
    // Undoes the constructor's changes, so that later tests in the same process find neither this
    // bundle nor its cached frames.
    ~OnDevice() {
        GXSpriteFrameCache::purgeSharedSpriteFrameCache();
        files()->setBundle(nullptr);
        // The phone again before the lookup order is rebuilt, or later tests keep this device's.
        _scope.reset();
        files()->buildSearchResolutionsOrder();
        files()->purgeCachedEntries();
    }

    // The game's device-aware name: "-ipadhd" on retina tablets, else "-hd" on retina phones and
    // plain tablets, when such a file exists; the name itself otherwise.
    [[nodiscard]] std::string retinaName(const std::string& name) const {
        // The name must have an extension: without a dot the second substr throws
        // std::out_of_range.
        const std::string base = name.substr(0, name.rfind('.')), ext = name.substr(name.rfind('.'));
        const bool tablet = isTablet(_device);
        // A retina tablet without an "-ipadhd" file falls through to the "-hd" one. Unlike
        // deviceName, this looks at the files, so comparing the two also shows that the expected
        // twin was written.
        if (tablet && _device.scale == 2 && files()->fileExistsAtPath(name, "-ipadhd")) return base + "-ipadhd" + ext;
        if ((tablet || _device.scale == 2) && files()->fileExistsAtPath(name, "-hd")) return base + "-hd" + ext;
        return name;
    }
    [[nodiscard]] std::string path(const std::string& name) const { return files()->fullPathForFilename(name); }
    [[nodiscard]] std::string devicePath(const std::string& name) const { return path(retinaName(name)); }
    // A picture's file as the texture cache finds it: the name stripped of the device's suffix first.
    [[nodiscard]] std::string texturePath(const std::string& name) const { return path(files()->standarizePath(name)); }
    [[nodiscard]] std::string devicePicturePath(const std::string& name) const { return texturePath(retinaName(name)); }

    // A frame's size in points as the engine makes it.
    [[nodiscard]] host::Size frameSize(const std::string& sheet, const std::string& frame) const {
        GXSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile(retinaName(sheet));
        const GXSpriteFrame* f = GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName(frame);
        // A missing frame gives an empty size, which some geometry checks would pass unnoticed.
        // That is why the glass, the popper and the parents button are asserted to be larger than
        // 0 first.
        if (!f) return {};
        return {f->rect().size.width, f->rect().size.height};
    }

private:
    host::DeviceProfile _device;
    // Optional so that the destructor can end the scope midway, before it rebuilds the lookup
    // order.
    std::optional<gxtesting::DeviceScope> _scope;
};

// Width and height of a PNG from its header.
host::Size pngSize(const std::string& path) {
    // A PNG starts with an 8-byte signature, then the length and type of the IHDR chunk, so the
    // width is at byte 16 and the height at byte 20, both big-endian. The zeroed buffer makes a
    // missing file read as 0 by 0.
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    auto be32 = [&](int at) { return float(header[at] << 24 | header[at + 1] << 16 | header[at + 2] << 8 | header[at + 3]); };
    return {be32(16), be32(20)};
}

Value readPlist(const std::string& path) {
    const auto bytes = base::FileManager::readFile(path);
    return bytes ? base::PropertyListSerialization::propertyListWithData(*bytes) : Value();
}

std::string readText(const std::string& path) { return base::FileManager::readTextFile(path).value_or(""); }

// Parses the text on its own, not through pairFromString, so an error there cannot hide one in the
// written strings.
host::Point point(const Value& v) {
    host::Point p;
    std::sscanf(v.asString().c_str(), "{%f, %f}", &p.x, &p.y);
    return p;
}
host::Size size(const Value& v) {
    host::Size s;
    std::sscanf(v.asString().c_str(), "{%f, %f}", &s.width, &s.height);
    return s;
}
host::Rect rect(const Value& v) {
    host::Rect r;
    std::sscanf(v.asString().c_str(), "{{%f, %f}, {%f, %f}}", &r.origin.x, &r.origin.y, &r.size.width, &r.size.height);
    return r;
}
host::Rect centred(host::Point c, host::Size s) { return {{c.x - s.width / 2, c.y - s.height / 2}, s}; }
// Shared edges count as inside, so a box may touch the window's border.
bool inside(const host::Rect& inner, const host::Rect& outer) {
    return inner.origin.x >= outer.origin.x && inner.origin.y >= outer.origin.y &&
           inner.origin.x + inner.size.width <= outer.origin.x + outer.size.width &&
           inner.origin.y + inner.size.height <= outer.origin.y + outer.size.height;
}
// Strict comparisons: rectangles that only touch do not intersect.
bool intersects(const host::Rect& a, const host::Rect& b) {
    return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
           a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

TEST(ResourceSet, EveryNameTheGameLoadsResolvesOnEveryDevice) {
    for (const host::DeviceProfile& device : deviceProfiles()) {
        SCOPED_TRACE(device.name);
        OnDevice on(device);
        // Layout lists are asked for by their exact name; their device part is already in it.
        EXPECT_NE(on.path(layoutListName(device)), "");
        EXPECT_NE(on.path(kCustomizationsName), "");
        for (const std::string& name : sheetNames(device)) {
            EXPECT_NE(on.devicePath(name), "") << name;
            // Ties the manifest's rule to the files on disk: a missing "-hd" file would make
            // retinaName return the plain name, and the two would differ.
            EXPECT_EQ(on.retinaName(name), deviceName(name, device)) << name;
        }
        for (const std::string& name : pictureNames(device)) {
            EXPECT_NE(on.devicePicturePath(name), "") << name;
            EXPECT_EQ(on.retinaName(name), deviceName(name, device)) << name;
        }
        for (const std::string& name : preloadedTextures()) EXPECT_NE(on.devicePicturePath(name), "") << name;
        for (const std::string& name : exactPictureNames(device)) EXPECT_NE(on.texturePath(name), "") << name;
#ifdef DARIR_RESGEN_MEDIA
        // Checked only in builds that define DARIR_RESGEN_MEDIA. Sounds have no twins per device,
        // so they are looked up without the resolution suffixes.
        for (const std::string& name : soundNames()) EXPECT_NE(files()->fullPathForFilenameIgnoringResolutions(name), "") << name;
        EXPECT_NE(files()->fullPathForFilenameIgnoringResolutions(kSongName), "");
        EXPECT_NE(on.path(introMovieName(device)), "");
#endif
    }
}

TEST(ResourceSet, SheetsLoadThroughTheFrameCacheWithFramesInsideTheirTextures) {
    for (const host::DeviceProfile& device : deviceProfiles()) {
        SCOPED_TRACE(device.name);
        OnDevice on(device);
        GXSpriteFrameCache* cache = GXSpriteFrameCache::sharedSpriteFrameCache();
        for (const std::string& sheet : sheetNames(device)) {
            cache->addSpriteFramesWithFile(on.retinaName(sheet));
            for (const std::string& name : frameNames(sheet)) {
                const GXSpriteFrame* frame = cache->spriteFrameByName(name);
                // Asserted, not expected, because the frame is dereferenced below; a failure ends
                // the whole test, with the remaining devices unchecked.
                ASSERT_NE(frame, nullptr) << sheet << " " << name;
                const std::string texture = on.texturePath(frame->textureFilename());
                ASSERT_NE(texture, "") << frame->textureFilename();
                const host::Size pixels = pngSize(texture);
                // In pixels, to match the size read from the PNG header; rect() would be in
                // points.
                const CGRect r = frame->rectInPixels();
                EXPECT_TRUE(r.origin.x >= 0 && r.origin.y >= 0 && r.size.width > 0 && r.size.height > 0 &&
                            r.origin.x + r.size.width <= pixels.width && r.origin.y + r.size.height <= pixels.height)
                    << sheet << " " << name;
            }
        }
        // Sheets loaded at the same time never replace one another's frames.
        for (const auto& group : sheetsLoadedTogether(device)) {
            std::map<std::string, std::string> owner;
            for (const std::string& sheet : group) {
                // Reads the list itself, because in the frame cache a repeated name would hide the
                // earlier frame. It also covers every frame in the file, not just those frameNames
                // gives.
                const Value plist = readPlist(on.devicePath(sheet));
                for (const auto& [name, unused] : plist["frames"].asDictionary()) {
                    // emplace keeps the first entry, so on a clash the iterator still names the
                    // sheet that had the frame before.
                    const auto [it, fresh] = owner.emplace(name, sheet);
                    EXPECT_TRUE(fresh) << name << " in " << sheet << " and " << it->second;
                }
            }
        }
    }
}

// The window a device's full-window art must cover, in points.
host::Rect windowOf(const host::DeviceProfile& device) { return {{0, 0}, device.screenSize}; }

// Reads each device's written list back and lays the real frame sizes over it, so a change to the
// art, the design constants or the mapping shows up here when they no longer fit together.
// Positions are centres unless a check says otherwise, and y points up.
TEST(ResourceSet, LayoutListsFitTheArtAndTheWindowOnEveryDeviceAndTheme) {
    for (const host::DeviceProfile& device : deviceProfiles()) {
        OnDevice on(device);
        const std::string listPath = on.path(layoutListName(device));
        const Value list = readPlist(listPath);
        const Value& common = list["Common"];
        const host::Rect window = windowOf(device);
        SCOPED_TRACE(device.name);

        // Themes in the file's order, beside "Common" only.
        const std::string text = readText(listPath);
        // Searched in the text, since the order of chapters in the file is what is being checked.
        const size_t dragon = text.find("<key>Dragon</key>"), panda = text.find("<key>Panda</key>"),
                     rainbow = text.find("<key>Rainbow</key>");
        // A missing Dragon or Panda gives npos and fails a comparison, but a missing Rainbow would
        // pass as the largest value, hence the third condition.
        EXPECT_TRUE(dragon < panda && panda < rainbow && rainbow != std::string::npos);
        EXPECT_EQ(list.asDictionary().size(), 4u);

        ASSERT_EQ(common["Plate Positions"].asArray().size(), 3u);
        ASSERT_EQ(common["Plate Spot Drop Area Size"].asArray().size(), 3u);
        EXPECT_EQ(common["Glass Positions Initial"].asArray().size(), common["Glass Positions Final"].asArray().size());
        EXPECT_EQ(common["Jug Positions Initial"].asArray().size(), 2u);
        EXPECT_EQ(common["Jug Positions Final"].asArray().size(), 2u);
        EXPECT_LE(common["Gift Images"].asArray().size(), 3u);

        // Drop boxes and the things they hold lie in the window.
        const host::Point cake = point(common["Cake Position"]);
        EXPECT_TRUE(inside(centred(cake, size(common["Cake Spot Drop Area Size"])), window));
        EXPECT_TRUE(inside(centred(point(common["Gift Position"]), size(common["Gift Spot Drop Area Size"])), window));
        EXPECT_TRUE(inside(centred(point(common["Gift Position"]), size(common["Gift Spot Tap Area Size"])), window));
        // The opened gift's lid is set aside on screen, off the box the surprise comes out of.
        const host::Point gift = point(common["Gift Position"]), lidMove = point(common["Gift Lid Removal Target"]);
        // The removal target is an offset from the gift's place: from (424, 266) a step of (-50,
        // 20) puts the lid's centre at (374, 286).
        const host::Rect lid = centred({gift.x + lidMove.x, gift.y + lidMove.y}, on.frameSize("Dragon/Gift.plist", "Gift_dragon_3_top.png"));
        EXPECT_TRUE(inside(lid, window));
        EXPECT_FALSE(lid.contains(gift));
        for (size_t i = 0; i < 3; ++i) {
            const host::Rect box = centred(point(common["Plate Positions"][i]), size(common["Plate Spot Drop Area Size"][i]));
            EXPECT_TRUE(inside(box, window)) << "plate " << i;
            // Keeps a plate's drop box off the drawn cake, not just off the cake's centre.
            EXPECT_FALSE(intersects(box, centred(cake, on.frameSize("Dragon/Cake.plist", "Cake_big.png")))) << "plate " << i;
        }

        // A jug held at the middle of a pour box pours from its spout into the glass and stays on screen;
        // the glass itself lies in the box, so a jug brought onto it pours.
        const host::Rect pour = rect(common["Glass Pour Area Rect"]);
        // Must agree with the factor for items in commonChapter: 1.2 on phones, 1 on tablets.
        const float glassScale = isTablet(device) ? 1.0f : 1.2f;
        const host::Size glass = on.frameSize("Glasses.plist", "Glass_back.png");
        const float glassHalf = glass.height * glassScale / 2;
        ASSERT_GT(glassHalf, 0);
        const host::Size jug = on.frameSize("Jugs.plist", "Jug_pour_red.png");
        // Points per design point as drawn, taken from the real jug picture instead of the
        // layout's k, so art made at another size than the layout expects moves the spout and
        // fails below.
        const float perDesignPoint = jug.width / design::kJugPourSize * glassScale;
        const host::Size standing = on.frameSize("Jugs.plist", "Jug_table_red.png");
        const host::Size jugSetDown{standing.width * glassScale, standing.height * glassScale};
        const host::Size plate = on.frameSize("Dragon/Plates.plist", "Dragon_plate_1.png");
        const host::Size glassDrawn{glass.width * glassScale, glass.height * glassScale};
        for (const Value& v : common["Glass Positions Final"].asArray()) {
            const host::Point g = point(v);
            // The box's centre is the glass minus the rectangle's origin, because half the size is
            // taken off here and added back for the held jug. With a glass at x 126 and an origin
            // x of -40, the jug is held at 166.
            const host::Rect box{{g.x - (pour.origin.x + pour.size.width / 2), g.y - (pour.origin.y + pour.size.height / 2)},
                                 pour.size};
            const host::Point held{box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2};
            const host::Point spout{held.x + design::kJugSpoutX * perDesignPoint, held.y + design::kJugSpoutY * perDesignPoint};
            // The spout must be within a quarter of the glass's width from its middle and no lower
            // than the rim, while the stream must reach below the rim.
            EXPECT_LT(std::abs(spout.x - g.x), glass.width * glassScale / 4) << v.asString();
            EXPECT_GE(spout.y, g.y + glassHalf) << v.asString();
            EXPECT_LT(spout.y - design::kJugStream * perDesignPoint, g.y + glassHalf) << v.asString();
            EXPECT_LE(held.y + design::kJugPourTop * perDesignPoint, window.size.height) << v.asString();
            // Set down there, the jug leaves the glass's middle free for the sips, and covers no plate and
            // no other glass.
            EXPECT_GT(held.x - jugSetDown.width / 2, g.x) << v.asString();
            const host::Rect setDown = centred(held, jugSetDown);
            for (const Value& p : common["Plate Positions"].asArray()) {
                EXPECT_FALSE(intersects(setDown, centred(point(p), plate))) << v.asString() << " plate " << p.asString();
            }
            for (const Value& other : common["Glass Positions Final"].asArray()) {
                // Compares addresses, not texts, to skip the glass itself; this works because both
                // loops walk the same array.
                if (&other == &v) continue;
                EXPECT_FALSE(intersects(setDown, centred(point(other), glassDrawn))) << v.asString() << " glass " << other.asString();
            }
            EXPECT_TRUE(box.contains(g)) << v.asString();
            EXPECT_TRUE(window.contains(g)) << v.asString();
        }

        // Poppers slide in from outside and can be tapped where they are drawn.
        const host::Size popper = on.frameSize(isTablet(device) && device.scale == 2 ? "Darir_Poppers1.plist" : "Darir_Poppers.plist",
                                               "popper_00001.png");
        ASSERT_GT(popper.width, 0);
        for (const Value& p : common["Darir Poppers"].asArray()) {
            const host::Rect tap = rect(p["tapRect"]);
            const host::Point on_ = point(p["onPosition"]);
            // The popper is drawn with its place a quarter of the way up the picture, so the
            // rectangle starts a quarter of its height below that point. The lean is left out.
            const host::Rect drawn{{on_.x - popper.width / 2, on_.y - popper.height / 4}, popper};
            EXPECT_TRUE(inside(tap, window));
            EXPECT_TRUE(inside(tap, drawn));
            EXPECT_FALSE(window.contains(point(p["offPosition"])));
        }

        // The start screen's parents button (placed by its left edge) lies in the safe part of the
        // landscape window: clear of a notched screen's sensor housing and rounded corners.
        const float side = device.safeAreaInsets.top;
        // Narrowed on both sides, because the landscape screen can be turned either way round.
        const host::Rect safe{{side, 0}, {window.size.width - 2 * side, window.size.height}};
        const host::Size parents = on.frameSize("Start.plist", "Button_parents_normal.png");
        ASSERT_GT(parents.width, 0);
        const host::Point parentsAt = point(common["For Parents Button Position"]);
        EXPECT_TRUE(inside({{parentsAt.x, parentsAt.y - parents.height / 2}, parents}, safe));

        // Full-window art covers the window exactly (the mask at least).
        const std::string background = tableBackgroundFileName(device);
        // A frame's size is already in points, while a picture file's size is in pixels and has to
        // be divided by the scale.
        const host::Size wood = background.empty() ? on.frameSize("Background.plist", "Wood.png")
                                                   : host::Size{pngSize(on.texturePath(background)).width / device.scale,
                                                                pngSize(on.texturePath(background)).height / device.scale};
        EXPECT_EQ(wood, device.screenSize);
        const host::Size mask = on.frameSize("Mask.plist", "Table_dark.png");
        EXPECT_TRUE(mask.width >= window.size.width && mask.height >= window.size.height);

        const host::Size candle = on.frameSize("Dragon/Candle.plist", "candle.png");
        const host::Size flame = on.frameSize("Candlelight.plist", "light/light_1.png");
        const host::Rect cakeDrawn = centred(cake, on.frameSize("Dragon/Cake.plist", "Cake_big.png"));
        for (const std::string& theme : themes()) {
            SCOPED_TRACE(theme);
            const Value& chapter = list[theme];
            const host::Size cloth = pngSize(on.devicePicturePath(tableClothName(theme, device)));
            // The extra parentheses keep the commas inside the braces from splitting the macro's
            // arguments.
            EXPECT_EQ((host::Size{cloth.width / device.scale, cloth.height / device.scale}), device.screenSize);
            // The roll at the cloth's edge is as wide as the cloth at least.
            EXPECT_GE(on.frameSize("Cloth_rolls.plist", theme + "_Table_cloth_roll.png").width, device.screenSize.width);
            EXPECT_LE(chapter["Plate Images"].asArray().size(), 3u);
            // Candles stand on the cake and their flames stay on screen.
            const Value::Array& candles = chapter["Candle Positions"].asArray();
            // Panda has the fewest candles, 5; Dragon has 6 and Rainbow 7.
            EXPECT_GE(candles.size(), 5u);
            for (const Value& c : candles) {
                const host::Point foot{cake.x + point(c).x, cake.y + point(c).y};
                EXPECT_TRUE(cakeDrawn.contains(foot)) << c.asString();
                // Adds the candle's full height and 89 percent of the flame's to the foot, and the
                // sum must stay below the window's top edge.
                EXPECT_LT(foot.y + candle.height + flame.height * 0.89f, window.size.height) << c.asString();
            }
            // Nine pieces inside the drawn cake, each at its own place.
            ASSERT_EQ(chapter["Cake Piece Positions"].asArray().size(), 9u);
            ASSERT_EQ(chapter["Cake Piece Levels"].asArray().size(), 9u);
            // Equal places collapse in the set, so two pieces on one spot leave fewer than nine
            // entries.
            std::set<std::pair<float, float>> places;
            for (const Value& p : chapter["Cake Piece Positions"].asArray()) {
                const host::Point centre{cake.x + point(p).x, cake.y + point(p).y};
                EXPECT_TRUE(cakeDrawn.contains(centre)) << p.asString();
                places.insert({centre.x, centre.y});
            }
            EXPECT_EQ(places.size(), 9u);
        }
    }
}

// Opens 8 pictures for each of the 27 pieces: state 1 in all three sizes and states 2 to 6 in the
// plain size. State 1 gets the closer look because it also serves as the collision map, where the
// centre must be solid and the corners clear.
TEST(ResourceSet, CakePiecesAreOpaqueAtTheCentreWithAlphaAroundAndShrinkBiteByBite) {
    for (const std::string& theme : themes()) {
        for (int piece = 1; piece <= kCakePieces; ++piece) {
            SCOPED_TRACE(cakePieceName(theme, piece, 1));
            // Starts at the largest value so that state 1 passes, and starts over for each piece.
            size_t previous = SIZE_MAX;
            for (int state = 1; state <= kCakePieceStates; ++state) {
                const std::string name = cakePieceName(theme, piece, state);
                for (const char* suffix : {"", "-hd", "-ipadhd"}) {
                    if (state > 1 && *suffix) continue;
                    const std::string file = name.substr(0, name.size() - 4) + suffix + ".png";
                    const base::Ref<host::Image> image = host::Image::imageWithContentsOfFile((kResources / file).string());
                    ASSERT_TRUE(image) << file;
                    // Four bytes per pixel with alpha last. The index is widened to size_t before
                    // it is multiplied.
                    const auto alpha = [&](int x, int y) { return image->pixels()[(size_t(y) * image->width() + x) * 4 + 3]; };
                    if (state == 1) {
                        EXPECT_EQ(alpha(image->width() / 2, image->height() / 2), 255) << file;
                        EXPECT_EQ(alpha(0, 0), 0) << file;
                        EXPECT_EQ(alpha(image->width() - 1, image->height() - 1), 0) << file;
                    }
                    // Only plain pictures are counted: a larger twin has more pixels for the same
                    // shape and would spoil the comparison with the state before.
                    if (*suffix) continue;
                    size_t opaque = 0;
                    for (int y = 0; y < image->height(); ++y) {
                        for (int x = 0; x < image->width(); ++x) opaque += alpha(x, y) > 128;
                    }
                    // Strictly fewer, so two states with the same opaque area fail.
                    EXPECT_LT(opaque, previous) << file;
                    previous = opaque;
                }
            }
        }
    }
}

}  // namespace
}  // namespace resgen
