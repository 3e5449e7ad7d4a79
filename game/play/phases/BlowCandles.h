// Blowing out the candles: the lights go down, the candles drop onto the cake and light up, the song
// starts, and the phase ends when the last candle is out (by finger or by blowing into the microphone).
// A phase left while the instructions picture still shows takes the picture away and starts nothing.
// Main thread only. Owned by the gameplay layer's phases.
#pragma once

#include "game/play/VDGamePhase.h"

class BlowCandles : public VDGamePhase {
public:
    static constexpr double kSongDelaySeconds = 2.0;
    static constexpr const char* kSong = "happybirthday.mp3";

    // Asks the texture loader for what the phase shows (the darkness, the theme's candles and their
    // flames, the instructions picture when it will show), so that its start decodes none of it.
    static void loadPicturesAhead();

    void phaseWillEnterFromPhase(VDGamePhase* previous) override;
    void phaseWillExitToPhase(VDGamePhase* next) override;
    void playBirthdaySong();

private:
    bool _active = false;  // between entering and the start of leaving
};
