// Small building blocks for the generator's sounds: a seeded noise source, filters, envelopes
// and a music-box voice. Everything is plain arithmetic on float samples at kRate, so the same
// seed and the same calls give the same samples on every run.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace resgen::synth {

inline constexpr int kRate = 44100;
inline constexpr double kPi = 3.14159265358979323846;

using Signal = std::vector<float>;

[[nodiscard]] inline size_t samplesFor(double seconds) { return size_t(seconds * kRate + 0.5); }

// A small fast generator (splitmix64): the same seed gives the same numbers everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : _state(seed) {}
    uint64_t next();
    // Uniform in [0, 1).
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    double between(double low, double high) { return low + (high - low) * unit(); }
    // Uniform in [-1, 1).
    float noise() { return float(unit() * 2.0 - 1.0); }

private:
    uint64_t _state;
};

// A seed that follows from a name, so each file has its own variation.
[[nodiscard]] uint64_t seedFor(std::string_view name);

// One second-order section (the usual cookbook forms), run sample by sample.
class Biquad {
public:
    static Biquad lowPass(double frequency, double q = 0.7071);
    static Biquad highPass(double frequency, double q = 0.7071);
    static Biquad bandPass(double frequency, double q);
    // Moves the centre or corner of the same kind of filter while keeping its state.
    void retune(double frequency);
    float process(float x);

private:
    enum class Kind { Low, High, Band };
    Biquad(Kind kind, double frequency, double q);
    void design(double frequency);

    Kind _kind;
    double _q;
    double _b0 = 0, _b1 = 0, _b2 = 0, _a1 = 0, _a2 = 0;
    double _x1 = 0, _x2 = 0, _y1 = 0, _y2 = 0;
};

// Attack then exponential decay: 0 before `attack` seconds rise, 1/e after `decay` more.
[[nodiscard]] float attackDecay(double t, double attack, double decay);
// A raised-cosine rise over [0, 1].
[[nodiscard]] float smoothStep(double x);

// Adds a sine sweep from f0 to f1 (exponential glide) starting at `start` seconds, with a soft
// attack and an exponential decay; the building block of bubbles, drops and thumps.
void addChirp(Signal& out, double start, double f0, double f1, double length, double decay, float gain);
// Adds a music-box note: a few partials, the higher ones dying sooner.
void addBell(Signal& out, double start, double frequency, double decay, float gain);
// Adds a short burst of noise through a band-pass filter: a grain of crunch, rustle or clap.
void addNoiseGrain(Signal& out, Random& random, double start, double centre, double q, double length, float gain);

// The frequency of a MIDI note number (69 is A4 at 440 Hz).
[[nodiscard]] double noteFrequency(int midiNote);

// Scales the peak to `peak` of full scale.
void normalize(Signal& signal, float peak);
// Short fades at both ends so that the sound starts and stops without a click.
void softenEnds(Signal& signal, double fadeIn = 0.003, double fadeOut = 0.012);
// Folds a signal rendered `overlap` samples past its loop length back into its head with an
// equal-power crossfade, so that the end flows into the start without a step.
void foldLoop(Signal& signal, size_t loopLength);
// To 16-bit samples, rounded and clamped.
[[nodiscard]] std::vector<int16_t> toPcm16(const Signal& signal);

}  // namespace resgen::synth
