// The cakes and what is cut from them, the plates and the candles with their flames.
#include <cmath>
#include <cstdio>
#include <tuple>

#include "game/resources/Art.h"
#include "game/resources/Design.h"
#include "game/resources/Manifest.h"

namespace resgen {

using namespace design;

// Paints the cakes, cut pieces, plates, candles and flames with cairo, in design units that render
// turns into pictures at the asked scale. partySheet takes the theme from the part of the sheet
// name before the slash, fetches that theme's colours here and hands them to the drawing helpers.
// drawCakePieces is a separate entry: it renders the whole cake once and copies the pieces out of
// that picture, so a change to drawCake reaches the pieces too. Later shapes cover earlier ones,
// so the order of the drawing calls is part of each design.
const Palette& palette(std::string_view theme) {
    static const Palette kDragon{hex(0x6CC24A), hex(0x3E8E3A), hex(0xD4F2C0), hex(0xFF8C42), hex(0xFFD23F),
                                 hex(0xF7C978), hex(0xFFF3D6), hex(0xC9EDB3), hex(0x93D473)};
    static const Palette kPanda{hex(0xFFFFFF), hex(0x2F2F3A), hex(0xF4F4F8), hex(0xFF8FB1), hex(0x8CC63F),
                                hex(0x8A5A44), hex(0xFFFFFF), hex(0xE6F5DA), hex(0xA6DB85)};
    static const Palette kRainbow{hex(0xFFB3D9), hex(0xD9559B), hex(0xFFE6F3), hex(0x6EC6FF), hex(0xFFE066),
                                  hex(0xFFE1A8), hex(0xFFFFFF), hex(0xFFF4FA), hex(0xFFC2E2)};
    if (theme == "Panda") return kPanda;
    if (theme == "Rainbow") return kRainbow;
    // Any other name gets the dragon colours. Sheet names without a theme, such as
    // "Shadows.plist", land here as well, because partySheet asks for a palette before it looks at
    // which sheet is wanted.
    return kDragon;
}

namespace {

// The loops and the modulo that index this array have the count 6 written out, so adding or
// removing a colour means changing them too.
constexpr Rgb kRainbowColours[] = {hex(0xFF5A5F), hex(0xFF9F40), hex(0xFFD93D), hex(0x6BCB77), hex(0x4D96FF),
                                   hex(0x9B5DE5)};

// The format must take exactly one int. A result longer than 63 characters is cut off by snprintf
// rather than overrunning the buffer.
std::string fmt(const char* format, int a) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, a);
    return buffer;
}

