/*
 * Builds the layout lists as dictionaries of values, scaled to one device's window. layoutFrame
 * turns a device profile into a scale and two spreads, a Mapper applies them, and layoutList joins
 * the common chapter with one chapter per theme. Places on the table are mapped around the
 * window's centre, offsets and sizes are only scaled, and a few spots hang on the window's edges.
 * Geometry is written as brace strings with y growing upwards, and the two readers at the end
 * parse such strings back.
 */
#include "game/resources/Layout.h"

#include <algorithm>
#include <cstdio>

#include "game/resources/Design.h"
#include "game/resources/Manifest.h"

namespace resgen {

namespace {

using base::Value;

// %g keeps six significant digits and drops trailing zeros: 240 is written "240" and 37.5 stays
// "37.5".
std::string number(float v) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", double(v));
    return buffer;
}

// Positions of the table in design points.
struct DesignPoint {
    float x;
    float y;
};

constexpr DesignPoint kCakePosition{240, 175};
constexpr DesignPoint kGiftPosition{424, 266};
constexpr DesignPoint kPlatePositions[] = {{90, 175}, {240, 281}, {390, 175}};
constexpr DesignPoint kGlassPositions[] = {{28, 254}, {126, 248}, {322, 248}};
constexpr DesignPoint kJugPositions[] = {{62, 66}, {418, 66}};

struct Popper {
    float rotation;
    DesignPoint on;
};
// Each leans towards the middle of the table.
constexpr Popper kPoppers[] = {{18, {150, 10}}, {-18, {330, 10}}};

// Candle feet on the cake's top face, from the back row to the front one, per theme.
const std::vector<DesignPoint>& candlePositions(const std::string& theme) {
    // Round the edge of the top, clear of the picture in the middle.
    static const std::vector<DesignPoint> kDragon{{-50, 44}, {-17, 48}, {17, 48}, {50, 44}, {-56, 8}, {56, 8}};
    static const std::vector<DesignPoint> kPanda{{-48, 44}, {0, 48}, {48, 44}, {-56, 6}, {56, 6}};
    static const std::vector<DesignPoint> kRainbow{{-52, 42}, {-26, 48}, {0, 50}, {26, 48}, {52, 42},
                                                   {-57, 4}, {57, 4}};
    if (theme == "Panda") return kPanda;
    if (theme == "Rainbow") return kRainbow;
    // A theme without a table of its own gets the Dragon places.
    return kDragon;
}

class Mapper {
public:
    explicit Mapper(const LayoutFrame& f) : _f(f) {}
    // The window's centre is the fixed point: the middle of the design lands in the middle of the
    // window whatever the spread. With k 2 and a spread of 1.2, a place 100 design points right of
    // the centre lands 240 points right of it.
    [[nodiscard]] float x(float designX) const {
        return _f.windowWidth / 2 + _f.k * _f.spreadX * (designX - design::kWindowWidth / 2);
    }
    [[nodiscard]] float y(float designY) const {
        return _f.windowHeight / 2 + _f.k * _f.spreadY * (designY - design::kWindowHeight / 2);
    }
    [[nodiscard]] std::string point(DesignPoint p) const { return pointString(x(p.x), y(p.y)); }
    // Leaves out the centre and the spread, because an offset is added to a place that is already
    // mapped; spreading it would shift candles and pieces against the cake.
    [[nodiscard]] std::string offset(float x, float y) const { return pointString(_f.k * x, _f.k * y); }
    [[nodiscard]] std::string size(float w, float h) const { return sizeString(_f.k * w, _f.k * h); }
    [[nodiscard]] float k() const { return _f.k; }
    [[nodiscard]] const LayoutFrame& frame() const { return _f; }

private:
    LayoutFrame _f;
};

Value commonChapter(const Mapper& m) {
    const LayoutFrame& f = m.frame();
    const float k = m.k();
    Value::Dictionary common;
    common["Cake Position"] = m.point(kCakePosition);
    common["Gift Position"] = m.point(kGiftPosition);

    Value::Array plates, plateAreas;
    for (DesignPoint p : kPlatePositions) {
        plates.emplace_back(m.point(p));
        plateAreas.emplace_back(m.size(76, 76));
    }
    common["Plate Positions"] = plates;
    common["Plate Spot Drop Area Size"] = plateAreas;

    Value::Array glassesFrom, glassesTo;
    for (DesignPoint p : kGlassPositions) {
        glassesFrom.emplace_back(pointString(m.x(p.x), f.windowHeight + k * 60));
        glassesTo.emplace_back(m.point(p));
    }
    common["Glass Positions Initial"] = glassesFrom;
    common["Glass Positions Final"] = glassesTo;
    // The first jug is the yellow one, the second the red one; they walk in from the sides.
    Value::Array jugsFrom, jugsTo;
    // The starts hang on the real window's edges instead of the mapping, so they stay outside
    // however far the table spreads: with k 1 and a window 568 wide, at x -60 and 628.
    jugsFrom.emplace_back(pointString(-k * 60, m.y(kJugPositions[0].y)));
    jugsFrom.emplace_back(pointString(f.windowWidth + k * 60, m.y(kJugPositions[1].y)));
    for (DesignPoint p : kJugPositions) jugsTo.emplace_back(m.point(p));
    common["Jug Positions Initial"] = jugsFrom;
    common["Jug Positions Final"] = jugsTo;
    // A jug held at the middle of a glass's pour area stands right of the glass and pours from its
    // spout, 4 above the rim, into it. The game draws glasses and jugs 1.2 times bigger on phones.
    const float items = k * (k == 1 ? 1.2f : 1.0f);
    const float spoutAboveCentre = design::kGlassHeight / 2 + 4;
    // The origin is the step from the held jug's centre to the glass's centre, so the jug stands
    // at glass minus origin. Adding the spout's own offset cancels kJugSpoutX, which puts the
    // spout over the glass's middle, and leaves items * spoutAboveCentre in y, just above the rim.
    common["Glass Pour Area Rect"] = rectString(items * design::kJugSpoutX, items * (design::kJugSpoutY - spoutAboveCentre),
                                                k * 90, k * 72);

    Value::Array gifts;
    for (const std::string& g : giftNames()) gifts.emplace_back(g);
    common["Gift Images"] = gifts;
    Value::Dictionary surpriseInfo;
    for (const Surprise& s : surprises()) {
        surpriseInfo[s.name] = Value::dictionary({{"animationFrames", s.animationFrames},
                                                  {"sound", s.sound},
                                                  {"soundDelayFrames", s.soundDelayFrames}});
    }
    common["Gifts"] = surpriseInfo;

    Value::Array poppers;
    for (const Popper& p : kPoppers) {
        const float tapX = m.x(p.on.x) - k * 26;
        const float tapY = m.y(p.on.y) + k * 4;
        poppers.emplace_back(Value::dictionary({{"rotation", double(p.rotation)},
                                                {"offPosition", pointString(m.x(p.on.x), m.y(p.on.y) - k * 110)},
                                                {"onPosition", m.point(p.on)},
                                                {"tapRect", rectString(tapX, tapY, k * 52, k * 70)}}));
    }
    common["Darir Poppers"] = poppers;

    common["Cake Tray Drag Area Size"] = m.size(84, 76);
    common["Plate Tray Drag Area Size"] = m.size(76, 64);
    common["Cake Spot Drop Area Size"] = m.size(170, 150);
    common["Gift Spot Drop Area Size"] = m.size(100, 100);
    common["Gift Spot Tap Area Size"] = m.size(70, 74);
    common["Cake Plate Shift"] = double(12 * k);
    common["Plate Shift"] = double(14 * k);
    common["Glass Shift"] = double(16 * k);
    common["Gift Lid Removal Target"] = m.offset(-50, 20);  // up to the left of the box, on screen
    common["Play Button Position"] = pointString(f.windowWidth / 2, m.y(92));
    // Measured from the top left corner, not mapped: with k 1 and an inset of 44 the button is at
    // x 56, 26 points below the top edge.
    common["For Parents Button Position"] = pointString(f.sideInset + k * 12, f.windowHeight - k * 26);
    // In the restart panel's own space.
    common["Home Button Position"] = m.offset(92, 134);
    common["Replay Button Position"] = m.offset(92, 58);
    return Value(std::move(common));
}

Value themeChapter(const Mapper& m, const std::string& theme) {
    Value::Dictionary chapter;
    Value::Array plates;
    for (const std::string& p : plateImages(theme)) plates.emplace_back(p);
    chapter["Plate Images"] = plates;

    Value::Array candles;
    for (DesignPoint p : candlePositions(theme)) candles.emplace_back(m.offset(p.x, p.y));
    chapter["Candle Positions"] = candles;

    // Piece i = 3 r + c: row 0 is the back row; front rows lie above the ones behind them.
    using namespace design;
    Value::Array pieces, levels;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The centre of the piece's picture, measured from the cake picture's top left corner
            // with y down. A piece is taller than its cell by the front face, hence
            // kCakeFrontHeight in cy.
            const float cx = kCakePad + c * kCakeCellWidth + kCakeCellWidth / 2;
            const float cy = kCakePad + r * kCakeCellHeight + (kCakeCellHeight + kCakeFrontHeight) / 2;
            // Moves the origin to the cake's centre and turns y upwards: row 0 has the smallest cy
            // and so the largest y.
            pieces.emplace_back(m.offset(cx - kCakeWidth / 2, kCakeHeight / 2 - cy));
            levels.emplace_back(r + 1);
        }
    }
    chapter["Cake Piece Positions"] = pieces;
    chapter["Cake Piece Levels"] = levels;
    return Value(std::move(chapter));
}

}  // namespace

