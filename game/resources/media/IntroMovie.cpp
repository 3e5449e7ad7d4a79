// The intro movie: balloons float up over a soft sky, the title bounces in and confetti falls,
// to a music-box jingle. Drawn with cairo, H.264 and AAC in an MPEG-4 container.
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "game/resources/media/Media.h"
#include "game/resources/media/MediaWriter.h"
#include "game/resources/media/Synth.h"

namespace resgen {

namespace {

using namespace synth;

// The movie has int(3.5 * 24) = 84 pictures; picture i is drawn for the time i / 24, so the last
// one shows 83 / 24 = 3.46 s.
constexpr int kFramesPerSecond = 24;
constexpr double kLength = 3.5;  // seconds
constexpr double kTitleAt = 0.7;  // when the title starts to bounce in
// The pieces wait up to 1.2 s more, so the last one starts by 2.3 s.
constexpr double kConfettiAt = 1.1;

struct Colour {
    double r, g, b;
};
constexpr std::array<Colour, 7> kPalette = {{
    {0.94, 0.33, 0.38},  // red
    {0.99, 0.62, 0.26},  // orange
    {0.99, 0.83, 0.30},  // yellow
    {0.45, 0.80, 0.42},  // green
    {0.31, 0.64, 0.93},  // blue
    {0.62, 0.46, 0.86},  // purple
    {0.96, 0.53, 0.75},  // pink
}};

// Cairo counts references, and this gives up the one held here. unique_ptr does not call it for a
// null pointer.
struct SurfaceFreer {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFreer {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct PatternFreer {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceFreer>;
using Cairo = std::unique_ptr<cairo_t, CairoFreer>;
using Pattern = std::unique_ptr<cairo_pattern_t, PatternFreer>;

// The constructor fills this by position in braces, so reordering the fields means reordering the
// values there.
struct Balloon {
    double x;      // centre, as a share of the width
    double speed;  // heights per second
    double delay;  // seconds before it enters
    double sway;   // phase of its side-to-side drift
    double size;   // share of the picture's shorter side
    Colour colour;
};

// x is a share of the width, delay counts from kConfettiAt, speed is in heights per second, spin
// in radians per second, and size is a share of the shorter side. The one angle in drift sets the
// sway's phase, the starting rotation and the phase of the flutter, so that the pieces do not move
// in step.
struct Confetto {
    double x, delay, speed, spin, drift, size;
    Colour colour;
};

// The random choices are made once, in the constructor; after that a picture depends on the time
// alone. draw() is const and keeps nothing between calls, so the pictures could be drawn in any
// order.
class Scene {
public:
    // Lengths that must keep their proportions are shares of the shorter side, so 320 by 240 gives
    // a unit of 240.
    Scene(int width, int height) : _width(width), _height(height), _unit(std::min(width, height)) {
        // A fixed seed gives the same scene on each run. The values come from one sequence, so
        // adding or moving a draw changes everything drawn after it.
        Random random(seedFor("birthday_intro"));
        for (size_t i = 0; i < 9; ++i) {
            // Each balloon stays in the middle of its own ninth of the width: the first lands
            // between 0.099 and 0.155, the last between 0.845 and 0.901, and neighbours start at
            // least 0.037 apart. With seven colours, the eighth and ninth balloons repeat red and
            // orange.
            _balloons.push_back({0.08 + 0.84 * (double(i) + random.between(0.2, 0.8)) / 9.0, random.between(0.28, 0.4),
                                 random.between(0.0, 0.8), random.between(0, 2 * kPi), random.between(0.09, 0.12),
                                 kPalette[i % kPalette.size()]});
        }
        for (int i = 0; i < 90; ++i) {
            _confetti.push_back({random.unit(), random.between(0, 1.2), random.between(0.25, 0.45),
                                 random.between(-6, 6), random.between(0, 2 * kPi), random.between(0.012, 0.022),
                                 kPalette[size_t(random.next() % kPalette.size())]});
        }
        // This comes last because it needs the size and the unit set above.
        drawSky();
    }