// The theme's picture on the cake's top, centred on (cx, cy), about `size` across.
void cakeMotif(cairo_t* cr, const std::string& theme, double cx, double cy, double size) {
    // The motifs are drawn in a box about 60 units wide around the origin. The cake asks for 58,
    // so shapes and line widths alike shrink to about 0.97.
    const double s = size / 60;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, s, s);
    if (theme == "Dragon") {
        const Palette& p = palette(theme);
        // Spikes, head, snout, eyes, nostrils, a smile.
        setColor(cr, p.accent);
        // Five copies of one spike are turned about the head's centre, from -0.9 to 0.9 radians.
        // They are painted before the head so that it lies over them.
        for (int i = -2; i <= 2; ++i) {
            cairo_save(cr);
            cairo_rotate(cr, i * 0.45);
            cairo_move_to(cr, -6, -22);
            cairo_line_to(cr, 0, -34);
            cairo_line_to(cr, 6, -22);
            cairo_close_path(cr);
            cairo_fill(cr);
            cairo_restore(cr);
        }
        ellipse(cr, 0, 0, 24, 22);
        setColor(cr, hex(0x4FAE3B));
        cairo_fill_preserve(cr);
        setColor(cr, hex(0x2E7A2A));
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        ellipse(cr, 0, 10, 15, 10);
        setColor(cr, hex(0x9EDB7E));
        cairo_fill(cr);
        for (int side : {-1, 1}) {
            ellipse(cr, side * 9, -6, 6, 7);
            setColor(cr, {1, 1, 1});
            cairo_fill(cr);
            // The pupil sits one unit nearer the middle than the white of the eye, and the glint
            // one more, which turns both eyes slightly inwards.
            ellipse(cr, side * 8, -5, 3.2, 4);
            setColor(cr, hex(0x1E2A1E));
            cairo_fill(cr);
            ellipse(cr, side * 7, -7, 1.2, 1.2);
            setColor(cr, {1, 1, 1});
            cairo_fill(cr);
            ellipse(cr, side * 5, 8, 1.6, 1.2);
            setColor(cr, hex(0x2E7A2A));
            cairo_fill(cr);
        }
        // cairo_arc draws a line from the current point if there is one, so the path is emptied
        // first. With y pointing down, the angles from 0.3 to pi - 0.3 run through the lower half
        // and make a smile.
        cairo_new_path(cr);
        cairo_arc(cr, 0, 11, 7, 0.3, M_PI - 0.3);
        setColor(cr, hex(0x2E7A2A));
        cairo_set_line_width(cr, 1.6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
    } else if (theme == "Panda") {
        const Rgb black = hex(0x2F2F3A);
        // The ears come before the head, which then hides their inner parts.
        for (int side : {-1, 1}) {
            ellipse(cr, side * 19, -19, 9, 9);
            setColor(cr, black);
            cairo_fill(cr);
        }
        ellipse(cr, 0, 0, 25, 22);
        setColor(cr, {1, 1, 1});
        cairo_fill_preserve(cr);
        setColor(cr, hex(0xCFCFD8));
        cairo_set_line_width(cr, 1.5);
        cairo_stroke(cr);
        for (int side : {-1, 1}) {
            cairo_save(cr);
            cairo_translate(cr, side * 9, -3);
            cairo_rotate(cr, side * -0.5);
            ellipse(cr, 0, 0, 6, 8);
            setColor(cr, black);
            cairo_fill(cr);
            // The tilt belongs to the dark patch alone; the eye's glint and the cheek are placed
            // in the upright coordinates.
            cairo_restore(cr);
            ellipse(cr, side * 8.5, -4, 2.2, 2.4);
            setColor(cr, {1, 1, 1});
            cairo_fill(cr);
            ellipse(cr, side * 16, 8, 4, 2.6);
            setColor(cr, hex(0xFF9DBB), 0.8);
            cairo_fill(cr);
        }
        ellipse(cr, 0, 6, 3.6, 2.6);
        setColor(cr, black);
        cairo_fill(cr);
        cairo_new_path(cr);
        cairo_arc(cr, -2.5, 9, 2.5, 0.2, M_PI - 0.2);
        cairo_arc(cr, 2.5, 9, 2.5, 0.2, M_PI - 0.2);
        cairo_set_line_width(cr, 1.4);
        cairo_stroke(cr);
    } else {
        // Rainbow arcs over two clouds.
        cairo_set_line_width(cr, 5.2);
        for (int i = 0; i < 6; ++i) {
            cairo_new_path(cr);
            cairo_arc(cr, 0, 10, 30 - i * 5, M_PI, 2 * M_PI);
            setColor(cr, kRainbowColours[i]);
            cairo_stroke(cr);
        }
        // The clouds follow the arcs so that they cover the outer bands' feet. The offsets inside
        // a cloud are not mirrored: both have the same shape.
        for (int side : {-1, 1}) {
            setColor(cr, {1, 1, 1});
            for (auto [dx, dy, r] : {std::tuple{-6.0, 0.0, 7.0}, {2.0, -4.0, 8.0}, {9.0, 1.0, 6.0}}) {
                ellipse(cr, side * 26 + dx, 12 + dy, r, r);
                cairo_fill(cr);
            }
        }
    }
    cairo_restore(cr);
}

