// The game's sound effects, each made from noise, sweeps and bells; the family follows from the
// file's name and the digits in it choose the variation.
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <cmath>
#include <stdexcept>

#include "game/resources/media/Media.h"
#include "game/resources/media/Synth.h"

namespace resgen {

namespace {

using namespace synth;

// The numbers in a name, in order: "bites2_03" gives {2, 3}.
std::vector<int> numbersIn(std::string_view name) {
    std::vector<int> numbers;
    for (size_t i = 0; i < name.size();) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) {
            ++i;
            continue;
        }
        int value = 0;
        for (; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
            value = std::min(value * 10 + (name[i] - '0'), 1000);
        }
        numbers.push_back(value);
    }
    return numbers;
}

int numberAt(const std::vector<int>& numbers, size_t index, int fallback = 1) {
    return index < numbers.size() ? numbers[index] : fallback;
}

// The recipe of one sound: its samples before the final peak level.
struct Sound {
    Signal samples;
    float peak = 0.6f;
    bool loops = false;
};

Sound tap(Random&) {
    Sound s{Signal(samplesFor(0.16)), 0.55f};
    addChirp(s.samples, 0, 1050, 880, 0.15, 0.035, 1.0f);
    addChirp(s.samples, 0, 2840, 2600, 0.05, 0.008, 0.25f);
    return s;
}

Sound pop(Random& random) {
    Sound s{Signal(samplesFor(0.2)), 0.55f};
    const double f = random.between(320, 420);
    addChirp(s.samples, 0, f, f * 2.6, 0.12, 0.035, 1.0f);
    return s;
}

// The cake or a gift sliding out: a soft swish that brightens, then a little pop.
Sound slide(Random& random) {
    Sound s{Signal(samplesFor(0.42)), 0.5f};
    Biquad band = Biquad::bandPass(700, 1.2);
    const double length = 0.3;
    for (size_t i = 0; i < samplesFor(length); ++i) {
        const double t = double(i) / kRate;
        band.retune(700 + 1800 * t / length);
        s.samples[i] += 0.9f * smoothStep(t / 0.08) * smoothStep((length - t) / 0.15) * band.process(random.noise());
    }
    addChirp(s.samples, 0.26, 380, 900, 0.12, 0.03, 0.5f);
    return s;
}

// A plate set down or picked up: a ceramic clink over a soft knock.
Sound clink(Random& random, int variant, double base) {
    Sound s{Signal(samplesFor(0.6)), 0.5f};
    const double f = base * (1 + 0.06 * (variant % 5)) * random.between(0.98, 1.02);
    static constexpr double kRatios[] = {1.0, 2.32, 4.25, 6.63};
    static constexpr float kLevels[] = {1.0f, 0.45f, 0.25f, 0.12f};
    for (size_t p = 0; p < 4; ++p) addChirp(s.samples, 0.004, f * kRatios[p], f * kRatios[p], 0.55, 0.18 / (1 + p), kLevels[p]);
    addChirp(s.samples, 0, 160, 110, 0.08, 0.02, 0.8f);
    return s;
}

// A piece of cake landing on a plate: a low, soft thud.
Sound thud(Random& random, int variant) {
    Sound s{Signal(samplesFor(0.32)), 0.6f};
    const double f = 170 + 12 * (variant % 4);
    addChirp(s.samples, 0, f, f * 0.55, 0.25, 0.06, 1.0f);
    // The knock of the plate: a phone's speaker gives little below 400 Hz, so the thud alone is not heard.
    addChirp(s.samples, 0, f * 3.1, f * 2.8, 0.12, 0.025, 0.45f);
    for (int g = 0; g < 3; ++g) addNoiseGrain(s.samples, random, 0.002 + 0.01 * g, 900, 0.8, 0.03, 0.6f);
    return s;
}

// A bite: a chomp and a handful of crunchy grains; each place has its own brightness.
Sound bite(Random& random, int place, int bite) {
    Sound s{Signal(samplesFor(0.34)), 0.6f};
    addChirp(s.samples, 0, 140, 90, 0.09, 0.03, 0.5f);
    const double bright = 1800 + 350 * (place % 4) + 100 * (bite % 5);
    const int grains = 14 + int(random.unit() * 6);
    for (int g = 0; g < grains; ++g) {
        const double at = 0.01 + 0.2 * std::pow(random.unit(), 1.4);
        const float level = float((1.0 - at * 3.5) * random.between(0.4, 1.0));
        addNoiseGrain(s.samples, random, at, bright * random.between(0.7, 1.6), 1.4, random.between(0.006, 0.02),
                      std::max(0.1f, level));
    }
    return s;
}