    void draw(cairo_t* cr, double t) const {
        // The opaque sky covers the whole picture and so wipes out the previous one, as the caller
        // draws into the same surface each time. What follows is painted back to front, the
        // confetti over the title.
        cairo_set_source_surface(cr, _sky.get(), 0, 0);
        cairo_paint(cr);
        for (const Balloon& b : _balloons) drawBalloon(cr, b, t);
        drawTitle(cr, t);
        for (const Confetto& c : _confetti) drawConfetto(cr, c, t);
    }

private:
    // The sky never changes: drawn once, copied under every frame.
    void drawSky() {
        _sky.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, _width, _height));
        Cairo cr(cairo_create(_sky.get()));
        Pattern sky(cairo_pattern_create_linear(0, 0, 0, _height));
        cairo_pattern_add_color_stop_rgb(sky.get(), 0, 1.0, 0.90, 0.95);
        cairo_pattern_add_color_stop_rgb(sky.get(), 1, 0.86, 0.94, 1.0);
        cairo_set_source(cr.get(), sky.get());
        cairo_paint(cr.get());
        // Beyond its radius a cairo gradient goes on with its last stop, here fully transparent,
        // so painting the whole surface leaves the corners as they were.
        Pattern glow(cairo_pattern_create_radial(_width / 2.0, _height * 0.45, 0, _width / 2.0, _height * 0.45, _unit * 0.6));
        cairo_pattern_add_color_stop_rgba(glow.get(), 0, 1, 1, 1, 0.8);
        cairo_pattern_add_color_stop_rgba(glow.get(), 1, 1, 1, 1, 0);
        cairo_set_source(cr.get(), glow.get());
        cairo_paint(cr.get());
    }

    void drawBalloon(cairo_t* cr, const Balloon& b, double t) const {
        const double rx = b.size * _unit * 0.8, ry = b.size * _unit;
        const double rise = std::max(0.0, t - b.delay) * b.speed * _height;
        // Until its delay is over, the balloon waits just below the picture. With a ry of 24 in a
        // height of 240 its centre is at 271.2 and its top at 247.2.
        const double y = _height + ry * 1.3 - rise;
        const double x = b.x * _width + std::sin(t * 1.6 + b.sway) * rx * 0.35;
        // The string hangs to 3.2 ry below the centre, so past this point nothing of the balloon
        // is left in the picture.
        if (y < -ry * 4) return;
        cairo_save(cr);
        // The string, swaying behind the balloon.
        cairo_set_source_rgba(cr, 0.45, 0.45, 0.5, 0.7);
        // At least one pixel: a unit of 240 would give 0.96.
        cairo_set_line_width(cr, std::max(1.0, _unit * 0.004));
        cairo_move_to(cr, x, y + ry);
        const double wave = std::sin(t * 2.2 + b.sway) * rx * 0.4;
        cairo_curve_to(cr, x + wave, y + ry * 1.8, x - wave, y + ry * 2.4, x + wave * 0.5, y + ry * 3.2);
        cairo_stroke(cr);
        // The knot.
        cairo_set_source_rgb(cr, b.colour.r * 0.85, b.colour.g * 0.85, b.colour.b * 0.85);
        // The knot's tip lies inside the body, which is drawn later and hides the join.
        cairo_move_to(cr, x, y + ry * 0.96);
        cairo_line_to(cr, x - rx * 0.14, y + ry * 1.12);
        cairo_line_to(cr, x + rx * 0.14, y + ry * 1.12);
        cairo_close_path(cr);
        cairo_fill(cr);
        // The body, lit from the upper left.
        cairo_translate(cr, x, y);
        // In these units the body is a circle of radius 1, which the scale stretches to rx by ry.
        // The gradient is set under the same scale and so follows the ellipse.
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
        Pattern shade(cairo_pattern_create_radial(-0.35, -0.4, 0.05, 0, 0, 1.1));
        // The light tone is capped at 1: red's 0.94, 0.33, 0.38 becomes 1.0, 0.68, 0.73.
        cairo_pattern_add_color_stop_rgb(shade.get(), 0, std::min(1.0, b.colour.r + 0.35), std::min(1.0, b.colour.g + 0.35),
                                         std::min(1.0, b.colour.b + 0.35));
        cairo_pattern_add_color_stop_rgb(shade.get(), 0.5, b.colour.r, b.colour.g, b.colour.b);
        // The outer circle of the gradient has radius 1.1, so the rim of the body falls short of
        // this darkest tone.
        cairo_pattern_add_color_stop_rgb(shade.get(), 1, b.colour.r * 0.75, b.colour.g * 0.75, b.colour.b * 0.75);
        cairo_set_source(cr, shade.get());
        cairo_fill(cr);
        cairo_restore(cr);
    }