// Piped rosettes along the top face's border.
void rosettes(cairo_t* cr, const Palette& p, const std::string& theme) {
    const double x0 = kCakePad + 7, x1 = kCakeWidth - kCakePad - 7;
    const double y0 = kCakePad + 7, y1 = kCakePad + 3 * kCakeCellHeight - 7;
    int n = 0;
    // The counter n runs on through all four sides, so the colours keep alternating round the
    // corners. Each rosette is a shadow, a body and a glint, painted in that order.
    auto dot = [&](double x, double y) {
        const Rgb c = theme == "Rainbow" ? kRainbowColours[n % 6] : (n % 2 ? p.accent : p.accent2);
        ++n;
        ellipse(cr, x, y + 0.8, 3.6, 3.3);
        setColor(cr, darker(c, 0.25), 0.5);
        cairo_fill(cr);
        ellipse(cr, x, y, 3.4, 3.1);
        setColor(cr, c);
        cairo_fill(cr);
        ellipse(cr, x - 1, y - 1, 1.1, 0.9);
        setColor(cr, {1, 1, 1}, 0.7);
        cairo_fill(cr);
    };
    // The walk goes clockwise: 11 dots along the top, 7 down the right, 11 back along the bottom,
    // 7 up the left. The side loops leave out the corners, which the rows already hold. The total
    // of 36 divides by both 2 and 6, so the colour pattern closes without a break; keep that when
    // changing the counts.
    for (int i = 0; i <= 10; ++i) dot(x0 + (x1 - x0) * i / 10, y0);
    for (int i = 1; i <= 7; ++i) dot(x1, y0 + (y1 - y0) * i / 8);
    for (int i = 10; i >= 0; --i) dot(x0 + (x1 - x0) * i / 10, y1);
    for (int i = 7; i >= 1; --i) dot(x0, y0 + (y1 - y0) * i / 8);
}

