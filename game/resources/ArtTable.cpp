// Window-wide pictures: the wooden table, the cloths and their rolls, the darkening mask, the
// start screen's background and the instructions picture.
#include <cmath>

#include "game/resources/Art.h"
#include "game/resources/Design.h"
#include "game/resources/Manifest.h"

namespace resgen {

namespace {

// Users take a colour by index modulo a literal 6, so the length of this list and those literals
// must change together.
constexpr Rgb kRainbow[] = {hex(0xFF5A5F), hex(0xFF9F40), hex(0xFFD93D), hex(0x6BCB77), hex(0x4D96FF), hex(0x9B5DE5)};

// Covers the whole area with rows of planks 34k high, drawn one after another. The positions of
// grain, knots and board ends come from one Scatter with a fixed number, so adding or removing a
// draw from it moves everything drawn later.
void woodPlanks(cairo_t* cr, double w, double h, double k) {
    const double plank = 34 * k;
    Scatter s(17);
    // The first row starts up to half a plank above the top, so one extra row may be needed below.
    // With k = 1 and h = 330 the shift is 12, ten rows would end at 328, and the eleventh closes
    // the gap.
    for (int i = 0; i * plank < h + plank; ++i) {
        const double y = i * plank - std::fmod(h, plank) / 2;
        const Rgb base = i % 2 ? hex(0xC98F55) : hex(0xD29A60);
        cairo_rectangle(cr, 0, y, w, plank);
        fillVertical(cr, y, lighter(base, 0.08), y + plank, darker(base, 0.06));
        for (int g = 0; g < 5; ++g) {
            const double gy = y + plank * (0.15 + 0.17 * g) + s.between(-2, 2) * k;
            // Lengths are multiplied by k but the frequency is divided by it, so the waves keep
            // their shape relative to the plank at any window size.
            const double amp = s.between(1, 3) * k, freq = s.between(0.006, 0.014) / k, shift = s.between(0, 6);
            cairo_move_to(cr, 0, gy);
            for (double x = 0; x <= w; x += 6 * k) cairo_line_to(cr, x, gy + amp * std::sin(x * freq + shift));
            setColor(cr, darker(base, 0.25), 0.25);
            cairo_set_line_width(cr, 0.9 * k);
            cairo_stroke(cr);
        }
        // Knots go on even planks, which therefore take one more number from the Scatter than odd
        // ones.
        if (i % 2 == 0) {
            const double kx = s.between(0.1, 0.9) * w;
            ellipse(cr, kx, y + plank / 2, 7 * k, 3.5 * k);
            setColor(cr, darker(base, 0.35), 0.5);
            cairo_fill(cr);
        }
        cairo_rectangle(cr, 0, y, w, 1.4 * k);
        setColor(cr, darker(base, 0.45), 0.8);
        cairo_fill(cr);
        // Board ends, staggered.
        const double end = (i % 3 + 1) * w / 3.7 + s.between(-20, 20) * k;
        // The factor before the jitter runs 1, 2, 3 and repeats, which puts the joints near 0.27,
        // 0.54 and 0.81 of the width, so neighbouring planks never share a joint.
        cairo_rectangle(cr, end, y, 1.2 * k, plank);
        setColor(cr, darker(base, 0.4), 0.6);
        cairo_fill(cr);
    }
}

// Darkens towards the corners and must come after the picture it shades, since it paints the whole
// surface. The outer circle lies beyond the corners, so they stay below the full alpha: at 480 by
// 320 a corner is about three quarters of the way out, and 0.35 gives roughly 0.26 there.
void vignette(cairo_t* cr, double w, double h, double alpha) {
    cairo_pattern_t* g = cairo_pattern_create_radial(w / 2, h / 2, std::min(w, h) * 0.35, w / 2, h / 2, std::hypot(w, h) * 0.6);
    cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.1, 0.05, 0, alpha);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
}

// Leaves a closed path for the caller to fill and drops any path already begun. Ten points
// alternate between the full radius and 0.45 of it, starting straight up because y grows
// downwards.
void star(cairo_t* cr, double x, double y, double r) {
    cairo_new_path(cr);
    for (int i = 0; i < 10; ++i) {
        const double rr = i % 2 ? r * 0.45 : r, a = -M_PI / 2 + i * M_PI / 5;
        cairo_line_to(cr, x + rr * std::cos(a), y + rr * std::sin(a));
    }
    cairo_close_path(cr);
}

// Path only, like star(). The tip is at y + r and the notch at y - 0.4r, so the point given is
// roughly the middle of the heart.
void heart(cairo_t* cr, double x, double y, double r) {
    cairo_new_path(cr);
    cairo_move_to(cr, x, y + r);
    cairo_curve_to(cr, x - 1.6 * r, y - 0.1 * r, x - 0.6 * r, y - 1.3 * r, x, y - 0.4 * r);
    cairo_curve_to(cr, x + 0.6 * r, y - 1.3 * r, x + 1.6 * r, y - 0.1 * r, x, y + r);
    cairo_close_path(cr);
}

// Paints the full cloth in layers: ground colour, motif, hem, stitches, folds. The first step is a
// paint without a path, so a caller wanting a smaller shape must set a clip beforehand, as
// clothRoll() does. k sets the size of the motif and hem separately from w and h.
void clothPattern(cairo_t* cr, const std::string& theme, double w, double h, double k) {
    const Palette& p = palette(theme);
    setColor(cr, p.cloth);
    cairo_paint(cr);
    cairo_new_path(cr);
    const double cell = 40 * k;
    if (theme == "Dragon") {
        // Scales, with a little star here and there.
        for (int row = 0; row * cell * 0.5 < h + cell; ++row) {
            // Rows are half a cell apart and odd rows are shifted by half a cell, so the lower
            // half circles interlock like scales. The arc from 0 to pi runs through the bottom, as
            // y grows downwards.
            for (int col = -1; col * cell < w + cell; ++col) {
                const double x = col * cell + (row % 2) * cell / 2, y = row * cell * 0.5;
                cairo_new_path(cr);
                cairo_arc(cr, x, y, cell * 0.5, 0, M_PI);
                setColor(cr, p.clothPattern, 0.55);
                cairo_set_line_width(cr, 2.2 * k);
                cairo_stroke(cr);
                // Spreads the stars without a random source: row 0 has them at columns 0 and 11,
                // row 1 at column 5, row 2 at column 10.
                if ((row * 7 + col * 3) % 11 == 0) {
                    star(cr, x, y + cell * 0.22, 5 * k);
                    setColor(cr, p.accent, 0.8);
                    cairo_fill(cr);
                }
            }
        }
    } else if (theme == "Panda") {
        // Gingham with small bamboo leaves.
        for (double x = 0; x < w; x += cell) {
            cairo_rectangle(cr, x, 0, cell / 2, h);
        }
        setColor(cr, p.clothPattern, 0.35);
        cairo_fill(cr);
        // The second set of stripes needs its own fill. Where two layers of 0.35 cross they add up
        // to about 0.58, which makes the darker squares of the gingham; one shared path would give
        // a single flat tone.
        for (double y = 0; y < h; y += cell) {
            cairo_rectangle(cr, 0, y, w, cell / 2);
        }
        setColor(cr, p.clothPattern, 0.35);
        cairo_fill(cr);
        Scatter s(3);
        for (double y = cell * 0.75; y < h; y += cell * 2) {
            // The start of a leaf row depends on its y, so the leaves do not line up in columns.
            // The first three rows start at 1, 1.67 and 1.33 cells, then the pattern repeats.
            for (double x = cell * 0.75 + std::fmod(y, 3 * cell) / 3; x < w; x += cell * 2.5) {
                cairo_save(cr);
                cairo_translate(cr, x, y);
                cairo_rotate(cr, s.between(-0.8, 0.8));
                ellipse(cr, 0, 0, 7 * k, 2.6 * k);
                setColor(cr, hex(0x5FA83A), 0.85);
                cairo_fill(cr);
                cairo_restore(cr);
            }
        }
    } else {
        // Polka dots and hearts in rainbow colours.
        int n = 0;
        for (int row = 0; row * cell * 0.8 < h + cell; ++row) {
            for (int col = 0; col * cell < w + cell; ++col, ++n) {
                const double x = col * cell + (row % 2) * cell / 2, y = row * cell * 0.8;
                setColor(cr, kRainbow[n % 6], 0.55);
                if (n % 4 == 0) {
                    heart(cr, x, y, 6 * k);
                    cairo_fill(cr);
                } else {
                    ellipse(cr, x, y, 4.5 * k, 4.5 * k);
                    cairo_fill(cr);
                }
            }
        }
    }
    // A hem all round, with stitches.
    const double hem = 12 * k;
    // Two nested rectangles with the even-odd rule leave a frame. Both run in the same direction,
    // so the winding rule would cover the entire cloth.
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_rectangle(cr, hem, hem, w - 2 * hem, h - 2 * hem);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    // The hem looks for Rainbow by name, while the motif above treats it as the fallback. A new
    // theme would thus get dots and hearts but a hem in icingDark.
    setColor(cr, theme == "Panda" ? hex(0x6FBF4A) : theme == "Rainbow" ? p.icing : p.icingDark);
    cairo_fill(cr);
    // The fill rule stays in the context after a fill, so it is put back for whatever is drawn
    // next.
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    // Half a hem in from the edge, so the stitches run along the middle of the frame.
    roundedRect(cr, hem * 0.5, hem * 0.5, w - hem, h - hem, 2 * k);
    setColor(cr, {1, 1, 1}, 0.85);
    cairo_set_line_width(cr, 1.2 * k);
    const double dash[] = {5 * k, 4 * k};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
    // Soft folds.
    for (int i = 1; i < 4; ++i) {
        // The rectangle limits the fold. A linear gradient carries its end colours on past its
        // ends, so without it the faint white would spread over the rest of the cloth.
        cairo_rectangle(cr, w * i / 4 - 10 * k, 0, 20 * k, h);
        cairo_pattern_t* g = cairo_pattern_create_linear(w * i / 4 - 10 * k, 0, w * i / 4 + 10 * k, 0);
        cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, 0);
        cairo_pattern_add_color_stop_rgba(g, 0.5, 0, 0, 0, 0.05);
        cairo_pattern_add_color_stop_rgba(g, 1, 1, 1, 1, 0.05);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
    }
}