    // "Darir" in bold round letters of the palette's colours, bouncing in from nothing.
    void drawTitle(cairo_t* cr, double t) const {
        const double since = t - kTitleAt;
        // Nothing is drawn at zero, where the scale below would be 0: cairo refuses such a matrix
        // and the context would stay in its error state. The first picture with a title is number
        // 17, at 0.708 s, with a scale of about 0.05.
        if (since <= 0) return;
        // An elastic ease: overshoots, then settles.
        const double scale = since >= 1.2 ? 1.0 : 1 - std::exp(-6 * since) * std::cos(9 * since);
        static constexpr char kTitle[] = "Darir";
        cairo_save(cr);
        cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, _unit * 0.26);
        cairo_text_extents_t whole;
        // Measured before the scale, to centre the title. The baseline lies half the height below
        // the origin and the pen starts half the advance to its left, so the word grows out of its
        // own middle.
        cairo_text_extents(cr, kTitle, &whole);
        cairo_translate(cr, _width / 2.0, _height * 0.46);
        cairo_scale(cr, scale, scale);
        double pen = -whole.x_advance / 2;
        const double baseline = whole.height / 2;
        for (size_t i = 0; kTitle[i]; ++i) {
            // cairo takes zero-terminated text, so each letter becomes a string of its own.
            const char letter[2] = {kTitle[i], 0};
            cairo_text_extents_t e;
            cairo_text_extents(cr, letter, &e);
            // Each letter bobs a little on its own.
            const double bob = std::sin(t * 4 + double(i) * 0.9) * _unit * 0.01;
            cairo_new_path(cr);
            cairo_move_to(cr, pen + _unit * 0.008, baseline + bob + _unit * 0.012);
            cairo_text_path(cr, letter);
            cairo_set_source_rgba(cr, 0.2, 0.1, 0.3, 0.18);  // soft shadow
            cairo_fill(cr);
            cairo_move_to(cr, pen, baseline + bob);
            cairo_text_path(cr, letter);
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_set_line_width(cr, _unit * 0.022);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            // The stroke lies half inside the letter and the fill then covers that half, leaving a
            // white rim of 0.011 units. The path must be kept for that fill.
            cairo_stroke_preserve(cr);
            // Steps of two through seven colours give the five letters 0, 2, 4, 6 and 1: red,
            // yellow, blue, pink and orange, with no repeat.
            const Colour& c = kPalette[(i * 2) % kPalette.size()];
            cairo_set_source_rgb(cr, c.r, c.g, c.b);
            cairo_fill(cr);
            pen += e.x_advance;
        }
        cairo_restore(cr);
    }

    void drawConfetto(cairo_t* cr, const Confetto& c, double t) const {
        const double since = t - kConfettiAt - c.delay;
        if (since <= 0) return;
        // A piece starts 0.05 units above the picture, more than its largest size of 0.022, so it
        // does not pop into view.
        const double y = -_unit * 0.05 + since * c.speed * _height;
        if (y > _height + _unit * 0.05) return;
        const double x = c.x * _width + std::sin(since * 2.5 + c.drift) * _unit * 0.03;
        const double size = c.size * _unit;
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, c.drift + since * c.spin);
        // Flutter: the piece turns over, so its width breathes.
        cairo_scale(cr, std::max(0.15, std::fabs(std::cos(since * 5 + c.drift))), 1);
        cairo_rectangle(cr, -size / 2, -size * 0.3, size, size * 0.6);
        cairo_set_source_rgb(cr, c.colour.r, c.colour.g, c.colour.b);
        cairo_fill(cr);
        cairo_restore(cr);
    }

