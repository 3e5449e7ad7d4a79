// A movie's sound: 16-bit PCM handed over by the movie's decoder and played on an OpenAL source
// of its own, fed by a thread of its own. The sound uses a context of its own on the device of
// the OpenAL context current when it opens (the sound engine's), or on a device it opens itself.
// startWithSilence()/append()/endOfStream()/secondsAhead() on the decoder thread, the rest on the
// owner's thread.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class MovieSound {
public:
    // Null when there is no sound device or OpenAL cannot give the sound a context of its own.
    [[nodiscard]] static std::unique_ptr<MovieSound> open(int rate, int channels);
    ~MovieSound();
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // Interleaved samples, `frames` of them per channel.
    void append(const int16_t* samples, size_t frames);
    // Silence heard before the first sample, before any append(). Kept as a count and made into
    // blocks only as they are played: a sound that starts hours in costs no memory for it.
    void startWithSilence(size_t frames);
    // No more samples will come.
    void endOfStream();
    // Seconds handed over and not yet heard.
    [[nodiscard]] double secondsAhead() const;
    // All seconds handed over.
    [[nodiscard]] double seconds() const;
    // Enough handed over to start playing without running dry at once, or all there is.
    [[nodiscard]] bool readyToStart() const;
    // The stream has ended and the source has played its last block, or the sound was stopped. A
    // device that stops taking samples counts as done a while after the sound should have ended,
    // so that it does not hold the movie for ever.
    [[nodiscard]] bool heardOut() const;

    // Starts playing what was handed over and what follows; stop() silences it for good. A time
    // without anything to play (the sound came late, or the decoder fell behind) is skipped, not
    // heard late: the sound stays in step with the movie's time since play().
    void play();
    void stop();

    // Seconds on a steady clock; tests set a clock of their own before play().
    using Clock = std::function<double()>;
    void setClockForTesting(Clock clock) { _clock = std::move(clock); }

private:
    struct Live;
    MovieSound() = default;
    bool create(int rate, int channels);
    // Stops the feeder and gives everything back to OpenAL; once only.
    void release();
    void feed();
    // With _mutex held and the context current on this thread.
    void queueBuffers();
    // With _mutex held: drops what should have been heard while the source had nothing to play.
    void catchUp();

    int _rate = 0;
    int _channels = 0;
    size_t _blockFrames = 0;  // frames in one OpenAL buffer
    ALCdevice* _device = nullptr;
    bool _ownsDevice = false;
    ALCcontext* _context = nullptr;
    ALuint _source = 0;

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    // Guarded by _mutex:
    size_t _silence = 0;           // frames of silence before _pending, not yet in an OpenAL buffer
    std::deque<int16_t> _pending;  // not yet in an OpenAL buffer
    std::vector<ALuint> _spare;
    std::deque<std::pair<ALuint, size_t>> _queued;  // buffers on the source and their frames
    size_t _appendedFrames = 0;
    size_t _sentFrames = 0;  // given to the source, or skipped
    double _playStart = 0;
    Clock _clock;
    bool _ended = false;
    bool _playing = false;
    bool _stopped = false;
    bool _quit = false;
    bool _released = false;
    std::thread _feeder;
};

}  // namespace host