// A strip 30k high across the window, with the cloth pattern inside a pill shape. The corner
// radius asked for is 15k, but the shape is 26k high, so roundedRect() cuts it to 13k and the ends
// become half circles.
Pixmap clothRoll(const std::string& theme, const Window& win) {
    const double k = win.k, h = 30 * k;
    return render(win.width, h, win.pixelScale, [&](cairo_t* cr) {
        clippedShape(
            cr, [&](cairo_t* c) { roundedRect(c, 0, 2 * k, win.width, h - 4 * k, h / 2); },
            [&](cairo_t* c) {
                // At 0.6 of the normal size the hem is 7.2k wide, which leaves about half of the
                // strip for the motif.
                clothPattern(c, theme, win.width, h, k * 0.6);
                cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);  // round, lit from above
                cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, 0.35);
                cairo_pattern_add_color_stop_rgba(g, 0.35, 1, 1, 1, 0.25);
                cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0.4);
                cairo_set_source(c, g);
                cairo_paint(c);
                cairo_pattern_destroy(g);
            },
            darker(palette(theme).cloth, 0.4), 1 * k);
    });
}

// The surface starts out transparent and gets this one gradient, so its alpha is how strongly the
// mask darkens what lies beneath. Alpha is 0.45 up to 40k from the centre and 0.82 from 260k
// outwards; at 150k, halfway, it is 0.635.
Pixmap darkMask(const Window& win) {
    return render(win.width, win.height, win.pixelScale, [&](cairo_t* cr) {
        // Lighter round the cake, where the candles will shine.
        const double cx = win.width / 2, cy = win.height / 2 - 18 * win.k;
        cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 40 * win.k, cx, cy, 260 * win.k);
        cairo_pattern_add_color_stop_rgba(g, 0, 0.05, 0.04, 0.16, 0.45);
        cairo_pattern_add_color_stop_rgba(g, 1, 0.03, 0.02, 0.1, 0.82);
        cairo_set_source(cr, g);
        cairo_paint(cr);
        cairo_pattern_destroy(g);
    });
}

