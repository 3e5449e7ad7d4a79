// Drinks, gifts and their surprises, poppers, the trays and tub, buttons and panels.
#include <cmath>
#include <cstdio>
#include <utility>

#include "game/resources/Art.h"
#include "game/resources/Design.h"
#include "game/resources/Manifest.h"

namespace resgen {

using namespace design;

namespace {

// The format must use the string first and the number, if at all, second; "Jug_%s_" leaves the
// number unused, which printf allows. Results longer than 95 characters are cut off by snprintf.
std::string fmt(const char* format, const std::string& s, int a = 0) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, s.c_str(), a);
    return buffer;
}

// Red and yellow are shared by the juice in the glass and the juice in the jug, so what is poured
// matches what fills the glass.
const Rgb kRed = hex(0xE8413C);
const Rgb kYellow = hex(0xFFC21A);
const Rgb kWhite{1, 1, 1};
const Rgb kInk = hex(0x3B2A22);

// Drinks -------------------------------------------------------------------------------------

// The tumbler's outline in its 30 x 40 canvas, a little narrower at the foot.
void glassPath(cairo_t* cr, double inset) {
    // Leaves the closed outline as the current path for the caller to fill, stroke or clip. The
    // inset pulls all sides inwards: at 0 the rim runs from x 2 to 28 at y 4, at 1.6 from 3.6 to
    // 26.4 at y 5.6. The foot's corners move in by only 0.8 of the inset, which keeps the slanted
    // walls nearly parallel.
    const double w = kGlassWidth, h = kGlassHeight;
    cairo_new_path(cr);
    cairo_move_to(cr, 2 + inset, 4 + inset);
    cairo_line_to(cr, w - 2 - inset, 4 + inset);
    cairo_line_to(cr, w - 5 - inset * 0.8, h - 2 - inset);
    cairo_curve_to(cr, w - 5.5, h - 0.5 - inset, 5.5, h - 0.5 - inset, 5 + inset * 0.8, h - 2 - inset);
    cairo_close_path(cr);
}

// Back, front and juice use the same canvas size, so the three line up when laid over each other
// at one place. The fill is under half opaque, and it keeps the path so that the wall is stroked
// along the same outline.
Pixmap glassBack(double scale) {
    return render(kGlassWidth, kGlassHeight, scale, [](cairo_t* cr) {
        glassPath(cr, 0);
        setColor(cr, hex(0xDDF1FF), 0.45);
        cairo_fill_preserve(cr);
        setColor(cr, hex(0x8FBCD9), 0.9);
        cairo_set_line_width(cr, 1.1);
        cairo_stroke(cr);
        ellipse(cr, kGlassWidth / 2, 4, kGlassWidth / 2 - 2, 2.2);
        setColor(cr, hex(0x8FBCD9), 0.7);
        cairo_set_line_width(cr, 0.9);
        cairo_stroke(cr);
    });
}

// Strokes only highlights and the near side of the rim and fills nothing, so the juice under it
// stays visible. With y pointing down, angles between 0 and pi are the lower half of the circle.
Pixmap glassFront(double scale) {
    return render(kGlassWidth, kGlassHeight, scale, [](cairo_t* cr) {
        cairo_move_to(cr, 6, 9);
        cairo_line_to(cr, 8.5, kGlassHeight - 6);
        setColor(cr, kWhite, 0.75);
        cairo_set_line_width(cr, 2);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        cairo_move_to(cr, kGlassWidth - 8, 10);
        cairo_line_to(cr, kGlassWidth - 9, 14);
        setColor(cr, kWhite, 0.6);
        cairo_stroke(cr);
        cairo_new_path(cr);
        cairo_arc(cr, kGlassWidth / 2, 4, kGlassWidth / 2 - 2, 0.15, M_PI - 0.15);
        setColor(cr, hex(0x8FBCD9), 0.9);
        cairo_set_line_width(cr, 1.1);
        cairo_stroke(cr);
    });
}

Pixmap juice(Rgb c, double scale) {
    return render(kGlassWidth, kGlassHeight, scale, [&](cairo_t* cr) {
        // The clip lies 1.6 points inside the glass and does the shaping: the rectangle below runs
        // on to y 49 in a canvas 40 high, and the surface ellipse, 25 points wide, is trimmed to
        // the walls as well.
        glassPath(cr, 1.6);
        cairo_clip(cr);
        cairo_rectangle(cr, 0, 9, kGlassWidth, kGlassHeight);
        fillVertical(cr, 9, lighter(c, 0.15), kGlassHeight, darker(c, 0.1));
        ellipse(cr, kGlassWidth / 2, 9.5, kGlassWidth / 2 - 2.5, 2);
        setColor(cr, lighter(c, 0.4));
        cairo_fill(cr);
    });
}

