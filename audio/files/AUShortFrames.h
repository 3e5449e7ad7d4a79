// Reading a sound file's frames as signed 16-bit samples, for the converting reader and the music player.
// Any thread; each caller reads its own file.
#pragma once

#include <sndfile.h>

#include <cstdint>

// Reads up to `frames` frames into `out` (room for frames × the file's channels) and returns how many were
// read: 0 at the end, negative on an error. Floating-point samples (and Vorbis and Opus, decoded to floats)
// keep their level, full scale being 1.0, and clip beyond it: read as integers by the decoder they came out
// at a scale of 1 (silence), or scaled to the file's own peak (a quiet sound at full volume, a near-silent
// tail as loud noise).
sf_count_t AUReadShortFrames(SNDFILE* file, const SF_INFO& info, int16_t* out, sf_count_t frames);
