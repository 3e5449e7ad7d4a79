// The birthday song: the traditional melody on a music box over a soft waltz accompaniment,
// nine whole bars of 3/4 that start and end in silence, so the song loops without a seam.
#include <cmath>

#include "game/resources/media/Media.h"
#include "game/resources/media/MediaWriter.h"
#include "game/resources/media/Synth.h"

namespace resgen {

namespace {

using namespace synth;

struct ScoreNote {
    double beat;   // from the start of the song
    double beats;  // how long it is held
    int midi;
};

const std::vector<ScoreNote>& birthdayMelody() {
    // G4 67, A4 69, B4 71, C5 72, D5 74, E5 76, F5 77, G5 79. Bar 0 is silent up to its last beat.
    static const std::vector<ScoreNote> melody = {
        {2, 0.75, 67}, {2.75, 0.25, 67},                                  // Hap-py
        {3, 1, 69},    {4, 1, 67},     {5, 1, 72},                         // birth-day to
        {6, 2, 71},    {8, 0.75, 67},  {8.75, 0.25, 67},                   // you, hap-py
        {9, 1, 69},    {10, 1, 67},    {11, 1, 74},                        // birth-day to
        {12, 2, 72},   {14, 0.75, 67}, {14.75, 0.25, 67},                  // you, hap-py
        {15, 1, 79},   {16, 1, 76},    {17, 1, 72},                        // birth-day dear
        {18, 1, 71},   {19, 1, 69},    {20, 0.75, 77}, {20.75, 0.25, 77},  // na-me, hap-py
        {21, 1, 76},   {22, 1, 72},    {23, 1, 74},                        // birth-day to
        {24, 2, 72},                                                       // you.
    };
    return melody;
}

constexpr double kBeat = 0.5;  // seconds: a quarter note at 120 a minute
constexpr int kBars = 9;

// One chord per beat: the bass note on the first beat of a bar, the chord on the other two.
struct Harmony {
    int bass;
    int chord[3];
};
constexpr Harmony kC{48, {60, 64, 67}}, kG7{43, {59, 62, 65}}, kF{41, {60, 65, 69}};
// Bars 1-8 (bar 0 is the lead-in); bar 7 turns to G7 on its last beat.
const Harmony* const kHarmony[kBars * 3] = {
    nullptr, nullptr, nullptr,  //
    &kC,  &kC,  &kC,            //
    &kG7, &kG7, &kG7,           //
    &kG7, &kG7, &kG7,           //
    &kC,  &kC,  &kC,            //
    &kC,  &kC,  &kC,            //
    &kF,  &kF,  &kF,            //
    &kC,  &kC,  &kG7,           //
    &kC,  nullptr, nullptr,     //
};

}  // namespace

void writeSong(const std::filesystem::path& file) {
    const double length = kBars * 3 * kBeat;
    Signal song(samplesFor(length));
    for (const ScoreNote& note : birthdayMelody()) {
        addBell(song, note.beat * kBeat, noteFrequency(note.midi), 0.35 + 0.25 * note.beats, 0.8f);
    }
    for (int beat = 0; beat < kBars * 3; ++beat) {
        const Harmony* harmony = kHarmony[beat];
        if (!harmony) continue;
        if (beat % 3 == 0) {
            addBell(song, beat * kBeat, noteFrequency(harmony->bass), 0.5, 0.45f);
        } else {
            for (int note : harmony->chord) addBell(song, beat * kBeat, noteFrequency(note), 0.22, 0.11f);
        }
    }
    normalize(song, 0.7f);
    // The last bar rings out to silence before the song starts again.
    softenEnds(song, 0.01, 0.6);

    MediaWriter writer(file, "mp3");
    writer.addAudio("libmp3lame", kRate, 128000);
    writer.writeAudio(song.data(), song.size());
    writer.finish();
}

}  // namespace resgen
