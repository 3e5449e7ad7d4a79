// Encodes generated sound and pictures into one media file with FFmpeg's libraries, single-threaded
// and with the bit-exact flags, so the same input gives the same bytes. Throws std::runtime_error
// naming the file on any failure. One thread at a time; the file is complete after finish().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace resgen {

class MediaWriter {
public:
    // `container` is FFmpeg's muxer name ("mp3", "mp4").
    MediaWriter(const std::filesystem::path& file, const char* container);
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // Streams are added before the first write: a mono sound track and/or one picture track.
    void addAudio(const char* encoder, int rate, int64_t bitRate);
    void addVideo(const char* encoder, int width, int height, int framesPerSecond);

    // Mono samples in [-1, 1], appended to the sound track.
    void writeAudio(const float* samples, size_t count);
    // One opaque picture of 32-bit pixels in cairo's RGB24 layout (B, G, R, unused in memory).
    void writeVideo(const uint8_t* pixels, int stride);
    // Pads the sound to whole frames with silence, drains the encoders and closes the file.
    void finish();

private:
    struct State;
    std::unique_ptr<State> _state;
};

}  // namespace resgen
