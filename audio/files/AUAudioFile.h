// Turns a sound file into one block of PCM samples for an OpenAL buffer.
// Any thread; each call opens and closes its own file. The caller owns the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// OpenAL buffer formats (the values of AL_FORMAT_MONO8 ... AL_FORMAT_STEREO16).
inline constexpr int32_t AUFormatMono8 = 0x1100;
inline constexpr int32_t AUFormatMono16 = 0x1101;
inline constexpr int32_t AUFormatStereo8 = 0x1102;
inline constexpr int32_t AUFormatStereo16 = 0x1103;

struct AUAudioData {
    std::vector<uint8_t> bytes;  // interleaved samples; size() never exceeds INT32_MAX
    int32_t format = 0;          // one of the AUFormat values
    int32_t frequency = 0;       // samples per second per channel

    [[nodiscard]] int32_t sizeInBytes() const { return static_cast<int32_t>(bytes.size()); }
};

// Chooses the reader by the path's extension alone: "wav" in any case, or no
// extension, takes the raw reader; every other extension the converting one.
[[nodiscard]] std::optional<AUAudioData> AUGetAudioData(const std::string& path);

// Little-endian linear PCM of 8 or 16 bits and 1 or 2 channels, copied as it
// is stored (8-bit samples come back unsigned, as OpenAL wants them).
// Anything else is refused, never converted.
[[nodiscard]] std::optional<AUAudioData> AUGetAudioDataRaw(const std::string& path);

// Any readable format of 1 or 2 channels, decoded to signed 16-bit
// interleaved PCM at the file's own rate. The block holds exactly the frames
// that could be read.
[[nodiscard]] std::optional<AUAudioData> AUGetAudioDataConverted(const std::string& path);