// Works from back to front: front face, its shading, the drips, the top face, then the
// decorations. The front face starts 20 units above the edge so that its upper rounded corners
// disappear under the drips and the top face.
void drawCake(cairo_t* cr, const std::string& theme) {
    const Palette& p = palette(theme);
    const double x = kCakePad, w = kCakeWidth - 2 * kCakePad;
    const double topY = kCakePad, topH = 3 * kCakeCellHeight;
    const double frontY = topY + topH, frontH = kCakeFrontHeight;

    // Front face: sponge with cream layers (rainbow layers for the rainbow cake).
    roundedRect(cr, x, frontY - 20, w, frontH + 20, 14);
    // The clip keeps the square-cornered bands and the shading inside the rounded front face until
    // it is reset below.
    cairo_clip(cr);
    if (theme == "Rainbow") {
        const double band = (frontH + 20) / 6;
        for (int i = 0; i < 6; ++i) {
            // Each band is half a unit taller than its share, so the next one overlaps it and no
            // thin seam appears between them.
            cairo_rectangle(cr, x, frontY - 20 + i * band, w, band + 0.5);
            setColor(cr, lighter(kRainbowColours[i], 0.25));
            cairo_fill(cr);
        }
    } else {
        cairo_rectangle(cr, x, frontY - 20, w, frontH + 20);
        setColor(cr, p.sponge);
        cairo_fill(cr);
        for (double y : {frontY + 8, frontY + 15}) {
            cairo_rectangle(cr, x, y, w, 2.4);
            setColor(cr, theme == "Dragon" ? p.icing : p.cream);
            cairo_fill(cr);
        }
    }
    // Side shading.
    cairo_pattern_t* shade = cairo_pattern_create_linear(x, 0, x + w, 0);
    cairo_pattern_add_color_stop_rgba(shade, 0, 0, 0, 0, 0.16);
    cairo_pattern_add_color_stop_rgba(shade, 0.25, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(shade, 0.75, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(shade, 1, 0, 0, 0, 0.16);
    cairo_set_source(cr, shade);
    // Paint fills the whole clip, so the shading darkens both ends of the front face and leaves
    // its middle half untouched.
    cairo_paint(cr);
    cairo_pattern_destroy(shade);
    // This drops every clip on the context, including one set by a caller, so a caller that needs
    // its own clip must not rely on it after drawCake.
    cairo_reset_clip(cr);

    // Icing drips over the front.
    cairo_new_path(cr);
    cairo_move_to(cr, x, frontY - 10);
    const int drips = 11;
    for (int i = 0; i < drips; ++i) {
        const double a = x + w * i / drips, b = x + w * (i + 1) / drips;
        // The depth lies between 4 and 7 and depends on i alone, so the drips look uneven but come
        // out the same each time. The curve reaches three quarters of the way to its control
        // points: depth 7 hangs 7 units below the edge, depth 4 hangs 4.75. Both stay above the
        // first cream layer at 8.
        const double depth = 4 + 3 * std::fabs(std::sin(i * 1.7));
        cairo_line_to(cr, a, frontY + 1);
        cairo_curve_to(cr, a, frontY + depth + 2, b, frontY + depth + 2, b, frontY + 1);
    }
    cairo_line_to(cr, x + w, frontY - 10);
    cairo_close_path(cr);
    setColor(cr, theme == "Panda" ? hex(0x5B3A2E) : p.icingDark);
    cairo_fill(cr);

    // Top face.
    roundedRect(cr, x, topY, w, topH, 14);
    cairo_pattern_t* top = cairo_pattern_create_radial(x + w * 0.4, topY + topH * 0.3, 5, x + w / 2, topY + topH / 2, w * 0.7);
    cairo_pattern_add_color_stop_rgb(top, 0, p.icingLight.r, p.icingLight.g, p.icingLight.b);
    cairo_pattern_add_color_stop_rgb(top, 1, p.icing.r, p.icing.g, p.icing.b);
    cairo_set_source(cr, top);
    cairo_fill_preserve(cr);
    // The context holds its own reference to the pattern, so it can be released here while still
    // set as the source.
    cairo_pattern_destroy(top);
    setColor(cr, darker(p.icing, 0.12));
    cairo_set_line_width(cr, 1.2);
    cairo_stroke(cr);
    rosettes(cr, p, theme);
    cakeMotif(cr, theme, x + w / 2, topY + topH / 2 + 2, 58);
}

// Bites taken out of a piece, in piece points; state s has lost the first kBitesAt[s - 1].
struct Bite {
    double x, y, r;
};
// The order matters: a later state keeps the earlier bites and adds the next ones, so moving an
// entry changes which state it first shows in.
constexpr Bite kBites[] = {{46, 2, 15}, {28, -1, 13}, {47, 24, 13}, {12, 3, 13}, {30, 24, 14},
                           {47, 45, 13}, {6, 27, 12}, {27, 46, 13}, {16, 40, 8}};
// Entries are running totals, not bites per step: state 3 has the first 3 bites, state 4 the first
// 6. All states but the last read an entry, so with these five kCakePieceStates may not exceed 6,
// and no total may exceed the length of kBites.
constexpr int kBitesAt[] = {0, 1, 3, 6, 9};

void crumbs(cairo_t* cr, const Palette& p, uint32_t seed) {
    Scatter s(seed);
    for (int i = 0; i < 9; ++i) {
        const double x = s.between(10, 38), y = s.between(22, 48), r = s.between(0.9, 2.1);
        ellipse(cr, x, y, r * 1.2, r);
        // Of the nine crumbs, numbers 0, 3 and 6 take the icing's colour and the other six the
        // sponge's.
        setColor(cr, i % 3 == 0 ? p.icing : p.sponge);
        cairo_fill_preserve(cr);
        setColor(cr, darker(p.sponge, 0.35), 0.6);
        cairo_set_line_width(cr, 0.35);
        cairo_stroke(cr);
    }
}

}  // namespace

namespace art {

Pixmap cakeWhole(const std::string& theme, double scale) {
    return render(kCakeWidth, kCakeHeight, scale, [&](cairo_t* cr) { drawCake(cr, theme); });
}

}  // namespace art

// The pieces come out row by row, left to right, with all states of one piece together. State s of
// the piece at row r, column c is at index (r * 3 + c) * kCakePieceStates + s - 1, and callers
// have to count the same way.
std::vector<Pixmap> drawCakePieces(const std::string& theme, double scale) {
    const Pixmap whole = art::cakeWhole(theme, scale);
    const Palette& p = palette(theme);
    std::vector<Pixmap> out;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const double cellX = kCakePad + c * kCakeCellWidth, cellY = kCakePad + r * kCakeCellHeight;
            const double frontY = kCakePad + 3 * kCakeCellHeight;
            const Pixmap first = render(kPieceWidth, kPieceHeight, scale, [&](cairo_t* cr) {
                // The cell of the top face, then the front face of its column under it.
                cairo_save(cr);
                cairo_rectangle(cr, kPiecePad, kPiecePad + kCakeCellHeight, kCakeCellWidth, kCakeFrontHeight);
                cairo_clip(cr);
                // The whole cake is shifted until the front face of this column falls under the
                // piece's top, and the clip hides the rest. Pieces of the upper rows get a front
                // this way too, though the uncut cake never shows one there. For the bottom row
                // this shift equals the one used for the top cell.
                paintPixmap(cr, whole, kPiecePad - cellX, kPiecePad + kCakeCellHeight - frontY, kCakeWidth, kCakeHeight);
                cairo_restore(cr);
                cairo_save(cr);
                cairo_rectangle(cr, kPiecePad, kPiecePad, kCakeCellWidth, kCakeCellHeight);
                cairo_clip(cr);
                paintPixmap(cr, whole, kPiecePad - cellX, kPiecePad - cellY, kCakeWidth, kCakeHeight);
                // The cut edges.
                cairo_rectangle(cr, kPiecePad, kPiecePad, kCakeCellWidth, kCakeCellHeight);
                setColor(cr, darker(p.icing, 0.3), 0.45);
                cairo_set_line_width(cr, 1.2);
                // The line is centred on the cell's border and the clip is still on, so just the
                // inner half, 0.6 of the 1.2 units, is visible.
                cairo_stroke(cr);
                cairo_restore(cr);
            });
            for (int state = 1; state <= kCakePieceStates; ++state) {
                out.push_back(render(kPieceWidth, kPieceHeight, scale, [&](cairo_t* cr) {
                    // The last state shows crumbs in place of the piece. The seed runs from 1 to
                    // 9, a different one for each cell.
                    if (state == kCakePieceStates) {
                        crumbs(cr, p, uint32_t(r * 3 + c + 1));
                        return;
                    }
                    paintPixmap(cr, first, 0, 0, kPieceWidth, kPieceHeight);
                    // From here on drawing erases: whatever the source covers is removed from the
                    // piece. The black set below matters for its full opacity, not its colour.
                    // Anything to be painted normally has to come before this line.
                    cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
                    for (int b = 0; b < kBitesAt[state - 1]; ++b) {
                        // Without a new sub-path cairo would join one circle to the next with a
                        // line and the fill would eat the area between. In state 1 the loop adds
                        // nothing and the piece stays whole.
                        cairo_new_sub_path(cr);
                        cairo_arc(cr, kBites[b].x, kBites[b].y, kBites[b].r, 0, 2 * M_PI);
                    }
                    setColor(cr, {0, 0, 0});
                    cairo_fill(cr);
                }));
            }
        }
    }
    return out;
}