// A round jug with a spout on the left and a handle on the right, in a 60 x 60 canvas.
void drawJug(cairo_t* cr, Rgb c) {
    const double s = kJugSize;
    softShadow(cr, [&](cairo_t* k) { ellipse(k, s / 2, s - 6, 18, 4); }, 3, 0.35);
    // Handle.
    cairo_new_path(cr);
    // The right half of a circle round (46, 32). It is painted before the body, so the body is
    // laid over the ends where the handle joins it.
    cairo_arc(cr, s / 2 + 16, s / 2 + 2, 10, -M_PI / 2, M_PI / 2);
    setColor(cr, hex(0xB9DDF2));
    cairo_set_line_width(cr, 4.5);
    cairo_stroke(cr);
    // Body.
    cairo_new_path(cr);
    cairo_move_to(cr, s / 2 - 14, 10);
    cairo_line_to(cr, s / 2 - 22, 6);  // spout
    cairo_line_to(cr, s / 2 - 18, 14);
    cairo_curve_to(cr, s / 2 - 26, 30, s / 2 - 22, s - 6, s / 2 - 12, s - 6);
    cairo_line_to(cr, s / 2 + 12, s - 6);
    cairo_curve_to(cr, s / 2 + 22, s - 6, s / 2 + 26, 30, s / 2 + 16, 10);
    cairo_close_path(cr);
    // Filling uses up the current path, and the outline is needed twice more, as the clip for the
    // juice and for the final stroke. The copy belongs to this function and is destroyed after its
    // last use.
    cairo_path_t* body = cairo_copy_path(cr);
    setColor(cr, hex(0xE8F6FF), 0.6);
    cairo_fill(cr);
    // Juice inside.
    cairo_save(cr);
    cairo_append_path(cr, body);
    cairo_clip(cr);
    // The juice starts at y 22 and runs past the bottom of the canvas; the clip to the body gives
    // it its shape.
    cairo_rectangle(cr, 0, 22, s, s);
    fillVertical(cr, 22, lighter(c, 0.1), s, darker(c, 0.12));
    ellipse(cr, s / 2, 22, 22, 3);
    setColor(cr, lighter(c, 0.35));
    cairo_fill(cr);
    // The clip has to go before the outline is stroked, or the outer half of the line would be cut
    // away.
    cairo_restore(cr);
    cairo_append_path(cr, body);
    setColor(cr, hex(0x7FB2D1));
    cairo_set_line_width(cr, 1.4);
    cairo_stroke(cr);
    cairo_path_destroy(body);
    cairo_move_to(cr, s / 2 - 13, 20);
    cairo_curve_to(cr, s / 2 - 17, 30, s / 2 - 15, 42, s / 2 - 10, 48);
    setColor(cr, kWhite, 0.8);
    cairo_set_line_width(cr, 2.2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

std::vector<SheetFrame> jugs(double scale) {
    std::vector<SheetFrame> out;
    const double s = kJugSize;
    // Gives six frames, both colours for each state. The table frames are kJugSize square, while
    // the lifted and pouring ones use the larger kJugPourSize canvas, which leaves room for the
    // turned jug and the stream.
    for (const char* state : {"table", "lift", "pour"}) {
        for (const char* colour : {"red", "yellow"}) {
            const Rgb c = std::string(colour) == "red" ? kRed : kYellow;
            // The jug is drawn once upright for each colour, and the tilted frames paint this
            // picture turned, so the shape has a single source.
            const Pixmap upright = render(s, s, scale, [&](cairo_t* cr) { drawJug(cr, c); });
            const std::string name = fmt("Jug_%s_", state) + colour + ".png";
            if (std::string(state) == "table") {
                out.push_back({name, upright});
                continue;
            }
            const bool pour = std::string(state) == "pour";
            // Radians, and with y pointing down a negative angle turns anticlockwise, which dips
            // the spout on the left. Pouring tilts by about 54 degrees, lifting by about 11.
            const double angle = pour ? -0.95 : -0.2;
            out.push_back({name, render(kJugPourSize, kJugPourSize, scale, [&](cairo_t* cr) {
                               if (pour) {  // the stream falls from the spout
                                   // Drawn before the translate and rotate, so the stream falls
                                   // straight down however the jug is tilted, and the jug painted
                                   // afterwards covers its start. The spout's offsets count from
                                   // the canvas centre, with kJugSpoutY measured upwards.
                                   const double x = kJugPourSize / 2 + kJugSpoutX, y = kJugPourSize / 2 - kJugSpoutY;
                                   cairo_move_to(cr, x, y);
                                   cairo_curve_to(cr, x - 3, y + 4, x, y + kJugStream / 2, x, y + kJugStream);
                                   setColor(cr, c, 0.9);
                                   cairo_set_line_width(cr, 3.2);
                                   cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                                   cairo_stroke(cr);
                               }
                               cairo_translate(cr, kJugPourSize / 2, kJugPourSize / 2);
                               cairo_rotate(cr, angle);
                               cairo_scale(cr, 1.05, 1.05);
                               // Painted from minus half its size, so the jug turns about its own
                               // centre, which sits at the centre of the canvas.
                               paintPixmap(cr, upright, -s / 2, -s / 2, s, s);
                           })});
        }
    }
    return out;
}

// Gifts --------------------------------------------------------------------------------------

struct GiftLook {
    Rgb paper, pattern, ribbon, box;
};

// Names are compared in lower case. Any name other than panda and rainbow gets the last look, the
// dragon's among them.
GiftLook giftLook(const std::string& gift) {
    if (gift == "panda") return {hex(0x9AD96F), kWhite, hex(0xFF7FA8), hex(0xF5E6C8)};
    if (gift == "rainbow") return {hex(0x7CC8FF), hex(0xFFE066), hex(0xFF5A8C), hex(0xFFE9F2)};
    return {hex(0xFF8C42), hex(0xFFD23F), hex(0x3E8E3A), hex(0xE8F7DC)};
}

// The box keeps 6 points free on each side for the lid's overhang, 22 above for the bow and 4
// below for the shadow. Both the gift frames and the surprise frames measure from these values.
constexpr double kBoxX = 6, kBoxY = 22, kBoxW = kGiftWidth - 12, kBoxH = kGiftHeight - 26;
constexpr double kLidH = 10;

// Paints everything inside the current clip, so it must be called with the shape to cover already
// clipped. The grid starts at the canvas corner, not at the shape, so the motifs on lid and body
// belong to one continuous pattern. Odd rows shift by half a step, and the last motifs are centred
// at x 85.5 and y 81; a larger shape would stay plain beyond them.
void paperPattern(cairo_t* cr, const GiftLook& g, const std::string& gift) {
    setColor(cr, g.paper);
    cairo_paint(cr);
    cairo_new_path(cr);  // the clip's outline may still be the current path
    setColor(cr, g.pattern);
    for (int row = 0; row < 10; ++row) {
        for (int col = 0; col < 10; ++col) {
            const double x = col * 9 + (row % 2) * 4.5, y = row * 9;
            if (gift == "dragon") {
                // Without a new path, the arc would be joined by a line to any current point.
                cairo_new_path(cr);
                cairo_arc(cr, x, y, 3, 0, M_PI);
                cairo_set_line_width(cr, 1.2);
                cairo_stroke(cr);
            } else if (gift == "panda") {
                ellipse(cr, x, y, 1.8, 1.8);
                cairo_fill(cr);
            } else {
                cairo_save(cr);
                cairo_translate(cr, x, y);
                cairo_move_to(cr, 0, -2.6);
                for (int k = 1; k < 10; ++k) {
                    // A five-pointed star: starting from the tip set above, corners follow every
                    // 36 degrees, with odd ones on the inner radius of 1.1 and even ones on the
                    // outer radius of 2.6.
                    const double r = k % 2 ? 1.1 : 2.6, a = -M_PI / 2 + k * M_PI / 5;
                    cairo_line_to(cr, r * std::cos(a), r * std::sin(a));
                }
                cairo_close_path(cr);
                cairo_fill(cr);
                cairo_restore(cr);
            }
        }
    }
}

// One upright band, 8 points wide and centred on the gift, between the two heights given. The pale
// strip over its left 2 points gives it a sheen.
void ribbonCross(cairo_t* cr, const GiftLook& g, double y0, double y1) {
    cairo_rectangle(cr, kGiftWidth / 2 - 4, y0, 8, y1 - y0);
    setColor(cr, g.ribbon);
    cairo_fill(cr);
    cairo_rectangle(cr, kGiftWidth / 2 - 4, y0, 2, y1 - y0);
    setColor(cr, kWhite, 0.3);
    cairo_fill(cr);
}

void bow(cairo_t* cr, const GiftLook& g) {
    // The knot sits 2 points above the lid, at y 20. The control points of the loops reach up to y
    // 4, and a Bezier curve stays within its control points, so the loops keep inside the canvas.
    const double cx = kGiftWidth / 2, cy = kBoxY - 2;
    // The side is used as a sign, so one set of numbers gives both mirrored halves. Each half has
    // a loop and a tail that meet at the knot, which is painted last to cover the joins.
    for (int side : {-1, 1}) {
        cairo_new_path(cr);
        cairo_move_to(cr, cx, cy);
        cairo_curve_to(cr, cx + side * 6, cy - 16, cx + side * 20, cy - 12, cx + side * 14, cy - 2);
        cairo_close_path(cr);
        setColor(cr, g.ribbon);
        cairo_fill_preserve(cr);
        setColor(cr, darker(g.ribbon, 0.25));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_move_to(cr, cx, cy);
        cairo_line_to(cr, cx + side * 8, cy + 12);
        cairo_line_to(cr, cx + side * 4, cy + 11);
        cairo_close_path(cr);
        setColor(cr, darker(g.ribbon, 0.1));
        cairo_fill(cr);
    }
    ellipse(cr, cx, cy, 4, 3.4);
    setColor(cr, lighter(g.ribbon, 0.15));
    cairo_fill(cr);
}

// The body begins 2 points above the lid's lower edge so that no gap shows between them: the lid
// covers y 22 to 32 and the body starts at 30. Its height is adjusted to match, so the foot stays
// at kBoxY + kBoxH.
void boxBody(cairo_t* cr, const GiftLook& g, bool wrapped, const std::string& gift) {
    softShadow(cr, [](cairo_t* k) { roundedRect(k, kBoxX + 1, kBoxY + kBoxH - 6, kBoxW - 2, 8, 4); }, 3, 0.35);
    clippedShape(
        cr, [](cairo_t* k) { roundedRect(k, kBoxX, kBoxY + kLidH - 2, kBoxW, kBoxH - kLidH + 2, 3); },
        [&](cairo_t* k) {
            if (wrapped) {
                paperPattern(k, g, gift);
            } else {
                setColor(k, g.box);
                cairo_paint(k);
            }
            // The shade covers y 30 to 34. The lid hides the first 2 points when it is on, and the
            // rest reads as its shadow.
            cairo_rectangle(k, kBoxX, kBoxY + kLidH - 2, kBoxW, 4);  // under the lid's edge
            setColor(k, {0, 0, 0}, 0.12);
            cairo_fill(k);
        },
        darker(wrapped ? g.paper : g.box, 0.3), 1);
}

// Overhangs the box by 3 points on each side. Unwrapped, it is lighter than the box, so the two
// stay distinct without paper.
void lid(cairo_t* cr, const GiftLook& g, bool wrapped, const std::string& gift) {
    clippedShape(
        cr, [](cairo_t* k) { roundedRect(k, kBoxX - 3, kBoxY, kBoxW + 6, kLidH, 3); },
        [&](cairo_t* k) {
            if (wrapped) {
                paperPattern(k, g, gift);
            } else {
                setColor(k, lighter(g.box, 0.2));
                cairo_paint(k);
            }
        },
        darker(wrapped ? g.paper : g.box, 0.3), 1);
}

// The four full-size pictures share one canvas, so one can replace another without the gift
// moving. The small tray picture must stay last in the list: itemSheet takes it with back() for
// the tray's sheet and removes it with pop_back() for the gift's own.
std::vector<SheetFrame> giftFrames(const std::string& gift, double scale) {
    const GiftLook g = giftLook(gift);
    const std::string base = "Gift_" + gift;
    auto frame = [&](const std::function<void(cairo_t*)>& draw) { return render(kGiftWidth, kGiftHeight, scale, draw); };
    const Pixmap wrapped = frame([&](cairo_t* cr) {
        boxBody(cr, g, true, gift);
        lid(cr, g, true, gift);
        ribbonCross(cr, g, kBoxY, kBoxY + kBoxH);
        bow(cr, g);
    });
    const Pixmap torn = frame([&](cairo_t* cr) {
        boxBody(cr, g, false, gift);
        lid(cr, g, false, gift);
        // Shreds of paper hanging from the lower corners.
        for (int side : {-1, 1}) {
            // Starts at the box's edge, and subtracting side times a distance always leads
            // inwards. On the left x is 6 and side is -1, so the points run from 6 to 24; the
            // right shred is its mirror image.
            const double x = side < 0 ? kBoxX : kBoxX + kBoxW;
            clippedShape(
                cr,
                [&](cairo_t* k) {
                    cairo_move_to(k, x, kBoxY + kBoxH);
                    cairo_line_to(k, x, kBoxY + 18);
                    cairo_line_to(k, x - side * 6, kBoxY + 24);
                    cairo_line_to(k, x - side * 3, kBoxY + 28);
                    cairo_line_to(k, x - side * 12, kBoxY + 32);
                    cairo_line_to(k, x - side * 8, kBoxY + 36);
                    cairo_line_to(k, x - side * 18, kBoxY + kBoxH);
                    cairo_close_path(k);
                },
                [&](cairo_t* k) { paperPattern(k, g, gift); }, darker(g.paper, 0.3), 0.8);
        }
        bow(cr, g);
    });
    const Pixmap openBox = frame([&](cairo_t* cr) {
        // The opening, then the box front.
        roundedRect(cr, kBoxX, kBoxY + 2, kBoxW, kLidH + 2, 3);
        // The dark opening spans y 24 to 36, and the body painted next begins at y 30, so a strip
        // of about 6 points stays visible as the inside of the box.
        setColor(cr, darker(g.box, 0.45));
        cairo_fill(cr);
        boxBody(cr, g, false, gift);
    });
    // The lid alone, with its piece of ribbon but no bow, at the same place as in the other
    // frames. Laid over the open box, it closes it.
    const Pixmap top = frame([&](cairo_t* cr) {
        lid(cr, g, false, gift);
        cairo_rectangle(cr, kGiftWidth / 2 - 4, kBoxY, 8, kLidH);
        setColor(cr, g.ribbon);
        cairo_fill(cr);
    });
    // The small picture is the finished wrapped gift painted at 0.66 of its size, so it follows
    // each change made to the large one.
    return {{base + "_1.png", wrapped}, {base + "_2.png", torn}, {base + "_3_box.png", openBox}, {base + "_3_top.png", top},
            {base + "_alternative.png",
             render(kGiftWidth * 0.66, kGiftHeight * 0.66, scale,
                    [&](cairo_t* cr) { paintPixmap(cr, wrapped, 0, 0, kGiftWidth * 0.66, kGiftHeight * 0.66); })}};
}

// Surprises: a toy rising out of the open box, drawn over the box (same centre), clipped at
// the box's rim so that it seems to come from inside.
constexpr double kSurpriseWidth = 70, kSurpriseHeight = 150;
constexpr double kToyHeight = 35;  // the tallest toy's (the teddy's ears)

// Teddy and ball are matched by name, and any other name draws the yellow bird. A taller toy needs
// a larger kToyHeight, because surpriseFrames uses that to hide the toy under the lid.
void drawToy(cairo_t* cr, const std::string& name) {
    // The toy stands on (0, 0), at most kToyHeight high, drawn upwards.
    if (name == "teddy") {
        const Rgb fur = hex(0xC58B52), dark = hex(0x8A5A2E);
        // Ears and arms come before the body and head, which then overlap their inner parts.
        for (int side : {-1, 1}) {
            ellipse(cr, side * 11, -30, 5, 5);
            setColor(cr, fur);
            cairo_fill(cr);
            ellipse(cr, side * 11, -30, 2.5, 2.5);
            setColor(cr, hex(0xF2C9A0));
            cairo_fill(cr);
            ellipse(cr, side * 14, -10, 4, 6);
            setColor(cr, fur);
            cairo_fill(cr);
        }
        ellipse(cr, 0, -8, 11, 10);
        setColor(cr, fur);
        cairo_fill(cr);
        // No colour is set here: the fur set for the body is still the current source.
        ellipse(cr, 0, -24, 12, 11);
        cairo_fill(cr);
        ellipse(cr, 0, -20, 5.5, 4.2);
        setColor(cr, hex(0xF2C9A0));
        cairo_fill(cr);
        ellipse(cr, 0, -22, 2, 1.5);
        setColor(cr, dark);
        cairo_fill(cr);
        for (int side : {-1, 1}) {
            ellipse(cr, side * 4.5, -27, 1.5, 1.8);
            setColor(cr, kInk);
            cairo_fill(cr);
        }
        ellipse(cr, 0, -7, 6, 5);
        setColor(cr, hex(0xF2C9A0));
        cairo_fill(cr);
        // Bow tie.
        cairo_move_to(cr, 0, -14);
        cairo_line_to(cr, -6, -17);
        cairo_line_to(cr, -6, -11);
        cairo_close_path(cr);
        cairo_move_to(cr, 0, -14);
        cairo_line_to(cr, 6, -17);
        cairo_line_to(cr, 6, -11);
        cairo_close_path(cr);
        setColor(cr, hex(0xE8413C));
        cairo_fill(cr);
    } else if (name == "ball") {
        const Rgb colours[] = {hex(0xE8413C), kWhite, hex(0x3D8BFF), kWhite, hex(0xFFC21A), kWhite};
        // Six wedges of 60 degrees, each going from the centre out to the arc and back, with white
        // at every second place. The ball has radius 15 round y -16, so it spans 1 to 31 points
        // above the ground.
        for (int i = 0; i < 6; ++i) {
            cairo_new_path(cr);
            cairo_move_to(cr, 0, -16);
            cairo_arc(cr, 0, -16, 15, i * M_PI / 3, (i + 1) * M_PI / 3);
            cairo_close_path(cr);
            setColor(cr, colours[i]);
            cairo_fill(cr);
        }
        cairo_new_path(cr);
        cairo_arc(cr, 0, -16, 15, 0, 2 * M_PI);
        setColor(cr, hex(0x9A9AA6));
        cairo_set_line_width(cr, 0.8);
        cairo_stroke(cr);
        glow(cr, -5, -22, 6, kWhite, 0.7);
    } else {
        const Rgb yellow = hex(0xFFD93D);
        // Body, tail and head are all filled with the one yellow set here; the source changes only
        // at the beak.
        ellipse(cr, 2, -8, 15, 9);
        setColor(cr, yellow);
        cairo_fill(cr);
        cairo_move_to(cr, 14, -10);
        cairo_line_to(cr, 20, -17);
        cairo_line_to(cr, 16, -6);
        cairo_close_path(cr);
        cairo_fill(cr);
        ellipse(cr, -6, -22, 8.5, 8);
        cairo_fill(cr);
        cairo_move_to(cr, -13, -23);
        cairo_line_to(cr, -21, -20);
        cairo_line_to(cr, -13, -18);
        cairo_close_path(cr);
        setColor(cr, hex(0xFF8C1A));
        cairo_fill(cr);
        ellipse(cr, -8, -25, 1.6, 1.8);
        setColor(cr, kInk);
        cairo_fill(cr);
        cairo_move_to(cr, -2, -9);
        cairo_curve_to(cr, 2, -4, 8, -4, 10, -10);
        setColor(cr, darker(yellow, 0.2));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
    }
}

std::vector<SheetFrame> surpriseFrames(const Surprise& s, double scale) {
    // The box's rim and the closed lid's top edge, in the surprise canvas (which shares the gift's centre).
    const double top = (kSurpriseHeight - kGiftHeight) / 2;
    // The surprise canvas is taller than the gift's but has the same centre, so adding half the
    // difference in height turns a gift y into a surprise y. The rim used for clipping lies 7
    // points below the lid's top edge.
    const double lidTop = top + kBoxY;
    const double rimY = lidTop + kLidH / 2 + 2;
    // The toy is drawn once with its foot at (30, 54) of a 60 point square. Painting the square
    // from (-30, -54) later puts the foot back at the origin, so turning and squashing happen
    // about the foot.
    const Pixmap toy = render(60, 60, scale, [&](cairo_t* cr) {
        cairo_translate(cr, 30, 54);
        drawToy(cr, s.name);
    });
    // At rest (the first frame, shown under the closed lid, and the last) the toy stays a point below
    // the lid's top edge, so the closed gift hides it and the open box shows its top peeking out.
    constexpr double kLandingSquash = 0.12;
    // At rest the tallest toy is 35 * 0.88 = 30.8 points high, so with its foot 31.8 below the
    // lid's top edge its head ends 1 point below that edge. With the rim at 7, 6 points peek out
    // of the open box. The ball, 31 points high, rises to 4.5 below the edge and shows about 2.5.
    const double restFootY = lidTop + 1 + kToyHeight * (1 - kLandingSquash);
    std::vector<SheetFrame> out;
    for (int i = 1; i <= s.animationFrames; ++i) {
        // Runs from 0 on the first frame to 1 on the last, so an animation needs at least two
        // frames: one alone would divide zero by zero.
        const double t = double(i - 1) / (s.animationFrames - 1);
        // Two hops clear out of the box, the second lower; squashed on landing. The first stays under the
        // top of the phone's window, which leaves 54 points above the gift's centre.
        const double peakFootY = rimY - (t < 0.5 ? 12 : 6);
        // The absolute sine gives two hops: at rest for t = 0, 0.5 and 1, at the peak for 0.25 and
        // 0.75. At t = 0.25 the whole difference is subtracted, leaving exactly the peak height.
        const double footY = restFootY - std::fabs(std::sin(t * 2 * M_PI)) * (restFootY - peakFootY);
        // The eighth power limits the squash to the moments round a landing. At t = 0 the height
        // is 0.88, while at t = 0.125 the power is only 0.0625 and the height is already above
        // 0.99.
        const double squash = 1 - kLandingSquash * std::pow(std::cos(t * 2 * M_PI), 8);
        out.push_back({fmt("%s_%d.png", s.name, i), render(kSurpriseWidth, kSurpriseHeight, scale, [&](cairo_t* cr) {
                           // The clip is set before the toy's transform, so it stays level at the
                           // rim while the toy tilts and stretches.
                           cairo_rectangle(cr, 0, 0, kSurpriseWidth, rimY);
                           cairo_clip(cr);
                           cairo_translate(cr, kSurpriseWidth / 2, footY);
                           // The tilt is zero at rest and at each peak, so the toy lands upright
                           // and leans one way going up and the other coming down.
                           cairo_rotate(cr, 0.15 * std::sin(t * 4 * M_PI));
                           // What the height loses the width gains: 0.88 high goes with 1.12 wide,
                           // which keeps the toy's bulk almost unchanged.
                           cairo_scale(cr, 2 - squash, squash);
                           paintPixmap(cr, toy, -30, -54, 60, 60);
                       })});
    }
    return out;
}

// Poppers -------------------------------------------------------------------------------------

constexpr double kPopperFootX = kPopperWidth / 2;
// The foot stands at three quarters of the height, leaving most of the canvas above it for the
// burst.
constexpr double kPopperFootY = kPopperHeight * 0.75;

// Drawn with the middle of the foot at the origin and the mouth 34 points above it. popperFrames
// relies on that height to place the burst at the mouth.
void drawPopperCone(cairo_t* cr) {
    clippedShape(
        cr,
        [](cairo_t* k) {
            cairo_move_to(k, -7, 0);
            cairo_line_to(k, 7, 0);
            cairo_line_to(k, 13, -34);
            cairo_line_to(k, -13, -34);
            cairo_close_path(k);
        },
        [](cairo_t* k) {
            setColor(k, hex(0x4D96FF));
            cairo_paint(k);
            // The stripes are gathered into one path and filled together after the loop. They
            // reach from x -20 to 20, past the cone on both sides, and the clip trims them.
            for (int i = -3; i < 6; ++i) {  // stripes
                cairo_move_to(k, -20, i * 8.0);
                cairo_line_to(k, 20, i * 8.0 - 12);
                cairo_line_to(k, 20, i * 8.0 - 8);
                cairo_line_to(k, -20, i * 8.0 + 4);
                cairo_close_path(k);
            }
            setColor(k, hex(0xFFD93D));
            cairo_fill(k);
        },
        hex(0x2D5FA8), 1.2);
    ellipse(cr, 0, -34, 13, 3);
    setColor(cr, hex(0xFF5A5F));
    cairo_fill(cr);
    // A pull string.
    cairo_move_to(cr, 0, 0);
    cairo_curve_to(cr, 3, 5, -3, 8, 1, 12);
    setColor(cr, hex(0xFF5A5F));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
}

// Draws frames first to last, both included. A picture depends only on its own number, so the
// frames can be split over two sheets and still match the undivided animation.
std::vector<SheetFrame> popperFrames(double scale, int first, int last) {
    // The cone's origin lies at (15, 38) of a 30 x 52 picture: 38 points above it hold the mouth,
    // which reaches 37, and 14 below it hold the string, which reaches 12.
    const Pixmap cone = render(30, 52, scale, [](cairo_t* cr) {
        cairo_translate(cr, 15, 38);
        drawPopperCone(cr);
    });
    constexpr Rgb kConfetti[] = {hex(0xFF5A5F), hex(0xFFD93D), hex(0x6BCB77), hex(0x4D96FF), hex(0x9B5DE5),
                                 hex(0xFF9F40)};
    std::vector<SheetFrame> out;
    for (int i = first; i <= last; ++i) {
        out.push_back({fmt("popper_%s%05d.png", "", i), render(kPopperWidth, kPopperHeight, scale, [&](cairo_t* cr) {
                           double wiggle = 0, stretch = 1;
                           // Up to frame 10 the cone wiggles by at most 0.12 radians. Frames 11 to
                           // 13 press it down to 0.92, 0.84 and 0.76 of its height, and frame 14
                           // springs it to 1.08, which settles through 1.04 to 1 at frame 16.
                           if (i <= 10) wiggle = 0.12 * std::sin(i * 1.9);
                           if (i > 10 && i <= 13) stretch = 1 - 0.08 * (i - 10);
                           if (i > 13 && i <= 16) stretch = 1.12 - 0.04 * (i - 13);
                           cairo_save(cr);
                           cairo_translate(cr, kPopperFootX, kPopperFootY);
                           cairo_rotate(cr, wiggle);
                           cairo_scale(cr, 2 - stretch, stretch);
                           paintPixmap(cr, cone, -15, -38, 30, 52);
                           // Drops the wiggle and stretch, so the burst below is placed in plain
                           // canvas coordinates.
                           cairo_restore(cr);
                           if (i < 14) return;
                           const double t = i - 14;  // frames since the pop
                           const double mouthY = kPopperFootY - 34;
                           // The flash lasts four frames: its radius grows from 10 to 22 while its
                           // opacity falls from 0.9 to 0.3.
                           if (t < 4) glow(cr, kPopperFootX, mouthY - 4, 10 + 4 * t, hex(0xFFF2A8), 0.9 - 0.2 * t);
                           // Started anew with the same seed in each frame, so a given piece gets
                           // the same angle, speed and spin every time and follows one path
                           // through the animation. Keep the number and order of the draws fixed,
                           // or the pieces will jump between frames.
                           Scatter s(7);
                           // Full strength up to frame 33, then one seventh less with each frame,
                           // which reaches zero at frame 40.
                           const double fade = i > 33 ? 1 - (i - 33) / 7.0 : 1;
                           for (int k = 0; k < 26; ++k) {
                               const double angle = -M_PI / 2 + s.between(-0.75, 0.75);
                               const double speed = s.between(2.0, 4.2);
                               const double spin = s.between(-0.6, 0.6);
                               const Rgb c = kConfetti[k % 6];
                               // The pieces shoot out fast and slow down: the share of the way
                               // covered is 0 at the pop and about 0.89 ten frames later. The fall
                               // added to y grows with the square of time, 4.5 points after ten
                               // frames and 18 after twenty.
                               const double drag = 1 - std::exp(-t * 0.22);
                               const double x = kPopperFootX + std::cos(angle) * speed * drag * 14;
                               const double y = mouthY + std::sin(angle) * speed * drag * 16 + 0.045 * t * t;
                               // Pieces near the top or bottom edge are left out instead of being
                               // cut. The test comes after the three random draws, so leaving a
                               // piece out does not alter the values of those after it.
                               if (y < 2 || y > kPopperHeight - 2) continue;
                               cairo_save(cr);
                               cairo_translate(cr, x, y);
                               cairo_rotate(cr, spin * t);
                               if (k % 3 == 0) {
                                   ellipse(cr, 0, 0, 1.8, 1.8);
                               } else {
                                   cairo_rectangle(cr, -2.2, -1.1, 4.4, 2.2);
                               }
                               setColor(cr, c, fade);
                               cairo_fill(cr);
                               cairo_restore(cr);
                           }
                           // Two streamers curling out of the mouth.
                           for (int k = 0; k < 2; ++k) {
                               // The streamers grow from nothing at the pop to full length eight
                               // frames later, because each offset from the mouth is multiplied by
                               // the reach.
                               const double reach = std::min(1.0, t / 8);
                               const double side = k ? 1 : -1;
                               cairo_move_to(cr, kPopperFootX, mouthY);
                               cairo_curve_to(cr, kPopperFootX + side * 14 * reach, mouthY - 26 * reach,
                                              kPopperFootX - side * 10 * reach, mouthY - 34 * reach,
                                              kPopperFootX + side * 18 * reach, mouthY - 48 * reach + 0.02 * t * t);
                               // Unlike the confetti, the streamers do not fade below half
                               // strength.
                               setColor(cr, k ? hex(0xFF5A8C) : hex(0x6BCB77), std::max(0.5, fade));
                               cairo_set_line_width(cr, 1.6);
                               cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
                               cairo_stroke(cr);
                           }
                       })});
    }
    return out;
}

// Trays, tub, buttons -----------------------------------------------------------------------------

Pixmap tray(double scale) {
    const double w = kWindowWidth, h = kTrayHeight;
    return render(w, h, scale, [&](cairo_t* cr) {
        softShadow(cr, [&](cairo_t* k) { roundedRect(k, 6, 12, w - 12, h, 18); }, 6, 0.35);
        // The shape starts at y 10 but keeps the full height, so its lower corners fall outside
        // the canvas and the tray seems to run on past the bottom edge.
        roundedRect(cr, 2, 10, w - 4, h, 18);
        fillVertical(cr, 10, hex(0xF2C48D), h, hex(0xD79A5B));
        roundedRect(cr, 14, 22, w - 28, h, 12);
        fillVertical(cr, 22, hex(0xE2AC6E), h, hex(0xF0C48E));
        // Six lines of wood grain, 13 points apart from y 34 to 99, each bent slightly so that
        // they do not look ruled.
        for (int i = 0; i < 6; ++i) {
            const double y = 34 + i * 13;
            cairo_move_to(cr, 20, y);
            cairo_curve_to(cr, w * 0.3, y + 2, w * 0.7, y - 2, w - 20, y + 1);
            setColor(cr, hex(0xC98B4E), 0.35);
            cairo_set_line_width(cr, 0.8);
            cairo_stroke(cr);
        }
        // The outline is built again and stroked after the inner panel and the grain, so the edge
        // lies on top of them.
        roundedRect(cr, 2, 10, w - 4, h, 18);
        setColor(cr, hex(0xA96C35));
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        cairo_move_to(cr, 20, 13);
        cairo_line_to(cr, w - 20, 13);
        setColor(cr, kWhite, 0.45);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
    });
}

// A solid band over the lower 55 percent with a row of puffs along its top edge. The band covers
// what would otherwise show between puffs that do not touch. The seed picks the arrangement, so
// layers with different seeds do not repeat each other.
void foamBand(cairo_t* cr, double w, double h, Rgb c, uint32_t seed, double alpha) {
    Scatter s(seed);
    cairo_rectangle(cr, 0, h * 0.45, w, h * 0.55);
    setColor(cr, c, alpha);
    cairo_fill(cr);
    // Runs from left of the canvas to beyond its right edge, so puffs also cover both ends. Each
    // step is 9 to 15 points for puffs 14 to 24 wide, so most of them overlap.
    for (double x = -6; x < w + 10; x += s.between(9, 15)) {
        const double r = s.between(7, 12);
        ellipse(cr, x, h * 0.5 + s.between(-3, 3), r, r * 0.85);
        setColor(cr, c, alpha);
        cairo_fill(cr);
        ellipse(cr, x - r * 0.3, h * 0.5 - r * 0.35, r * 0.35, r * 0.25);
        setColor(cr, kWhite, 0.8 * alpha);
        cairo_fill(cr);
    }
}

// The highlight is sized and placed in proportion to the radius, up and to the left, so small and
// large bubbles look lit from the same side.
void bubbleRing(cairo_t* cr, double x, double y, double r) {
    ellipse(cr, x, y, r, r);
    setColor(cr, hex(0xE8F6FF), 0.35);
    cairo_fill_preserve(cr);
    setColor(cr, hex(0x9CCFEA), 0.9);
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    ellipse(cr, x - r * 0.35, y - r * 0.35, r * 0.28, r * 0.2);
    setColor(cr, kWhite, 0.9);
    cairo_fill(cr);
}

std::vector<SheetFrame> washing(double scale) {
    const double w = kWindowWidth, h = kWashTubHeight;
    const Rgb tub = hex(0x5BB6E8);
    std::vector<SheetFrame> out;
    out.push_back({"Tray_back.png", render(w, h, scale, [&](cairo_t* cr) {
                       // The rim's light line and the water stay inside the tub's rounded top corners.
                       const auto outline = [&](cairo_t* c) { roundedRect(c, 0, 0, w, h + 20, 26); };
                       // Painted from the back forwards: the tub's wall, the light rim from y 4 to
                       // 10, then the half-transparent water from y 10 down. The outline is 20
                       // points taller than the canvas, which puts its lower corners out of sight.
                       clippedShape(cr, outline, [&](cairo_t* c) {
                           cairo_rectangle(c, 0, 0, w, h);
                           fillVertical(c, 0, darker(tub, 0.25), h, darker(tub, 0.05));
                           cairo_rectangle(c, 0, 4, w, 6);
                           setColor(c, lighter(tub, 0.3));
                           cairo_fill(c);
                           cairo_rectangle(c, 0, 10, w, h);
                           fillVertical(c, 10, hex(0xBEE6FA), h, hex(0x8FD0F0), 0.55);
                       }, {}, 0);
                   })});
    out.push_back({"Tray_front.png", render(w, 56, scale, [&](cairo_t* cr) {
                       // Begins 10 points left of the canvas and ends 10 points right of it, so
                       // the front's upright sides do not show and it fills the window's width.
                       roundedRect(cr, -10, 6, w + 20, 60, 14);
                       fillVertical(cr, 6, tub, 56, darker(tub, 0.2));
                       roundedRect(cr, -10, 6, w + 20, 10, 5);
                       setColor(cr, lighter(tub, 0.35));
                       cairo_fill(cr);
                       // Nine studs, 52.5 points apart, centred from x 30 to 450. That leaves
                       // equal margins in a window 480 points wide; another width needs another
                       // step.
                       for (int i = 0; i < 9; ++i) {
                           ellipse(cr, 30 + i * 52.5, 36, 6, 6);
                           setColor(cr, lighter(tub, 0.25), 0.8);
                           cairo_fill(cr);
                       }
                   })});
    // The foam strips share a size but differ in seed, tint and opacity, so front and back stay
    // distinguishable when they overlap.
    out.push_back({"Foam_front.png", render(w, 44, scale, [&](cairo_t* cr) { foamBand(cr, w, 44, kWhite, 3, 0.95); })});
    out.push_back({"Foam_back.png", render(w, 44, scale, [&](cairo_t* cr) { foamBand(cr, w, 44, hex(0xEAF6FD), 9, 0.9); })});
    for (auto [name, seed] : {std::pair{"Bubbles_front.png", 4u}, std::pair{"Bubbles_back.png", 11u}}) {
        out.push_back({name, render(w, 44, scale, [&](cairo_t* cr) {
                           Scatter s(seed);
                           // Centres between 6 and 38 with radii up to 5 keep the rings within y 1
                           // to 43 of the 44 point strip.
                           for (double x = 4; x < w; x += s.between(8, 16)) bubbleRing(cr, x, s.between(6, 38), s.between(2, 5));
                       })});
    }
    for (auto [name, seed] : {std::pair{"Bubbles1.png", 21u}, std::pair{"Bubbles2.png", 33u}}) {
        out.push_back({name, render(40, 60, scale, [&](cairo_t* cr) {
                           Scatter s(seed);
                           // Centres and radii are chosen so that no bubble is cut: with the
                           // largest radius of 6.5, x stays between 1.5 and 38.5 of 40 and y
                           // between 1.5 and 58.5 of 60.
                           for (int i = 0; i < 9; ++i) bubbleRing(cr, s.between(8, 32), s.between(8, 52), s.between(2.5, 6.5));
                       })});
    }
    return out;
}

// The face stays 3 points inside the canvas, which leaves room for the white ring and the shadow.
// Pressed, it turns darker, moves down by a point and casts a weaker shadow, so it seems to sink.
void roundButton(cairo_t* cr, double d, Rgb c, bool down) {
    const double r = d / 2 - 3;
    softShadow(cr, [&](cairo_t* k) { ellipse(k, d / 2, d / 2 + 2.5, r, r); }, 3, down ? 0.2 : 0.35);
    const Rgb face = down ? darker(c, 0.18) : c;
    ellipse(cr, d / 2, d / 2 + (down ? 1 : 0), r, r);
    // The light end of the gradient lies up and to the left of the centre, which makes the face
    // look domed.
    cairo_pattern_t* g = cairo_pattern_create_radial(d * 0.4, d * 0.35, 2, d / 2, d / 2, r);
    cairo_pattern_add_color_stop_rgb(g, 0, lighter(face, 0.35).r, lighter(face, 0.35).g, lighter(face, 0.35).b);
    cairo_pattern_add_color_stop_rgb(g, 1, face.r, face.g, face.b);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    // The context holds its own reference to the source, so this gives up only the one from the
    // creation.
    cairo_pattern_destroy(g);
    setColor(cr, kWhite);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
}

Pixmap playButton(double scale) {
    const double d = 96;
    return render(d, d, scale, [&](cairo_t* cr) {
        roundButton(cr, d, hex(0x3CC35A), false);
        // The triangle reaches from x 38.4 to 69.1, and its centre of gravity is at about 48.6,
        // close to the button's middle at 48, so it looks centred although its box is not.
        cairo_move_to(cr, d * 0.4, d * 0.3);
        cairo_line_to(cr, d * 0.72, d * 0.5);
        cairo_line_to(cr, d * 0.4, d * 0.7);
        cairo_close_path(cr);
        // Stroking with round joins before filling softens the corners and makes the triangle 2.5
        // points larger on every side.
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        setColor(cr, kWhite);
        cairo_set_line_width(cr, 5);
        cairo_stroke_preserve(cr);
        cairo_fill(cr);
    });
}

Pixmap parentsButton(double scale, bool down) {
    const double d = 44;
    return render(d, d, scale, [&](cairo_t* cr) {
        softShadow(cr, [&](cairo_t* k) { roundedRect(k, 4, 5, d - 8, d - 8, 9); }, 2.5, 0.3);
        roundedRect(cr, 3, 3 + (down ? 1 : 0), d - 6, d - 6, 9);
        setColor(cr, down ? hex(0x3A74C9) : hex(0x4D96FF));
        cairo_fill_preserve(cr);
        setColor(cr, kWhite);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        // A padlock.
        cairo_new_path(cr);
        // The upper half of a circle forms the shackle. The lock's body starts at the height of
        // the circle's centre and covers both ends. Both use the white still set from the border.
        cairo_arc(cr, d / 2, d * 0.42, 6, M_PI, 2 * M_PI);
        cairo_set_line_width(cr, 2.6);
        cairo_stroke(cr);
        roundedRect(cr, d / 2 - 9, d * 0.42, 18, 13, 2.5);
        cairo_fill(cr);
        ellipse(cr, d / 2, d * 0.42 + 6, 1.8, 2.2);
        // The keyhole takes the same colour as the button's face in either state, so it looks like
        // a hole through the lock.
        setColor(cr, down ? hex(0x3A74C9) : hex(0x4D96FF));
        cairo_fill(cr);
    });
}

Pixmap iconButton(double scale, bool home, bool down) {
    const double d = 58;
    return render(d, d, scale, [&](cairo_t* cr) {
        roundButton(cr, d, home ? hex(0xFF9F40) : hex(0x3CC35A), down);
        // The symbol is drawn round the origin and moves down by the same point as the face when
        // pressed, so the two stay together.
        cairo_translate(cr, d / 2, d / 2 + (down ? 1 : 0));
        setColor(cr, kWhite);
        if (home) {
            cairo_move_to(cr, -13, -1);
            cairo_line_to(cr, 0, -13);
            cairo_line_to(cr, 13, -1);
            cairo_set_line_width(cr, 3.4);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
            roundedRect(cr, -9, -3, 18, 15, 2);
            cairo_fill(cr);
            roundedRect(cr, -3, 4, 6, 8, 1);
            setColor(cr, home ? hex(0xFF9F40) : hex(0x3CC35A));
            cairo_fill(cr);
        } else {
            cairo_new_path(cr);
            // Runs clockwise from -63 to 243 degrees, 306 in all, which leaves the gap at the top.
            // The arrowhead below sits at the starting end, near (5, -9.8).
            cairo_arc(cr, 0, 0, 11, -M_PI * 0.35, M_PI * 1.35);
            cairo_set_line_width(cr, 3.6);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_stroke(cr);
            cairo_move_to(cr, 4, -15.5);
            cairo_line_to(cr, 12, -9.5);
            cairo_line_to(cr, 3, -5);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
    });
}

Pixmap restartPanel(double scale) {
    const double w = kRestartPanelWidth, h = kRestartPanelHeight;
    return render(w, h, scale, [&](cairo_t* cr) {
        softShadow(cr, [&](cairo_t* k) { roundedRect(k, 4, 6, w - 8, h - 8, 22); }, 4, 0.35);
        roundedRect(cr, 2, 2, w - 6, h - 6, 22);
        fillVertical(cr, 2, hex(0xFFF7E8), h, hex(0xFFE6C2));
        // The outline is built again so that the border lies over the edge of the filled panel.
        roundedRect(cr, 2, 2, w - 6, h - 6, 22);
        setColor(cr, hex(0xFF9F40));
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
        constexpr Rgb kDots[] = {hex(0xFF5A5F), hex(0xFFD93D), hex(0x6BCB77), hex(0x4D96FF), hex(0x9B5DE5)};
        // Bunting along the top, confetti round the buttons (centred at x 92, 56 and 132 from the top).
        cairo_move_to(cr, 34, 14);
        cairo_curve_to(cr, 70, 24, 110, 24, w - 16, 14);
        setColor(cr, hex(0xFF9F40));
        cairo_set_line_width(cr, 1.2);
        cairo_stroke(cr);
        for (int i = 0; i < 6; ++i) {
            // The six flags hang in the middle of six equal spans, so none sits at an end of the
            // string. Their height follows 14 + 20 * t * (1 - t): 15.5 for the outer flags and
            // 18.9 for the two in the middle.
            const double t = (i + 0.5) / 6, x = 34 + t * (w - 50), y = 14 + 4 * 2.5 * t * (1 - t) * 2;
            cairo_move_to(cr, x - 6, y);
            cairo_line_to(cr, x + 6, y);
            cairo_line_to(cr, x, y + 11);
            cairo_close_path(cr);
            // There are five colours for six flags, so the last repeats the first.
            setColor(cr, kDots[i % 5]);
            cairo_fill(cr);
        }
        Scatter s(5);
        for (int i = 0; i < 60; ++i) {
            const double x = s.between(34, w - 14), y = s.between(34, h - 14);
            // The buttons are 58 points across, so a distance of 36 from their centres keeps the
            // middle of each piece 7 points clear of the button's canvas edge.
            if (std::hypot(x - 92, y - 56) < 36 || std::hypot(x - 92, y - 132) < 36) continue;
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_rotate(cr, s.between(0, M_PI));
            cairo_rectangle(cr, -2.4, -1.2, 4.8, 2.4);
            // Restoring resets the transform but not the path, so the rectangle stays turned and
            // in place for the fill below.
            cairo_restore(cr);
            setColor(cr, kDots[i % 5], 0.85);
            cairo_fill(cr);
        }
    });
}

Pixmap loaderPicture(double scale) {
    const double d = 48;
    return render(d, d, scale, [&](cairo_t* cr) {
        constexpr Rgb kBalls[] = {hex(0xFF5A5F), hex(0xFFD93D), hex(0x6BCB77), hex(0x4D96FF)};
        // Four balls a quarter turn apart, clockwise from the top, with radii of 4, 5.3, 6.6 and
        // 7.9. The largest reaches 15 + 7.9 = 22.9 points from the centre, within the 24
        // available.
        for (int i = 0; i < 4; ++i) {
            const double a = i * M_PI / 2 - M_PI / 2;
            const double r = 4 + i * 1.3;
            const double x = d / 2 + std::cos(a) * 15, y = d / 2 + std::sin(a) * 15;
            ellipse(cr, x, y, r, r);
            setColor(cr, kBalls[i]);
            cairo_fill(cr);
            ellipse(cr, x - r * 0.3, y - r * 0.3, r * 0.35, r * 0.3);
            setColor(cr, kWhite, 0.7);
            cairo_fill(cr);
        }
    });
}

}  // namespace

Pixmap drawLoader(double scale) { return loaderPicture(scale); }

namespace art {

// Picks the drawing by the sheet's exact name. A name that matches nothing gives an empty list, so
// a misspelt sheet shows up as missing frames and not as an error.
std::vector<SheetFrame> itemSheet(const std::string& sheet, double scale) {
    if (sheet == "Start.plist") {
        return {{"Play_button.png", playButton(scale)},
                {"Button_parents_normal.png", parentsButton(scale, false)},
                {"Button_parents_normal_pressed.png", parentsButton(scale, true)}};
    }
    if (sheet == "Restart.plist") {
        return {{"RestartMenuBackground.png", restartPanel(scale)},
                {"RestartMenuHouse.png", iconButton(scale, true, false)},
                {"RestartMenuHouseDown.png", iconButton(scale, true, true)},
                {"RestartMenyReplayButton.png", iconButton(scale, false, false)},
                {"RestartMenyReplayButtonDown.png", iconButton(scale, false, true)}};
    }
    if (sheet == "Tray.plist") return {{"Tray.png", tray(scale)}};
    if (sheet == "Washing.plist") return washing(scale);
    if (sheet == "Glasses.plist") {
        return {{"Glass_back.png", glassBack(scale)},
                {"Glass_front.png", glassFront(scale)},
                {"Juice_red.png", juice(kRed, scale)},
                {"Juice_yellow.png", juice(kYellow, scale)}};
    }
    if (sheet == "Jugs.plist") return jugs(scale);
    if (sheet == "TrayGifts.plist") {
        std::vector<SheetFrame> out;
        // Only the last frame of each gift is kept, the small tray picture; this depends on the
        // order in which giftFrames returns them.
        for (const std::string& gift : giftNames()) out.push_back(giftFrames(gift, scale).back());
        // The canvas is 12 points wider than the gift, and the ellipse stays 10 points clear of
        // either side, so the soft edge has room to fade out.
        out.push_back({"Gift_lift_shadow.png", render(kGiftWidth + 12, kGiftWidth * 0.6, scale, [&](cairo_t* cr) {
                           softShadow(cr, [&](cairo_t* k) { ellipse(k, kGiftWidth / 2 + 6, kGiftWidth * 0.3, kGiftWidth / 2 - 4, kGiftWidth * 0.2); },
                                      5, 0.45);
                       })});
        return out;
    }
    if (sheet.ends_with("/Gift.plist")) {
        // The folder in front of the slash names the gift. It is put into lower case because
        // giftLook, paperPattern and the frame names work with that form: "Panda/Gift.plist" gives
        // "panda".
        std::string gift = sheet.substr(0, sheet.find('/'));
        // tolower is undefined for negative values, which a plain char may hold, hence the cast.
        for (char& ch : gift) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        std::vector<SheetFrame> frames = giftFrames(gift, scale);
        frames.pop_back();  // the tray's picture lives in TrayGifts
        return frames;
    }
    for (const Surprise& s : surprises()) {
        if (sheet == "gift_" + s.name + ".plist") return surpriseFrames(s, scale);
    }
    if (sheet == "Darir_Poppers.plist") return popperFrames(scale, 1, kPopperFrames);
    // The two part sheets meet at frames 20 and 21 without a gap or a repeat, so together they
    // hold the same frames as the whole sheet above. A change to either limit must be made to
    // both.
    if (sheet == "Darir_Poppers1.plist") return popperFrames(scale, 1, 20);
    if (sheet == "Darir_Poppers2.plist") return popperFrames(scale, 21, kPopperFrames);
    return {};
}

}  // namespace art

}  // namespace resgen