// The spread tells how much roomier the window is than the scaled design. At 1.5 times the
// design's width spreadX stops at 1.4; on a narrower window it stays 1, so places never crowd
// closer than designed. k is exactly 1 or 2, which the test for 1 in commonChapter relies on.
LayoutFrame layoutFrame(const host::DeviceProfile& device) {
    LayoutFrame f;
    f.k = isTablet(device) ? 2 : 1;
    f.windowWidth = device.screenSize.width;
    f.windowHeight = device.screenSize.height;
    f.sideInset = device.safeAreaInsets.top;
    f.spreadX = std::clamp(f.windowWidth / (f.k * design::kWindowWidth), 1.0f, 1.4f);
    f.spreadY = std::clamp(f.windowHeight / (f.k * design::kWindowHeight), 1.0f, 1.2f);
    return f;
}

Value layoutList(const LayoutFrame& frame) {
    const Mapper m(frame);
    Value::Dictionary list;
    list["Common"] = commonChapter(m);
    for (const std::string& theme : themes()) list[theme] = themeChapter(m, theme);
    return Value(std::move(list));
}

Value customizations() { return Value(Value::Dictionary{}); }

std::string pointString(float x, float y) { return "{" + number(x) + ", " + number(y) + "}"; }
std::string sizeString(float w, float h) { return "{" + number(w) + ", " + number(h) + "}"; }
std::string rectString(float x, float y, float w, float h) {
    return "{" + pointString(x, y) + ", " + sizeString(w, h) + "}";
}

// sscanf stops at the first mismatch and keeps what it has read: "{5, x}" gives 5 and 0, and text
// without the opening brace gives two zeros.
GeometryPair pairFromString(const std::string& text) {
    float a = 0, b = 0;
    std::sscanf(text.c_str(), "{%f, %f}", &a, &b);
    return {a, b};
}

GeometryRect rectFromString(const std::string& text) {
    float a = 0, b = 0, c = 0, d = 0;
    std::sscanf(text.c_str(), "{{%f, %f}, {%f, %f}}", &a, &b, &c, &d);
    return {a, b, c, d};
}

}  // namespace resgen
