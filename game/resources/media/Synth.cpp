/*
 * Builds sounds by summing enveloped sine sweeps, bell partials and filtered noise into a buffer
 * of float samples. The generators add to what is already there, so they can overlap in any order
 * and the sum may pass 1.0. Levelling therefore comes after the last addition, then the fades, and
 * conversion to 16 bits last. A loop is folded before levelling, because the crossfade changes the
 * peaks. Noise comes from a generator seeded by a name, so the same name gives the same sound.
 */
#include "game/resources/media/Synth.h"

#include <algorithm>
#include <cmath>

namespace resgen::synth {

// SplitMix64: the state only steps by an odd constant, so it visits all 2^64 values before
// repeating and any seed will do, zero included.
uint64_t Random::next() {
    uint64_t z = (_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t seedFor(std::string_view name) {
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
}

Biquad::Biquad(Kind kind, double frequency, double q) : _kind(kind), _q(q) { design(frequency); }

Biquad Biquad::lowPass(double frequency, double q) { return Biquad(Kind::Low, frequency, q); }
Biquad Biquad::highPass(double frequency, double q) { return Biquad(Kind::High, frequency, q); }
Biquad Biquad::bandPass(double frequency, double q) { return Biquad(Kind::Band, frequency, q); }

// Replaces the coefficients but keeps the past samples, so a filter can be swept sample by sample
// without restarting.
void Biquad::retune(double frequency) { design(frequency); }

void Biquad::design(double frequency) {
    // Stays below half the sample rate, where sin(w) and with it alpha would fall to zero.
    frequency = std::clamp(frequency, 10.0, kRate * 0.45);
    const double w = 2 * kPi * frequency / kRate;
    const double cosw = std::cos(w);
    const double alpha = std::sin(w) / (2 * _q);
    const double a0 = 1 + alpha;
    double b0 = 0, b1 = 0, b2 = 0;
    switch (_kind) {
    case Kind::Low:
        b0 = (1 - cosw) / 2;
        b1 = 1 - cosw;
        b2 = b0;
        break;
    case Kind::High:
        b0 = (1 + cosw) / 2;
        b1 = -(1 + cosw);
        b2 = b0;
        break;
    case Kind::Band:  // constant 0 dB peak gain
        b0 = alpha;
        b1 = 0;
        b2 = -alpha;
        break;
    }
    // Dividing by a0 here spares process() a division per sample.
    _b0 = b0 / a0;
    _b1 = b1 / a0;
    _b2 = b2 / a0;
    _a1 = -2 * cosw / a0;
    _a2 = (1 - alpha) / a0;
}

float Biquad::process(float x) {
    const double y = _b0 * x + _b1 * _x1 + _b2 * _x2 - _a1 * _y1 - _a2 * _y2;
    _x2 = _x1;
    _x1 = x;
    _y2 = _y1;
    _y1 = y;
    return float(y);
}

// Rises to 1 at `attack`, then falls to about 0.37 after each further `decay` seconds. Negative
// times are silent, so a caller can delay the envelope by passing t - 0.03.
float attackDecay(double t, double attack, double decay) {
    if (t < 0) return 0;
    if (t < attack) return smoothStep(t / attack);
    return float(std::exp(-(t - attack) / decay));
}

float smoothStep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return float(0.5 - 0.5 * std::cos(kPi * x));
}

namespace {

// The span of samples [first, last) that a sound starting at `start` and lasting `length` covers.
std::pair<size_t, size_t> span(const Signal& out, double start, double length) {
    // Both ends are held inside the buffer: a sound running past the end is cut, and one starting
    // there gets an empty span.
    const size_t first = std::min(out.size(), samplesFor(std::max(0.0, start)));
    const size_t last = std::min(out.size(), samplesFor(std::max(0.0, start + length)));
    return {first, last};
}

}  // namespace

void addChirp(Signal& out, double start, double f0, double f1, double length, double decay, float gain) {
    const auto [first, last] = span(out, start, length);
    // The pitch glides by equal ratios, so f0 and f1 must be above zero: 400 to 900 Hz passes 600
    // Hz halfway. Equal values give a steady tone.
    const double ratio = std::log(f1 / f0) / length;
    const double attack = std::min(0.004, length * 0.2);
    double phase = 0;
    for (size_t i = first; i < last; ++i) {
        const double t = double(i - first) / kRate;
        const double f = f0 * std::exp(ratio * t);
        // Phase is accumulated because the frequency changes; computing it as f * t would bend the
        // sweep.
        phase += 2 * kPi * f / kRate;
        // A fade over the last fifth keeps the cut-off silent.
        const float tail = smoothStep((length - t) / (length * 0.2));
        out[i] += gain * attackDecay(t, attack, decay) * tail * float(std::sin(phase));
    }
}

void addBell(Signal& out, double start, double frequency, double decay, float gain) {
    // Partials of a small tuned bar: fundamental strongest, an octave and the bar's bright overtones.
    struct Partial {
        double ratio;
        float level;
        double decayScale;
    };
    static constexpr Partial kPartials[] = {{1.0, 1.0f, 1.0}, {2.0, 0.28f, 0.6}, {3.0, 0.12f, 0.35}, {5.4, 0.06f, 0.2}};
    // After five decay times the fundamental is below 1% of its level, so little is lost by
    // stopping.
    const double length = decay * 5;
    const auto [first, last] = span(out, start, length);
    for (const Partial& p : kPartials) {
        const double f = frequency * p.ratio;
        // Partials too near half the sample rate are dropped, since above it they would fold back
        // as false lower tones.
        if (f > kRate * 0.45) continue;
        const double w = 2 * kPi * f / kRate;
        for (size_t i = first; i < last; ++i) {
            const double t = double(i - first) / kRate;
            const float tail = smoothStep((length - t) / (length * 0.2));
            out[i] += gain * p.level * attackDecay(t, 0.003, decay * p.decayScale) * tail *
                      float(std::sin(w * double(i - first)));
        }
    }
}

void addNoiseGrain(Signal& out, Random& random, double start, double centre, double q, double length, float gain) {
    const auto [first, last] = span(out, start, length);
    // Each grain has its own filter, so no ringing carries over from another.
    Biquad band = Biquad::bandPass(centre, q);
    const double attack = std::min(0.002, length * 0.2);
    for (size_t i = first; i < last; ++i) {
        const double t = double(i - first) / kRate;
        const float tail = smoothStep((length - t) / (length * 0.3));
        out[i] += gain * attackDecay(t, attack, length * 0.3) * tail * band.process(random.noise());
    }
}

// Note 69 is 440 Hz and 12 steps double it, so 81 gives 880 Hz.
double noteFrequency(int midiNote) { return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0); }

void normalize(Signal& signal, float peak) {
    float largest = 0;
    for (float s : signal) largest = std::max(largest, std::fabs(s));
    // Silence has no peak to scale by and is left as it is.
    if (largest <= 0) return;
    const float scale = peak / largest;
    for (float& s : signal) s *= scale;
}

void softenEnds(Signal& signal, double fadeIn, double fadeOut) {
    const size_t in = std::min(signal.size(), samplesFor(fadeIn));
    const size_t out = std::min(signal.size(), samplesFor(fadeOut));
    for (size_t i = 0; i < in; ++i) signal[i] *= smoothStep(double(i) / double(in));
    // Runs backwards from the last sample, which is multiplied by zero.
    for (size_t i = 0; i < out; ++i) signal[signal.size() - 1 - i] *= smoothStep(double(i) / double(out));
}

void foldLoop(Signal& signal, size_t loopLength) {
    // The inner min stops the unsigned subtraction from wrapping: 120 samples with a loop of 100
    // overlap by 20, while 80 samples overlap by 0.
    const size_t overlap = std::min(loopLength, signal.size() - std::min(signal.size(), loopLength));
    for (size_t i = 0; i < overlap; ++i) {
        const double angle = 0.5 * kPi * double(i) / double(overlap);
        // The first sample becomes the one that followed the loop's end, so the wrap is
        // continuous. The squares of the two weights add up to 1, which keeps the loudness of
        // unrelated noise even.
        signal[i] = float(signal[i] * std::sin(angle) + signal[loopLength + i] * std::cos(angle));
    }
    signal.resize(std::min(signal.size(), loopLength));
}

std::vector<int16_t> toPcm16(const Signal& signal) {
    std::vector<int16_t> pcm(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) {
        // Clamped before scaling, as a value beyond full scale would not fit in 16 bits.
        pcm[i] = int16_t(std::lround(std::clamp(signal[i], -1.0f, 1.0f) * 32767.0f));
    }
    return pcm;
}

}  // namespace resgen::synth
