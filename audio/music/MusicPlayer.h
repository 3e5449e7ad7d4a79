// Plays one compressed or uncompressed sound file by streaming it into an OpenAL source of its own.
// Main thread for every call; a feeder thread of the player's own decodes ahead. The creator owns it; the delegate is not retained.
#pragma once

#include <AL/al.h>
#include <AL/alc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "audio/session/AudioSession.h"
#include "base/core/Ref.h"

namespace audio {

class MusicPlayer;

// Told on the main thread.
class MusicPlayerDelegate {
public:
    virtual ~MusicPlayerDelegate() = default;
    // The file played to its end and every loop is done.
    virtual void musicPlayerDidFinishPlaying(MusicPlayer* player, bool successfully) {}
    // The session was interrupted while the player played; it has paused itself.
    virtual void musicPlayerBeginInterruption(MusicPlayer* player) {}
    // That interruption is over; playing again is up to the delegate. Not told when the player was
    // stopped or paused meanwhile.
    virtual void musicPlayerEndInterruption(MusicPlayer* player) {}
};

class MusicPlayer : public base::Object {
public:
    // Null (and `error` set to a one-line reason) when the file cannot be
    // opened or decoded, or OpenAL cannot give the player a context on device.
    [[nodiscard]] static base::Ref<MusicPlayer> playerWithContentsOfFile(const std::string& path, ALCdevice* device,
                                                                        std::string* error = nullptr);
    MusicPlayer();
    ~MusicPlayer() override;

    // Decodes the first blocks so that play() starts at once.
    bool prepareToPlay();
    // Moved to the end with no loop left, the song finishes at once: it rewinds and the delegate hears of it.
    bool play();
    void pause();
    // Stops playing; the position stays where it was.
    void stop();
    [[nodiscard]] bool isPlaying() const;

    [[nodiscard]] double duration() const;  // seconds
    [[nodiscard]] double currentTime() const;
    void setCurrentTime(double seconds);
    [[nodiscard]] float volume() const;
    void setVolume(float volume);
    // -1 repeats for ever; n plays the file n + 1 times.
    [[nodiscard]] int numberOfLoops() const;
    void setNumberOfLoops(int loops);

    void setDelegate(MusicPlayerDelegate* delegate) { _delegate = delegate; }
    [[nodiscard]] MusicPlayerDelegate* delegate() const { return _delegate; }

    // How often every player's feeder looks at its source (20 ms); tests lengthen it to hold a state.
    static void setFeedIntervalForTesting(std::chrono::milliseconds interval);
    // Called by every feeder between its count of the blocks played and its queueing of new ones, without the
    // player's lock (null: none); tests hold a feeder there.
    static void setBetweenCountAndQueueForTesting(std::function<void()> hook);

private:
    struct Decoder;
    struct Queued {
        ALuint buffer;
        int64_t startFrame;  // where in the file the block begins
        int64_t frames;
        int64_t pass;        // the decoder's _pass when it read the block
    };
    enum class State { Stopped, Playing, Paused };

    bool open(const std::string& path, ALCdevice* device, std::string* error);
    void feed();  // the feeder thread
    // The members below marked "Needs _mutex" are called with it held and the context set on the thread.
    void fillQueue();             // Needs _mutex.
    void clearQueue();            // Needs _mutex.
    // Needs _mutex: hands the blocks the source has played back, at most `most` of them.
    void unqueuePlayed(size_t most = SIZE_MAX);
    bool playedOut();             // Needs _mutex: after unqueuePlayed(), nothing is left to play.
    void finishPlaying();         // Needs _mutex: rewinds and tells the delegate the song ended.
    bool pauseOrFinish();         // Needs _mutex: pauses, or finishes a song that played out (true).
    // Needs _mutex: the queued block the source plays, or the queue's size once it has played all of it.
    [[nodiscard]] size_t playingBlock(int64_t* framesIntoIt) const;
    int64_t positionFrames() const;  // Needs _mutex.
    void finishOnMainThread();
    void onInterruption(const AudioSession::Interruption& interruption);

    MusicPlayerDelegate* _delegate = nullptr;
    base::Weak<MusicPlayer> _self;  // made on the main thread, copied by the feeder
    AudioSession::ObserverId _sessionObserver = 0;

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    // Guarded by _mutex:
    std::unique_ptr<Decoder> _decoder;
    ALCcontext* _context = nullptr;
    ALuint _source = 0;
    std::deque<Queued> _queue;
    std::deque<ALuint> _spare;
    State _state = State::Stopped;
    int64_t _restFrame = 0;  // the position while nothing is queued
    int _loops = 0;
    int _loopsLeft = 0;      // counted from the decoder's pass, which may be ahead of the one playing
    int64_t _pass = 0;       // how many times the decoder went back to the start
    float _volume = 1.0f;
    bool _atEnd = false;     // decoding reached the end with no loop left
    bool _quit = false;
    bool _interruptedWhilePlaying = false;
    std::thread _feeder;
};

}  // namespace audio
