// A movie file decoded to RGBA frames on a worker thread and timed against the display clock; its
// sound, when it has one and there is a sound device, plays through OpenAL from the first picture.
// Main thread only (the decoder thread is internal). Owned by whoever plays the movie.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/DisplayClock.h"

namespace host {

enum class MovieFinishReason { Ended, UserExited, Error };

struct MovieFrame {
    int width = 0;
    int height = 0;
    double time = 0;             // presentation time, seconds from the start of the movie
    std::vector<uint8_t> rgba;   // top row first, opaque
};

class MoviePlayer : public base::Object {
public:
    using FinishHandler = std::function<void(MovieFinishReason)>;

    // Opens the file, its best video stream and, when it can, its best sound stream; null (with a
    // reason in error) when there is no video to show.
    [[nodiscard]] static base::Ref<MoviePlayer> playerWithPath(const std::filesystem::path& path,
                                                               std::string* error = nullptr);
    ~MoviePlayer() override;

    // The movie has a sound track and a device to play it on.
    [[nodiscard]] bool hasSound() const;

    // Called once on the main thread when playback ends; cleared first by callers that must not hear it.
    void setFinishHandler(FinishHandler handler) { _finish = std::move(handler); }
    // Starts decoding and a display clock; the first refresh with a decoded frame is the movie's time 0,
    // when the sound starts too. The movie ends when the last picture has had its time and the
    // sound, if any, has been played to its end. A player plays once: after the movie has stopped
    // or ended, play() does nothing.
    void play();
    // Stops decoding, the sound and the clock; reports UserExited when playing.
    void stop();
    [[nodiscard]] bool isPlaying() const { return _playing; }
    // Waits up to seconds until the decoder is a full queue ahead or has no more frames.
    bool waitUntilBuffered(double seconds);

    // The frame due now (null before the first one); serial() changes whenever it does.
    [[nodiscard]] const MovieFrame* currentFrame() const { return _current ? _current.get() : nullptr; }
    [[nodiscard]] uint64_t serial() const { return _serial; }

private:
    struct Decoder;
    MoviePlayer() = default;
    void tick(double timestamp);
    void finish(MovieFinishReason reason);

    std::shared_ptr<Decoder> _decoder;
    base::Ref<DisplayClock> _clock;
    FinishHandler _finish;
    std::unique_ptr<MovieFrame> _current;
    uint64_t _serial = 0;
    double _start = -1;
    double _end = 0;  // when the current frame stops being shown
    bool _playing = false;
    bool _started = false;  // play() has been called
};

}  // namespace host