// x and y are the centre of the body, not of the whole drawing: the body reaches 1.2r above and
// the string ends 3.4r below. The string goes first so that the body and the knot cover its upper
// end.
void balloon(cairo_t* cr, double x, double y, double r, Rgb c) {
    cairo_move_to(cr, x, y + r * 1.2);
    cairo_curve_to(cr, x - r * 0.3, y + r * 2, x + r * 0.4, y + r * 2.6, x, y + r * 3.4);
    setColor(cr, {1, 1, 1}, 0.8);
    cairo_set_line_width(cr, r * 0.06);
    cairo_stroke(cr);
    ellipse(cr, x, y, r, r * 1.2);
    setColor(cr, c);
    cairo_fill(cr);
    ellipse(cr, x - r * 0.35, y - r * 0.45, r * 0.22, r * 0.32);
    setColor(cr, {1, 1, 1}, 0.6);
    cairo_fill(cr);
    cairo_move_to(cr, x - r * 0.15, y + r * 1.3);
    cairo_line_to(cr, x + r * 0.15, y + r * 1.3);
    cairo_line_to(cr, x, y + r * 1.15);
    cairo_close_path(cr);
    setColor(cr, c);
    cairo_fill(cr);
}

void bunting(cairo_t* cr, double w, double k) {
    cairo_move_to(cr, 0, 8 * k);
    cairo_curve_to(cr, w * 0.3, 40 * k, w * 0.7, 40 * k, w, 8 * k);
    setColor(cr, {1, 1, 1}, 0.9);
    cairo_set_line_width(cr, 1.5 * k);
    cairo_stroke(cr);
    // Flags are at least 28k apart and 18k wide, so they do not touch. A width of 480 with k = 1
    // gives 17 gaps and 16 flags, none at the ends. Below 56k there is no flag at all, and the
    // division by the count is never reached.
    const int flags = int(w / (28 * k));
    for (int i = 1; i < flags; ++i) {
        const double t = double(i) / flags;
        const double x = w * t;
        const double y = 8 * k + 3 * t * (1 - t) * 32 * k * 1.33;
        cairo_move_to(cr, x - 9 * k, y);
        cairo_line_to(cr, x + 9 * k, y);
        cairo_line_to(cr, x, y + 18 * k);
        cairo_close_path(cr);
        setColor(cr, kRainbow[i % 6]);
        cairo_fill(cr);
    }
}

}  // namespace