// A happy chime: a bell arpeggio, two patterns, each place in its own key.
Sound chime(int place, int pattern) {
    Sound s{Signal(samplesFor(1.3)), 0.5f};
    static constexpr int kRising[] = {0, 4, 7, 12};
    static constexpr int kTurning[] = {7, 12, 16, 12};
    const int root = 72 + 2 * ((place - 1) % 5);  // C5, D5, E5, ...
    const int* steps = pattern % 2 == 1 ? kRising : kTurning;
    for (int n = 0; n < 4; ++n) addBell(s.samples, 0.09 * n, noteFrequency(root + steps[n]), 0.28, n == 3 ? 0.9f : 0.7f);
    return s;
}

// A sip through a straw: a gurgling rush whose tone rises, ending in a bubble or two.
Sound slurp(Random& random, int glass, int sip) {
    Sound s{Signal(samplesFor(0.55)), 0.5f};
    const double length = random.between(0.3, 0.4);
    const double low = 380 + 60 * (glass % 4);
    Biquad band = Biquad::bandPass(low, 3.0);
    const double wobble = random.between(22, 34);
    for (size_t i = 0; i < samplesFor(length); ++i) {
        const double t = double(i) / kRate;
        band.retune(low * (1 + 2.5 * t / length));
        const float gurgle = float(0.55 + 0.45 * std::sin(2 * kPi * wobble * t));
        s.samples[i] += smoothStep(t / 0.05) * smoothStep((length - t) / 0.08) * gurgle * band.process(random.noise());
    }
    for (int b = 0; b < 1 + sip % 2; ++b) {
        const double f = random.between(500, 800);
        addChirp(s.samples, length + 0.02 + 0.05 * b, f, f * 1.8, 0.06, 0.02, 0.25f);
    }
    return s;
}

// Bubble blips over a quiet watery bed (of level `bed`), over the first `to` seconds.
void addBubbling(Signal& out, Random& random, double to, double perSecond, double low, double high, float bed) {
    Biquad lowPass = Biquad::lowPass(700, 0.9);
    for (size_t i = 0; i < std::min(out.size(), samplesFor(to)); ++i) out[i] += bed * lowPass.process(random.noise());
    const int count = int(to * perSecond);
    for (int b = 0; b < count; ++b) {
        const double at = random.unit() * to;
        const double f = random.between(low, high);
        const double length = random.between(0.02, 0.06);
        addChirp(out, at, f, f * random.between(1.4, 2.0), length, length * 0.5, float(random.between(0.15, 0.45)));
    }
}

// Juice poured into a glass: the bubbling rises in pitch as the glass fills.
Sound pour(Random& random) {
    const double length = 2.3;
    Sound s{Signal(samplesFor(length)), 0.5f};
    Biquad band = Biquad::bandPass(500, 1.0);
    for (size_t i = 0; i < s.samples.size(); ++i) {
        const double t = double(i) / kRate;
        band.retune(500 + 500 * t / length);
        s.samples[i] += 0.6f * smoothStep(t / 0.12) * smoothStep((length - t) / 0.35) * band.process(random.noise());
    }
    Signal blips(s.samples.size());
    addBubbling(blips, random, length - 0.3, 40, 600, 1500, 0.0f);
    for (size_t i = 0; i < s.samples.size(); ++i) s.samples[i] += blips[i];
    return s;
}

// Paper torn and crumpled: bursts of crackle shaped by a few hand movements.
Sound rustle(Random& random, int stage) {
    const double length = stage == 3 ? 0.55 : 0.75;
    Sound s{Signal(samplesFor(length)), 0.5f};
    const int gestures = 2 + int(random.unit() * 2);
    for (int g = 0; g < gestures; ++g) {
        const double at = random.between(0, length * 0.6);
        const double span = random.between(0.12, 0.25);
        const int crackles = int(span * random.between(120, 200));
        for (int c = 0; c < crackles; ++c) {
            const double t = at + random.unit() * span;
            addNoiseGrain(s.samples, random, t, random.between(2500, 6500), 1.2, random.between(0.002, 0.008),
                          float(random.between(0.2, 1.0)));
        }
    }
    Biquad airy = Biquad::highPass(2000);
    for (size_t i = 0; i < s.samples.size(); ++i) {
        const double t = double(i) / kRate;
        s.samples[i] += 0.08f * smoothStep(t / 0.05) * smoothStep((length - t) / 0.2) * airy.process(random.noise());
    }
    return s;
}

// Bubbling water that loops: two seconds whose end flows into its start.
Sound bubbles(Random& random) {
    const size_t loop = samplesFor(2.0);
    const size_t overlap = samplesFor(0.25);
    Sound s{Signal(loop + overlap), 0.4f, true};
    addBubbling(s.samples, random, double(loop + overlap) / kRate, 22, 350, 1100, 0.12f);
    foldLoop(s.samples, loop);
    return s;
}