    int _width, _height;
    double _unit;
    std::vector<Balloon> _balloons;
    std::vector<Confetto> _confetti;
    Surface _sky;
};

// A rising arpeggio as the balloons come up, a chord as the title lands, sparkles with the confetti.
Signal jingle() {
    // The buffer has the movie's length from the start, and the bells are mixed into it at their
    // times.
    Signal sound(samplesFor(kLength));
    static constexpr int kArpeggio[] = {72, 76, 79, 84};  // C5 E5 G5 C6
    // The four notes fall at 0.15, 0.29, 0.43 and 0.57 s, before the title starts at 0.7 s.
    for (int i = 0; i < 4; ++i) addBell(sound, 0.15 + 0.14 * i, noteFrequency(kArpeggio[i]), 0.3, 0.6f);
    // At 0.1 s after its start the title has reached about two thirds of its size.
    for (int note : {72, 76, 79, 84}) addBell(sound, kTitleAt + 0.1, noteFrequency(note), 0.6, 0.35f);
    // Two octaves below the chord's lowest note.
    addBell(sound, kTitleAt + 0.1, noteFrequency(48), 0.6, 0.5f);
    Random random(seedFor("birthday_intro jingle"));
    for (int i = 0; i < 12; ++i) {
        // The two coin tosses pick from the notes 84, 91, 96 and 103, spread over the 1.2 s in
        // which the confetti starts.
        addBell(sound, kConfettiAt + random.between(0, 1.2), noteFrequency(84 + 12 * int(random.next() % 2) + 7 * int(random.next() % 2)),
                0.12, float(random.between(0.06, 0.14)));
    }
    normalize(sound, 0.6f);
    softenEnds(sound, 0.005, 0.5);
    return sound;
}

}  // namespace

// Draws and encodes picture by picture, so only one picture is held here at a time. A bad size is
// refused before a writer exists, so it leaves no file behind.
void writeIntroMovie(const std::filesystem::path& file, int width, int height) {
    if (width <= 0 || height <= 0 || width % 2 || height % 2) {
        throw std::runtime_error("cannot write " + file.string() + ": the size must be even and positive");
    }
    // The container is named outright, so the file's extension, such as .m4v, does not choose it.
    MediaWriter writer(file, "mp4");
    writer.addVideo("libx264", width, height, kFramesPerSecond);
    writer.addAudio("aac", kRate, 96000);

    const Scene scene(width, height);
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    Cairo cr(cairo_create(surface.get()));
    // One check covers both objects: a context made for a failed surface carries that surface's
    // error.
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + file.string() + ": out of memory");

    const Signal sound = jingle();
    const int frames = int(kLength * kFramesPerSecond);
    // Counts the samples already handed over. At 44100 a second a picture lasts 1837.5 samples;
    // each cut is worked out from the start of the movie, so the rounding does not add up.
    size_t soundWritten = 0;
    for (int i = 0; i < frames; ++i) {
        // The sound up to the end of this picture goes first, so that the two tracks interleave.
        const size_t soundUntil = std::min(sound.size(), samplesFor(double(i + 1) / kFramesPerSecond));
        writer.writeAudio(sound.data() + soundWritten, soundUntil - soundWritten);
        soundWritten = soundUntil;

        scene.draw(cr.get(), double(i) / kFramesPerSecond);
        // cairo may hold back drawing, so it must be flushed before the pixels are read directly.
        cairo_surface_flush(surface.get());
        writer.writeVideo(cairo_image_surface_get_data(surface.get()), cairo_image_surface_get_stride(surface.get()));
    }
    // Whatever lies past the last picture's cut; this may be nothing.
    writer.writeAudio(sound.data() + soundWritten, sound.size() - soundWritten);
    // Needed on success: the writer's destructor does not finish the file.
    writer.finish();
}

}  // namespace resgen