Pixmap drawTableBackground(const Window& win) {
    return render(win.width, win.height, win.pixelScale, [&](cairo_t* cr) {
        woodPlanks(cr, win.width, win.height, win.k);
        vignette(cr, win.width, win.height, 0.35);
    });
}

// The same pattern as on the roll, but at full scale, so a change in clothPattern() shows in both.
Pixmap drawTableCloth(const std::string& theme, const Window& win) {
    return render(win.width, win.height, win.pixelScale,
                  [&](cairo_t* cr) { clothPattern(cr, theme, win.width, win.height, win.k); });
}

Pixmap drawStartBackground(const Window& win) {
    const double w = win.width, h = win.height, k = win.k;
    return render(w, h, win.pixelScale, [&](cairo_t* cr) {
        cairo_rectangle(cr, 0, 0, w, h);
        fillVertical(cr, 0, hex(0x7FD3FF), h, hex(0xDFF5FF));
        // Sun rays from behind the title.
        cairo_save(cr);
        cairo_translate(cr, w / 2, h * 0.42);
        for (int i = 0; i < 16; ++i) {
            // The turns add up: sixteen steps of 22.5 degrees make a full circle. A ray is about
            // 33 degrees wide, so neighbours overlap and the overlaps look brighter.
            cairo_rotate(cr, M_PI / 8);
            cairo_move_to(cr, 0, 0);
            cairo_line_to(cr, -0.09 * h * 4, -h * 1.2);
            cairo_line_to(cr, 0.09 * h * 4, -h * 1.2);
            cairo_close_path(cr);
            setColor(cr, {1, 1, 1}, 0.12);
            cairo_fill(cr);
        }
        cairo_restore(cr);
        // Grass and a table top at the bottom.
        cairo_rectangle(cr, 0, h - 70 * k, w, 70 * k);
        fillVertical(cr, h - 70 * k, hex(0x8CD867), h, hex(0x5DB543));
        Scatter s(2);
        // Seven balloons share six colours, so the last repeats the first. Even ones hang higher,
        // at 0.24 of the height against 0.36, before the jitter.
        for (int i = 0; i < 7; ++i) {
            const double x = w * (0.08 + 0.14 * i) + s.between(-12, 12) * k;
            balloon(cr, x, h * (i % 2 ? 0.36 : 0.24) + s.between(-10, 10) * k, 20 * k, kRainbow[i % 6]);
        }
        // The bunting and the title follow the balloons so that they lie in front of them.
        bunting(cr, w, k);
        outlinedText(cr, "Happy Birthday!", w / 2, h * 0.47, 46 * k, {1, 1, 1}, hex(0xFF5A8C), 8 * k);
        // A cake on the grass.
        const Pixmap cake = art::cakeWhole("Rainbow", win.pixelScale * k);
        paintPixmap(cr, cake, w / 2 + 120 * k, h - 120 * k, 105 * k, 99 * k);
        // The left cake ends at w / 2 - 120k and the right one starts at w / 2 + 120k, which keeps
        // the gap between them centred.
        paintPixmap(cr, art::cakeWhole("Panda", win.pixelScale * k), w / 2 - 225 * k, h - 118 * k, 105 * k, 99 * k);
    });
}

