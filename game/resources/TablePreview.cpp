/*
 * Rebuilds the party table as a picture from the generated sheets and the layout list.
 * drawTablePreview reads the layout, then paints from back to front, asking SheetFrames for each
 * sprite and outlining layout boxes over what is already drawn. Positions are in points with the
 * origin at the bottom left, while cairo counts down from the top, so the place and outline
 * helpers do the flipping for the whole scene.
 */
#include "game/resources/TablePreview.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "base/fs/FileManager.h"
#include "base/value/PropertyListSerialization.h"
#include "game/resources/Generator.h"
#include "game/resources/Layout.h"
#include "game/resources/Manifest.h"

namespace resgen {

namespace fs = std::filesystem;
using base::Value;

namespace {

Value readPlist(const fs::path& file) {
    const auto bytes = base::FileManager::readFile(file);
    if (!bytes) throw std::runtime_error("cannot read " + file.string());
    return base::PropertyListSerialization::propertyListWithData(*bytes);
}

using XY = GeometryPair;
XY pair(const Value& v) { return pairFromString(v.asString()); }
using Box = GeometryRect;
Box box(const Value& v) { return rectFromString(v.asString()); }

}  // namespace

SheetFrames::SheetFrames(fs::path resources, host::DeviceProfile device)
    : _resources(std::move(resources)), _device(std::move(device)) {}

// Both caches are keyed by the resolved file, so sheet names that resolve to the same file share
// an entry. A failed read throws before anything is stored, and a later call tries again. The
// result is a separate picture that does not depend on the cached texture.
Pixmap SheetFrames::frame(const std::string& sheet, const std::string& name) {
    const fs::path plistFile = resolvedFile(_resources, sheet, _device);
    if (plistFile.empty()) throw std::runtime_error("no sheet " + sheet);
    auto plist = _plists.find(plistFile);
    if (plist == _plists.end()) plist = _plists.emplace(plistFile, readPlist(plistFile)).first;
    const fs::path textureFile = resolvedSheetTexture(_resources, sheet, _device);
    auto texture = _textures.find(textureFile);
    if (texture == _textures.end()) {
        Pixmap loaded = Pixmap::load(textureFile);
        if (loaded.empty()) throw std::runtime_error("cannot read " + textureFile.string());
        texture = _textures.emplace(textureFile, std::move(loaded)).first;
    }
    const Box r = box(plist->second["frames"][name]["frame"]);
    Pixmap out(int(r.w), int(r.h));
    cairo_t* cr = cairo_create(out.surface());
    // Shifting the texture by the frame's corner brings that corner to 0,0, and the small target
    // clips the rest: for a frame at x 18, texture column 18 lands in column 0.
    cairo_set_source_surface(cr, texture->second.surface(), -r.x, -r.y);
    cairo_paint(cr);
    cairo_destroy(cr);
    return out;
}

Pixmap drawTablePreview(SheetFrames& frames, const std::string& theme) {
    const fs::path& resources = frames.resources();
    const host::DeviceProfile& device = frames.device();
    const double W = device.screenSize.width, H = device.screenSize.height, s = device.scale;
    const Value list = readPlist(resources / layoutListName(device));
    const Value& common = list["Common"];
    const Value& chapter = list[theme];

    return render(W, H, 1, [&](cairo_t* cr) {
        // Draws a picture with its anchor at a point given in GL coordinates (origin bottom left).
        auto place = [&](const Pixmap& p, XY at, double ax = 0.5, double ay = 0.5, double scale = 1, double degrees = 0,
                         double alpha = 1) {
            // Sprites are in pixels and the layout in points: at scale 2 a 200 pixel picture is
            // 100 points wide.
            const double w = p.width() / s * scale, h = p.height() / s * scale;
            cairo_save(cr);
            // Moving to the anchor before rotating makes the picture turn about that point.
            // Positive degrees turn clockwise, as y now runs down.
            cairo_translate(cr, at.x, H - at.y);
            cairo_rotate(cr, degrees * M_PI / 180);
            // ay is measured from the bottom edge: with 0 the picture stands on the point, with 1
            // it hangs from it.
            paintPixmap(cr, p, -ax * w, -(1 - ay) * h, w, h, alpha);
            cairo_restore(cr);
        };
        auto outline = [&](Box b, Rgb c) {
            // The box's y is its bottom edge, so its top is H - y - h: with H 320, y 20 and h 100
            // that is 200. The half pixel inset keeps the stroke close to the inside of the box.
            cairo_rectangle(cr, b.x + 0.5, H - b.y - b.h + 0.5, b.w - 1, b.h - 1);
            setColor(cr, c, 0.9);
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
        };
        auto centred = [](XY c, XY size) { return Box{c.x - size.x / 2, c.y - size.y / 2, size.x, size.y}; };

        const fs::path cloth = resolvedFile(resources, tableClothName(theme, device), device);
        place(Pixmap::load(cloth), {W / 2, H / 2});

        // Back to front as the play scene stacks them: the plates under the cake, the candles over both.
        const double angles[] = {90, 180, -90};
        const Value::Array& plates = common["Plate Positions"].asArray();
        const Value::Array& plateNames = chapter["Plate Images"].asArray();
        for (size_t i = 0; i < plates.size(); ++i) {
            // Images and angles repeat independently: with two images, the third plate takes the
            // first image again but the third angle. The image list must not be empty when there
            // are plates, since its size is the divisor.
            place(frames.frame(theme + "/Plates.plist", plateNames[i % plateNames.size()].asString()), pair(plates[i]), 0.5,
                  0.5, 1, angles[i % 3]);
        }
        const XY cake = pair(common["Cake Position"]);
        place(frames.frame(theme + "/Plates.plist", "Cake_plate.png"), cake);
        place(frames.frame(theme + "/Cake.plist", "Cake_big.png"), cake);
        const Pixmap candle = frames.frame(theme + "/Candle.plist", "candle.png");
        const Pixmap flame = frames.frame("Candlelight.plist", "light/light_1.png");
        for (const Value& c : chapter["Candle Positions"].asArray()) {
            // Candle positions are offsets from the cake, so moving the cake moves its candles.
            const XY foot{cake.x + pair(c).x, cake.y + pair(c).y};
            place(candle, foot, 0.5, 0);
            // The candle stands on its foot, so its height in points above the foot is where the
            // flame goes: 40 points for an 80 pixel candle at scale 2.
            place(flame, {foot.x, foot.y + candle.height() / s}, 0.45, 0.11);
        }

        for (size_t i = 0; i < plates.size(); ++i) {
            // Sizes are matched to plates by index.
            outline(centred(pair(plates[i]), pair(common["Plate Spot Drop Area Size"][i])), hex(0x2E7D32));
        }
        outline(centred(cake, pair(common["Cake Spot Drop Area Size"])), hex(0x2E7D32));

        const bool phone = !isTablet(device);
        const double glassScale = phone ? 1.2 : 1.0;
        const Box pour = box(common["Glass Pour Area Rect"]);
        for (const Value& g : common["Glass Positions Final"].asArray()) {
            const XY at = pair(g);
            place(frames.frame("Glasses.plist", "Glass_back.png"), at, 0.5, 0.5, glassScale);
            // The juice goes between the back and front of the glass so that the front covers it.
            // Its small shift is reduced on phones, to about 0.63 and 1.64 points.
            place(frames.frame("Glasses.plist", "Juice_red.png"), {at.x + 1.5 * (phone ? 0.417 : 1), at.y + 3.5 * (phone ? 0.469 : 1)},
                  0.5, 0.5, glassScale * 0.997);
            place(frames.frame("Glasses.plist", "Glass_front.png"), at, 0.5, 0.5, glassScale);
            // The pour box is placed relative to each glass, its centre at the glass position
            // minus pour.x and pour.y. With a pour box of 10, 20, 40, 60 and a glass at 200, 100,
            // the corner is 170, 50.
            outline({at.x - (pour.x + pour.w / 2), at.y - (pour.y + pour.h / 2), pour.w, pour.h}, hex(0x1565C0));
        }
        const char* jugs[] = {"Jug_table_yellow.png", "Jug_table_red.png"};
        int j = 0;
        for (const Value& at : common["Jug Positions Final"].asArray()) {
            place(frames.frame("Jugs.plist", jugs[j++ % 2]), pair(at), 0.5, 0.5, phone ? 1.2 : 1.0);
        }

        const XY gift = pair(common["Gift Position"]);
        const std::string giftName = "Gift_" + giftNames()[0] + "_1.png";
        place(frames.frame("Dragon/Gift.plist", giftName), gift);
        outline(centred(gift, pair(common["Gift Spot Tap Area Size"])), hex(0xE65100));

        // Tablets at scale 2 take the popper frame from a different sheet than all other devices.
        const bool split = isTablet(device) && device.scale == 2;
        const Pixmap popper = frames.frame(split ? "Darir_Poppers1.plist" : "Darir_Poppers.plist", "popper_00001.png");
        for (const Value& p : common["Darir Poppers"].asArray()) {
            place(popper, pair(p["onPosition"]), 0.5, 0.25, 1, p["rotation"].doubleValue());
            // Unlike the pour box, the tap box is used as screen coordinates and does not turn
            // with the popper.
            const Box tap = box(p["tapRect"]);
            outline(tap, hex(0xAD1457));
        }
    });
}

}  // namespace resgen