namespace {

Pixmap cakeShadow(const std::string& theme, double scale) {
    const double w = kCakeWidth + 20, h = kCakeHeight + 20;
    return render(w, h, scale, [&](cairo_t* cr) {
        // The shape is 12 units narrower and lower than the cake and sits 2 units below the
        // middle, leaving clear space on all sides for the soft edge.
        softShadow(cr, [&](cairo_t* c) { roundedRect(c, 16, 18, w - 32, h - 32, 16); }, 8, 0.32,
                   darker(palette(theme).icingDark, 0.5));
    });
}

// A round plate seen from above: white with the theme's rim, design 1 to 3.
void drawPlate(cairo_t* cr, const Palette& p, int design, double cx, double cy, double rx, double ry) {
    softShadow(cr, [&](cairo_t* c) { ellipse(c, cx, cy + 1.5, rx - 1, ry - 1); }, 3, 0.35);
    ellipse(cr, cx, cy, rx, ry);
    setColor(cr, {1, 1, 1});
    cairo_fill_preserve(cr);
    setColor(cr, hex(0xD9D4CC));
    cairo_set_line_width(cr, 0.8);
    cairo_stroke(cr);
    // Design 2 normally takes the icing's colour, but the panda's icing is white and would vanish
    // on the white plate, so a nearly white icing is replaced by the second accent.
    const Rgb rim = design == 1 ? p.accent : design == 2 ? (p.icing.r > 0.95 && p.icing.g > 0.95 ? p.accent2 : p.icing) : p.icingDark;
    // The rim band.
    ellipse(cr, cx, cy, rx * 0.93, ry * 0.93);
    ellipse(cr, cx, cy, rx * 0.72, ry * 0.72);
    // Both ellipses are in one path, and the even-odd rule fills just the ring between them. The
    // winding rule is put back straight after, as later fills on this context expect it.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    setColor(cr, lighter(rim, 0.55));
    cairo_fill(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    const int n = design == 3 ? 12 : 16;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        // 0.825 is halfway between the band's edges at 0.72 and 0.93, so the marks sit in the
        // middle of the band.
        const double x = cx + std::cos(a) * rx * 0.825, y = cy + std::sin(a) * ry * 0.825;
        if (design == 2) {
            ellipse(cr, x, y, rx * 0.075, ry * 0.075);
            setColor(cr, rim);
            cairo_fill(cr);
        } else if (design == 1) {
            ellipse(cr, x, y, rx * 0.05, ry * 0.05);
            // The count of 16 is even, so the two colours still alternate where the ring closes.
            setColor(cr, i % 2 ? rim : p.accent2);
            cairo_fill(cr);
        } else {
            cairo_save(cr);
            cairo_translate(cr, x, y);
            cairo_rotate(cr, a);
            cairo_rectangle(cr, -rx * 0.09, -rx * 0.025, rx * 0.18, rx * 0.05);
            // The bar's corners were already turned when they were added to the path, so the
            // transform can be undone before filling. The bar reaches from 0.735 to 0.915 of the
            // radius and stays inside the band.
            cairo_restore(cr);
            setColor(cr, rim);
            cairo_fill(cr);
        }
    }
    // The well and a shine.
    ellipse(cr, cx, cy, rx * 0.62, ry * 0.62);
    setColor(cr, hex(0xF3F0EA));
    cairo_fill(cr);
    cairo_new_path(cr);
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 0.8, M_PI * 1.1, M_PI * 1.45);
    // The scaling bends the arc to the plate's ellipse. It is undone before the stroke, because
    // otherwise the line width would be stretched by rx and ry as well.
    cairo_restore(cr);
    setColor(cr, {1, 1, 1}, 0.9);
    cairo_set_line_width(cr, rx * 0.06);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

Pixmap plate(const Palette& p, int design, double scale) {
    // The extra 6 units leave a margin of 3 round the plate for its shadow.
    const double d = kPlateDiameter + 6;
    return render(d, d, scale, [&](cairo_t* cr) { drawPlate(cr, p, design, d / 2, d / 2, kPlateDiameter / 2, kPlateDiameter / 2); });
}

// The plate seen from the side, as it lies in a stack on the tray.
Pixmap plateInStack(const Pixmap& top, double scale) {
    const double w = kPlateDiameter - 8, h = 22;
    return render(w, h, scale, [&](cairo_t* cr) {
        ellipse(cr, w / 2, h / 2 + 3, w / 2 - 2, 6.5);
        setColor(cr, hex(0xD8D2C8));
        cairo_fill(cr);
        // The view from above is squeezed to 16 units high, ending at 17. The darker ellipse
        // beneath reaches down to 20.5, and the strip left showing is the plate's thickness.
        paintPixmap(cr, top, 0, 1, w, h - 6);
    });
}

Pixmap cakePlate(const Palette& p, double scale) {
    return render(kCakePlateWidth, kCakePlateHeight, scale, [&](cairo_t* cr) {
        // The cake's plate always uses design 1; its unequal half-axes make the same drawing an
        // oval.
        drawPlate(cr, p, 1, kCakePlateWidth / 2, kCakePlateHeight / 2, kCakePlateWidth / 2 - 3, kCakePlateHeight / 2 - 3);
    });
}

Pixmap roundShadow(double d, double scale) {
    return render(d, d, scale, [&](cairo_t* cr) {
        // partySheet passes the plate's diameter plus 14, so the radius here comes to one unit
        // less than the plate's, with 8 units around it for the soft edge.
        softShadow(cr, [&](cairo_t* c) { ellipse(c, d / 2, d / 2, d / 2 - 8, d / 2 - 8); }, 6, 0.45);
    });
}

Pixmap candleStick(const Palette& p, double scale) {
    return render(kCandleWidth, kCandleHeight, scale, [&](cairo_t* cr) {
        const double w = kCandleWidth;
        // The wick runs down to 4 while the body starts at 3.5, so the two overlap and no gap
        // opens between them.
        cairo_move_to(cr, w / 2, 0);
        cairo_line_to(cr, w / 2, 4);
        setColor(cr, hex(0x3A3330));
        cairo_set_line_width(cr, 1.1);
        cairo_stroke(cr);
        roundedRect(cr, 1, 3.5, w - 2, kCandleHeight - 3.5, 1.6);
        cairo_save(cr);
        // Preserving the path lets the same outline serve as the clip and as the white body filled
        // next.
        cairo_clip_preserve(cr);
        setColor(cr, {1, 1, 1});
        cairo_fill(cr);
        // Slanted stripes 3 units high repeat every 6 and drop 4 units from left to right.
        // Starting at -4 puts the first stripe at 0 to 3 on the right edge, so the pattern already
        // covers the top.
        for (double y = -4; y < kCandleHeight; y += 6) {
            cairo_move_to(cr, 0, y);
            cairo_line_to(cr, w, y + 4);
            cairo_line_to(cr, w, y + 7);
            cairo_line_to(cr, 0, y + 3);
            cairo_close_path(cr);
        }
        // Stripes in a nearly white icing would not show on the white body, so that theme gets its
        // accent colour.
        setColor(cr, p.icing.r > 0.95 && p.icing.g > 0.95 ? p.accent : p.icingDark);
        cairo_fill(cr);
        cairo_rectangle(cr, 1, 0, 2, kCandleHeight);
        setColor(cr, {1, 1, 1}, 0.45);
        cairo_fill(cr);
        cairo_restore(cr);
    });
}

// The flame's foot, where the flame sprite's anchor (0.45, 0.11) lies.
constexpr double kWickX = kFlameWidth * 0.45;
constexpr double kWickY = kFlameHeight * 0.89;

Pixmap flame(double scale) {
    return render(kFlameWidth, kFlameHeight, scale, [&](cairo_t* cr) {
        // Two mirrored curves run from the tip to the foot. halfWidth scales the control points,
        // and the curve reaches about 0.71 of it: 5.5 gives a flame some 3.9 units to either side.
        auto drop = [&](double halfWidth, double top, double bottom) {
            cairo_new_path(cr);
            cairo_move_to(cr, kWickX, top);
            cairo_curve_to(cr, kWickX + halfWidth * 0.6, top + 8, kWickX + halfWidth * 1.25, bottom - 6, kWickX, bottom);
            cairo_curve_to(cr, kWickX - halfWidth * 1.25, bottom - 6, kWickX - halfWidth * 0.6, top + 8, kWickX, top);
            cairo_close_path(cr);
        };
        drop(5.5, 12, kWickY);
        setColor(cr, hex(0xFF8A1F));
        cairo_fill(cr);
        drop(3.7, 17, kWickY - 0.5);
        setColor(cr, hex(0xFFCB2F));
        cairo_fill(cr);
        drop(1.8, 25, kWickY - 1.5);
        setColor(cr, hex(0xFFF6C8));
        cairo_fill(cr);
        ellipse(cr, kWickX, kWickY - 1.2, 1.4, 1.8);
        setColor(cr, hex(0x6BA7FF), 0.8);
        cairo_fill(cr);
    });
}

Pixmap puff(double scale) {
    return render(12, 12, scale, [&](cairo_t* cr) { glow(cr, 6, 6, 6, hex(0x8C8C99), 1); });
}

// Renders the flame and the smoke puff once, then composes the frames by moving, scaling and
// fading those pictures. The light frames come first in the result, followed by the smoke frames.
std::vector<SheetFrame> candlelight(double scale) {
    const Pixmap fire = flame(scale);
    std::vector<SheetFrame> out;
    for (int i = 1; i <= kCandleLightFrames; ++i) {
        // The phase covers one full turn without repeating its start, and the sines below use it
        // times 1 or 2, so the last frame leads back into the first without a jump.
        const double phase = 2 * M_PI * (i - 1) / kCandleLightFrames;
        out.push_back({fmt("light/light_%d.png", i), render(kFlameWidth, kFlameHeight, scale, [&](cairo_t* cr) {
                           glow(cr, kWickX, kWickY - 12, 11, hex(0xFFD36B), 0.45 + 0.12 * std::sin(phase * 2));
                           // The glow is painted before this, so it changes in strength but stays
                           // in place. With the origin moved to the wick, the turning and
                           // stretching leave the flame's foot fixed.
                           cairo_translate(cr, kWickX, kWickY);
                           cairo_rotate(cr, 0.06 * std::sin(phase + 0.5));
                           cairo_scale(cr, 1 + 0.07 * std::sin(phase), 1 + 0.1 * std::sin(2 * phase + 1));
                           paintPixmap(cr, fire, -kWickX, -kWickY, kFlameWidth, kFlameHeight);
                       })});
    }
    const Pixmap smoke = puff(scale);
    for (int i = 1; i <= kCandleSmokeFrames; ++i) {
        out.push_back({fmt("smoke/smoke_%d.png", i), render(kFlameWidth, kFlameHeight, scale, [&](cairo_t* cr) {
                           if (i <= 5) {  // the flame dies down
                               // The factor falls from 0.83 at frame 1 to 0.17 at frame 5 and
                               // serves as both size and opacity. At frame 6 it would be 0, a
                               // scale cairo rejects as an invalid matrix, so the branch must end
                               // before that.
                               const double t = 1 - i / 6.0;
                               cairo_save(cr);
                               cairo_translate(cr, kWickX, kWickY);
                               cairo_scale(cr, t, t);
                               paintPixmap(cr, fire, -kWickX, -kWickY, kFlameWidth, kFlameHeight, t);
                               cairo_restore(cr);
                           }
                           for (int j = 0; j < 7; ++j) {
                               // Puff j starts at frame 1 + 2j, so a new one leaves the wick every
                               // second frame. At frame 5 the puffs 0, 1 and 2 have ages 4, 2 and
                               // 0, and the later ones are skipped.
                               const double age = i - (1 + 2 * j);
                               if (age < 0) continue;
                               // Older puffs are fainter, larger and higher. At age 10 the opacity
                               // is 0.5, the size 9.5 and the rise 18.5 units; from age 23 the
                               // opacity is held at 0.
                               const double alpha = std::max(0.0, 0.9 - age * 0.04);
                               const double size = 3.5 + age * 0.6;
                               const double y = kWickY - 3 - age * 1.55;
                               const double x = kWickX + 3.2 * std::sin(age * 0.45 + j);
                               // A puff whose top would cross the picture's upper edge is left out
                               // whole, so none appears with a flat cut.
                               if (y - size / 2 < 0) continue;
                               paintPixmap(cr, smoke, x - size / 2, y - size / 2, size, size, alpha);
                           }
                       })});
    }
    return out;
}

}  // namespace