// Builds the scene from back to front: night sky, cake, candles, swipe, hand, blowing child. The
// cake, swipe and hand hang on cx and cy, so moving those moves the group together; the child has
// its own anchor.
Pixmap drawInstructions(const Window& win) {
    const double w = win.width, h = win.height, k = win.k;
    return render(w, h, win.pixelScale, [&](cairo_t* cr) {
        cairo_rectangle(cr, 0, 0, w, h);
        fillVertical(cr, 0, hex(0x3B2A6B), h, hex(0x1E1540));
        Scatter s(9);
        for (int i = 0; i < 40; ++i) {
            star(cr, s.between(0, w), s.between(0, h), s.between(2, 4) * k);
            setColor(cr, hex(0xFFF2A8), s.between(0.3, 0.8));
            cairo_fill(cr);
        }
        const double cx = w / 2, cy = h * 0.62;
        // The cake with three lit candles.
        paintPixmap(cr, art::cakeWhole("Dragon", win.pixelScale * k), cx - 84 * k, cy - 40 * k, 168 * k, 158 * k);
        // The candles stand 20k below the top edge of the cake picture, so they must be painted
        // after it. The glow comes before the flame, which would otherwise be veiled by it.
        for (int i = -1; i <= 1; ++i) {
            const double x = cx + i * 40 * k, y = cy - 20 * k;
            roundedRect(cr, x - 4 * k, y - 40 * k, 8 * k, 40 * k, 2 * k);
            setColor(cr, {1, 1, 1});
            cairo_fill(cr);
            glow(cr, x, y - 52 * k, 18 * k, hex(0xFFD36B), 0.6);
            ellipse(cr, x, y - 50 * k, 5 * k, 9 * k);
            setColor(cr, hex(0xFFB52F));
            cairo_fill(cr);
        }
        // A finger swiping across the flames.
        cairo_move_to(cr, cx - 110 * k, cy - 95 * k);
        // The curve sags to about 69k above cy at its middle, and the flames are centred 70k above
        // cy, so the swipe passes through them. Moving the candles means moving this curve.
        cairo_curve_to(cr, cx - 40 * k, cy - 60 * k, cx + 40 * k, cy - 60 * k, cx + 110 * k, cy - 95 * k);
        setColor(cr, {1, 1, 1}, 0.85);
        cairo_set_line_width(cr, 5 * k);
        const double dash[] = {12 * k, 9 * k};
        cairo_set_dash(cr, dash, 2, 0);
        // Round caps add half the line width at both ends of a dash, so 12k on and 9k off look
        // like 17k and 4k. The cap stays set, which also rounds the ends of the hair and eye
        // strokes further down.
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        // Without this the outlines of the hand and the face would be dashed too.
        cairo_set_dash(cr, nullptr, 0, 0);
        // The arrowhead at the right end takes the white still set from the stroke.
        cairo_move_to(cr, cx + 118 * k, cy - 100 * k);
        cairo_line_to(cr, cx + 96 * k, cy - 104 * k);
        cairo_line_to(cr, cx + 106 * k, cy - 84 * k);
        cairo_close_path(cr);
        cairo_fill(cr);
        // A hand with its finger on the path.
        const double fx = cx - 118 * k, fy = cy - 96 * k;
        const Rgb skin = hex(0xFFD7B5), skinLine = hex(0xC98F6A);
        cairo_save(cr);
        // From here the hand is drawn with its fingertip near the origin and the arm side
        // downwards. The turn of about 20 degrees swings the palm to the right, leaving the tip at
        // the start of the swipe.
        cairo_translate(cr, fx, fy);
        cairo_rotate(cr, -0.35);
        roundedRect(cr, -6 * k, -2 * k, 12 * k, 40 * k, 6 * k);  // the pointing finger
        roundedRect(cr, -16 * k, 26 * k, 36 * k, 34 * k, 12 * k);  // the palm
        // These join the pointing finger and palm in one path. The fill merges the shapes into one
        // area, while the stroke still follows every outline, and that draws the lines between the
        // folded fingers.
        for (int i = 0; i < 3; ++i) roundedRect(cr, (6 + i * 0.0) * k, (30 + i * 9) * k, 20 * k, 9 * k, 4.5 * k);
        setColor(cr, skin);
        cairo_fill_preserve(cr);
        setColor(cr, skinLine);
        cairo_set_line_width(cr, 2 * k);
        cairo_stroke(cr);
        // The nail uses the turned coordinates as well, so it must come before the restore.
        roundedRect(cr, -4 * k, 1 * k, 8 * k, 8 * k, 3.5 * k);
        setColor(cr, {1, 1, 1}, 0.85);
        cairo_fill(cr);
        cairo_restore(cr);
        // A child blowing at the candles: blowing works too.
        const double bx = w * 0.8, by = h * 0.3, r = 34 * k;
        ellipse(cr, bx, by, r, r);
        setColor(cr, skin);
        cairo_fill_preserve(cr);
        setColor(cr, skinLine);
        cairo_set_line_width(cr, 2 * k);
        cairo_stroke(cr);
        cairo_new_path(cr);
        // This arc passes through the top of the head, since angles beyond pi lie above the centre
        // here. The eyes below stay between 0 and pi and so curve downwards, as if closed.
        cairo_arc(cr, bx, by - 4 * k, r + 2 * k, M_PI * 1.05, M_PI * 1.95);
        setColor(cr, hex(0x8A5A2E));
        cairo_set_line_width(cr, 9 * k);
        cairo_stroke(cr);
        for (int side : {-1, 1}) {
            cairo_new_path(cr);
            cairo_arc(cr, bx + side * 12 * k, by - 6 * k, 5 * k, M_PI * 0.15, M_PI * 0.85);
            setColor(cr, hex(0x3B2A22));
            cairo_set_line_width(cr, 2.2 * k);
            cairo_stroke(cr);
            ellipse(cr, bx + side * 20 * k, by + 8 * k, 8 * k, 6 * k);
            setColor(cr, hex(0xFF8FA3), 0.7);
            cairo_fill(cr);
        }
        // The mouth sits left of the middle, towards the cake, and the breath leaves on that side.
        ellipse(cr, bx - 16 * k, by + 10 * k, 5 * k, 5.5 * k);
        setColor(cr, hex(0x9E3B3B));
        cairo_fill(cr);
        for (int i = 0; i < 3; ++i) {
            // The offsets are -4k, 10k and 24k, so the middle stream is level with the mouth. The
            // streams end 150k, 138k and 126k to the left, a little shorter towards the bottom.
            const double y = by + (i - 1) * 14 * k + 10 * k;
            cairo_move_to(cr, bx - 30 * k, y);
            cairo_curve_to(cr, bx - 70 * k, y - 10 * k, bx - 100 * k, y + 10 * k, bx - (150 - i * 12) * k, y + 18 * k);
            setColor(cr, hex(0xBFE9FF), 0.9);
            cairo_set_line_width(cr, 4 * k);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_stroke(cr);
        }
    });
}