// A dish dropped into the tub: a wash of water, then drops falling back.
Sound splash(Random& random, int variant) {
    Sound s{Signal(samplesFor(0.9)), 0.55f};
    Biquad low = Biquad::lowPass(5000, 0.8);
    const double wash = 0.35 + 0.05 * (variant % 3);
    for (size_t i = 0; i < samplesFor(wash + 0.1); ++i) {
        const double t = double(i) / kRate;
        low.retune(5000 * std::exp(-t * 5) + 500);
        s.samples[i] += attackDecay(t, 0.006, wash * 0.4) * low.process(random.noise());
    }
    const int drops = 5 + int(random.unit() * 5);
    for (int d = 0; d < drops; ++d) {
        const double f = random.between(700, 1800);
        addChirp(s.samples, random.between(0.12, 0.65), f, f * 1.7, 0.03, 0.012, float(random.between(0.1, 0.3)));
    }
    return s;
}

// A room of small hands clapping: each clapper keeps a beat of its own.
Sound applause(Random& random) {
    const double length = 3.2;
    Sound s{Signal(samplesFor(length)), 0.55f};
    auto swell = [&](double t) { return smoothStep(t / 0.25) * smoothStep((length - 0.1 - t) / 1.2); };
    for (int clapper = 0; clapper < 28; ++clapper) {
        const double rate = random.between(3.5, 6.0);
        const double tone = random.between(900, 2200);
        const float near = float(random.between(0.3, 1.0));  // some hands are further away
        for (double t = random.between(0, 0.3); t < length - 0.1; t += (1 / rate) * random.between(0.8, 1.2)) {
            addNoiseGrain(s.samples, random, t, tone * random.between(0.9, 1.1), 1.5, 0.02,
                          near * swell(t) * float(random.between(0.6, 1.0)));
        }
    }
    // The room: a soft wash of the same claps, too many to tell apart.
    Biquad room = Biquad::bandPass(1500, 0.8);
    for (size_t i = 0; i < s.samples.size(); ++i) s.samples[i] += 0.12f * swell(double(i) / kRate) * room.process(random.noise());
    return s;
}

// A party popper: a soft bang, then confetti tinkling down.
Sound popper(Random& random) {
    const double length = 1.3;
    Sound s{Signal(samplesFor(length)), 0.6f};
    Biquad low = Biquad::lowPass(3200, 0.8);
    for (size_t i = 0; i < samplesFor(0.2); ++i) {
        const double t = double(i) / kRate;
        s.samples[i] += 0.9f * attackDecay(t, 0.0015, 0.03) * low.process(random.noise());
    }
    addChirp(s.samples, 0, 110, 60, 0.15, 0.05, 0.8f);
    Biquad air = Biquad::highPass(3500);
    for (size_t i = 0; i < s.samples.size(); ++i) {
        const double t = double(i) / kRate;
        s.samples[i] += 0.1f * attackDecay(t - 0.03, 0.05, 0.3) * air.process(random.noise());
    }
    for (int c = 0; c < 20; ++c) {
        addBell(s.samples, random.between(0.08, 0.9), random.between(2200, 4200), 0.05, float(random.between(0.05, 0.16)));
    }
    return s;
}

// One long breath blown at the candles: airy noise that swells and fades.
Sound breath(Random& random) {
    const double length = 1.4;
    Sound s{Signal(samplesFor(length)), 0.55f};
    Biquad body = Biquad::bandPass(650, 0.7);
    Biquad air = Biquad::highPass(2500);
    for (size_t i = 0; i < s.samples.size(); ++i) {
        const double t = double(i) / kRate;
        const double swell = smoothStep(t / 0.18) * smoothStep((length - t) / 0.5);
        const double flutter = 1 + 0.12 * std::sin(2 * kPi * 5.5 * t) + 0.05 * std::sin(2 * kPi * 13 * t);
        const float x = random.noise();
        s.samples[i] = float(swell * flutter * (body.process(x) + 0.3f * air.process(x)));
    }
    return s;
}

