// The generator's sounds, song and intro movie: synthesized and encoded by us,
// the same bytes on every run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace resgen {

// Writes each named sound effect (for example "bites2_03.caf", "bubbles.caf") into
// `dir` as a CAF file of mono 16-bit little-endian linear PCM. The kind of sound
// follows from the name's family ("surprise_<toy>" is a gift's surprise: the toy's own sound when
// it is a known one, else a magic flourish); a name of no known family gets a soft pop.
// Throws std::runtime_error with the file's name when a file cannot be written.
void writeSoundEffects(const std::filesystem::path& dir, const std::vector<std::string>& names);

// Writes the birthday song, the traditional melody, as an MP3 that loops cleanly.
void writeSong(const std::filesystem::path& file);

// Writes the intro movie: a few seconds of animated title, H.264 in an MPEG-4
// container with a sound track, `width` by `height` pixels.
void writeIntroMovie(const std::filesystem::path& file, int width, int height);

}  // namespace resgen