// These names must match the branches of drawWindowSheet(): a name added here alone would yield an
// empty list there.
bool isWindowSheet(std::string_view sheet) {
    return sheet == "Background.plist" || sheet == "Mask.plist" || sheet == "Cloth_rolls.plist";
}

// Draws the sheets that depend on the window's size, unlike drawSheet(), which gets just a scale.
// An unknown name gives an empty list, not an error.
std::vector<SheetFrame> drawWindowSheet(const std::string& sheet, const Window& window) {
    if (sheet == "Background.plist") return {{"Wood.png", drawTableBackground(window)}};
    if (sheet == "Mask.plist") return {{"Table_dark.png", darkMask(window)}};
    if (sheet == "Cloth_rolls.plist") {
        std::vector<SheetFrame> out;
        // The frame name is built from the theme name, so renaming a theme renames its frame.
        // Frames keep the order of themes().
        for (const std::string& theme : themes()) out.push_back({theme + "_Table_cloth_roll.png", clothRoll(theme, window)});
        return out;
    }
    return {};
}

std::vector<SheetFrame> drawSheet(const std::string& sheet, double scale) {
    // An empty list is taken as a sign to try the next source. If both sources knew a name, the
    // party sheet would win; the caller gets an empty list when neither returns frames.
    std::vector<SheetFrame> frames = art::partySheet(sheet, scale);
    if (frames.empty()) frames = art::itemSheet(sheet, scale);
    return frames;
}

}  // namespace resgen