// A toy's squeaker squeezed `count` times: a nasal tone that rises and falls back.
Sound squeak(Random& random, double base, int count, double length) {
    Sound s{Signal(samplesFor(count * (length + 0.08) + 0.1)), 0.42f};
    for (int n = 0; n < count; ++n) {
        const double start = n * (length + 0.08);
        const double f0 = base * random.between(0.97, 1.03);
        Biquad nasal = Biquad::bandPass(f0 * 2.5, 2.0);
        double phase = 0;
        const size_t first = samplesFor(start);
        for (size_t i = 0; i < samplesFor(length); ++i) {
            const double t = double(i) / kRate;
            const double f = f0 * (1 + 0.35 * std::sin(kPi * t / length)) * (1 + 0.02 * std::sin(2 * kPi * 30 * t));
            phase += 2 * kPi * f / kRate;
            double tone = 0;  // a few harmonics: a reedy squeak rather than a whistle
            for (int h = 1; h <= 5; ++h) tone += std::sin(phase * h) / h;
            // Louder at the top of the squeeze, as the air rushes out.
            const float envelope = smoothStep(t / 0.015) * smoothStep((length - t) / 0.04) *
                                   float(0.5 + 0.5 * std::sin(kPi * t / length));
            s.samples[first + i] += envelope * (0.4f * float(tone) + nasal.process(float(tone)));
        }
    }
    return s;
}

// A ball bouncing to rest: each bounce a little lower and sooner, with a springy ring.
Sound bounce(Random& random) {
    Sound s{Signal(samplesFor(1.2)), 0.55f};
    double at = 0, gap = 0.34;
    for (int n = 0; n < 5; ++n) {
        const float gain = float(std::pow(0.65, n));
        addChirp(s.samples, at, 260, 120, 0.12, 0.04, gain);
        addChirp(s.samples, at + 0.005, 700 * random.between(0.95, 1.05), 520, 0.2, 0.06, 0.35f * gain);
        at += gap;
        gap *= 0.7;
    }
    return s;
}

// A magic "ta-da": a run of bells rising to a shimmering chord.
Sound sparkle(Random& random) {
    Sound s{Signal(samplesFor(1.4)), 0.5f};
    static constexpr int kRun[] = {72, 74, 76, 79, 81, 84, 86, 88};  // a major pentatonic climb
    for (size_t n = 0; n < std::size(kRun); ++n) addBell(s.samples, 0.045 * double(n), noteFrequency(kRun[n]), 0.18, 0.5f);
    for (int note : {84, 88, 91}) addBell(s.samples, 0.4, noteFrequency(note), 0.35, 0.35f);
    for (int n = 0; n < 10; ++n) addBell(s.samples, random.between(0.4, 1.0), random.between(3000, 5000), 0.06, 0.08f);
    return s;
}

// A gift's surprise: the toy's own sound when it is one we know, else a magic flourish.
Sound surprise(Random& random, std::string_view toy) {
    if (toy == "duck") return squeak(random, 950, 2, 0.14);
    if (toy == "teddy") return squeak(random, 380, 1, 0.32);
    if (toy == "ball") return bounce(random);
    return sparkle(random);
}

// Families by the start of the name; the first that matches wins.
Sound makeSound(std::string_view name) {
    Random random(seedFor(name));
    const std::vector<int> n = numbersIn(name);
    auto is = [&](std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; };
    if (is("button_press")) return tap(random);
    if (is("cake_on_plate")) return thud(random, numberAt(n, 0));
    if (is("cake_out")) return slide(random);
    if (is("plate_out")) return clink(random, numberAt(n, 0), 1900);
    if (is("plate_back")) return clink(random, 0, 1500);
    if (is("bites")) return bite(random, numberAt(n, 0), numberAt(n, 1));
    if (is("happy")) return chime(numberAt(n, 0), numberAt(n, 1));
    if (is("slurps")) return slurp(random, numberAt(n, 0), numberAt(n, 1));
    if (is("pourjuice")) return pour(random);
    if (is("unwrapping")) return rustle(random, numberAt(n, 0));
    if (is("bubbles")) return bubbles(random);
    if (is("dish_splash")) return splash(random, numberAt(n, 0));
    if (is("applause")) return applause(random);
    if (is("darir_popper")) return popper(random);
    if (is("blowing")) return breath(random);
    if (is("surprise_")) return surprise(random, name.substr(std::string_view("surprise_").size()));
    return pop(random);
}

void writeCaf(const std::filesystem::path& file, const std::vector<int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    if (!out) throw std::runtime_error("cannot write " + file.string() + ": " + sf_strerror(nullptr));
    const sf_count_t written = sf_writef_short(out, samples.data(), sf_count_t(samples.size()));
    const int closed = sf_close(out);
    if (written != sf_count_t(samples.size()) || closed != 0) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

void writeSoundEffects(const std::filesystem::path& dir, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        const std::string stem = std::filesystem::path(name).stem().string();
        Sound sound = makeSound(stem);
        normalize(sound.samples, sound.peak);
        if (!sound.loops) softenEnds(sound.samples);
        writeCaf(dir / name, toPcm16(sound.samples));
    }
}

}  // namespace resgen