namespace art {

// Chooses the drawing by the sheet's name and returns its frames with their file names. A name
// without a slash becomes the theme as a whole, which is harmless for the shadow and candlelight
// sheets because they don't use p. A name that matches nothing gives an empty list.
std::vector<SheetFrame> partySheet(const std::string& sheet, double scale) {
    const std::string theme = sheet.substr(0, sheet.find('/'));
    const Palette& p = palette(theme);
    if (sheet.ends_with("/Cake.plist")) {
        const Pixmap big = cakeWhole(theme, scale);
        // The small cake is the finished big picture painted at half size, not a second drawing,
        // so the two can't differ in design.
        const Pixmap small = render(kCakeWidth / 2, kCakeHeight / 2, scale,
                                    [&](cairo_t* cr) { paintPixmap(cr, big, 0, 0, kCakeWidth / 2, kCakeHeight / 2); });
        return {{"Cake_big.png", big}, {"Cake_small.png", small}};
    }
    if (sheet == "Shadows.plist") {
        std::vector<SheetFrame> out;
        for (const std::string& t : themes()) out.push_back({t + "_big_shadow.png", cakeShadow(t, scale)});
        return out;
    }
    if (sheet.ends_with("/Plates.plist")) {
        std::vector<SheetFrame> out;
        int design = 1;
        for (const std::string& name : plateImages(theme)) {
            // The design number follows the order of plateImages, so reordering that list changes
            // which name gets which pattern.
            const Pixmap top = plate(p, design++, scale);
            out.push_back({name, top});
            // Cuts the last four characters, taken to be ".png", before adding the suffix: "a.png"
            // becomes "a_alternative.png". A longer extension would leave part of itself in the
            // name.
            out.push_back({name.substr(0, name.size() - 4) + "_alternative.png", plateInStack(top, scale)});
        }
        out.push_back({"Cake_plate.png", cakePlate(p, scale)});
        out.push_back({"Plate_shadow.png", roundShadow(kPlateDiameter + 14, scale)});
        return out;
    }
    if (sheet.ends_with("/Candle.plist")) return {{"candle.png", candleStick(p, scale)}};
    if (sheet == "Candlelight.plist") return candlelight(scale);
    return {};
}

}  // namespace art

}  // namespace resgen
