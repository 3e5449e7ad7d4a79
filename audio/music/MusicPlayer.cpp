#include "audio/music/MusicPlayer.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "audio/files/AUShortFrames.h"
#include "base/thread/DispatchQueue.h"
#include "host/sound/ALThreadContext.h"

namespace audio {

namespace {

constexpr int kBlockFrames = 8192;
constexpr int kBlockCount = 4;
std::atomic<int> gFeedIntervalMs{20};  // how often the feeder looks at the source
std::mutex gHookMutex;
std::function<void()> gBetweenCountAndQueue;  // Guarded by gHookMutex.

}  // namespace

struct MusicPlayer::Decoder {
    SNDFILE* file = nullptr;
    SF_INFO info{};
    int64_t position = 0;  // the next frame read() gives
    std::vector<int16_t> block;

    ~Decoder() {
        if (file) sf_close(file);
    }
    bool open(const std::string& path) {
        file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) return false;
        block.resize(static_cast<size_t>(kBlockFrames) * std::max(info.channels, 1));
        return info.channels >= 1 && info.channels <= 2 && info.samplerate > 0;
    }
    int64_t read() {
        const sf_count_t got = AUReadShortFrames(file, info, block.data(), kBlockFrames);
        if (got > 0) position += got;
        return got > 0 ? got : 0;
    }
    void seek(int64_t frame) {
        const sf_count_t at = sf_seek(file, frame, SEEK_SET);
        position = at < 0 ? 0 : at;
    }
    [[nodiscard]] ALenum format() const { return info.channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16; }
};

MusicPlayer::MusicPlayer() = default;

void MusicPlayer::setFeedIntervalForTesting(std::chrono::milliseconds interval) {
    gFeedIntervalMs.store(static_cast<int>(interval.count()));
}

void MusicPlayer::setBetweenCountAndQueueForTesting(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(gHookMutex);
    gBetweenCountAndQueue = std::move(hook);
}

base::Ref<MusicPlayer> MusicPlayer::playerWithContentsOfFile(const std::string& path, ALCdevice* device, std::string* error) {
    auto player = base::make<MusicPlayer>();
    if (!player->open(path, device, error)) return nullptr;
    return player;
}

bool MusicPlayer::open(const std::string& path, ALCdevice* device, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (!device) return fail("no audio device");
    if (!host::alThreadContextsAvailable()) return fail("OpenAL cannot give a thread its own context");
    auto decoder = std::make_unique<Decoder>();
    if (!decoder->open(path)) return fail("cannot decode " + path);

    _context = alcCreateContext(device, nullptr);
    if (!_context) return fail("cannot create an OpenAL context for music");
    {
        host::ALContextScope scope(_context);
        alGetError();
        alGenSources(1, &_source);
        ALuint buffers[kBlockCount] = {};
        alGenBuffers(kBlockCount, buffers);
        if (alGetError() != AL_NO_ERROR) return fail("cannot create OpenAL sources for music");
        _spare.assign(buffers, buffers + kBlockCount);
    }
    _decoder = std::move(decoder);
    _self = this;
    _sessionObserver = AudioSession::sharedInstance()->addInterruptionObserver(
        [this](const AudioSession::Interruption& interruption) { onInterruption(interruption); });
    _feeder = std::thread([this] { feed(); });
    return true;
}

MusicPlayer::~MusicPlayer() {
    if (_sessionObserver) AudioSession::sharedInstance()->removeInterruptionObserver(_sessionObserver);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _quit = true;
    }
    _wake.notify_all();
    if (_feeder.joinable()) _feeder.join();
    if (!_context) return;
    {
        host::ALContextScope scope(_context);
        if (_source) {
            alSourceStop(_source);
            alSourcei(_source, AL_BUFFER, 0);
            alDeleteSources(1, &_source);
        }
        for (const Queued& q : _queue) alDeleteBuffers(1, &q.buffer);
        for (ALuint b : _spare) alDeleteBuffers(1, &b);
    }
    alcDestroyContext(_context);
}

void MusicPlayer::fillQueue() {
    const size_t held = _queue.size();
    while (!_spare.empty() && !_atEnd) {
        const int64_t start = _decoder->position;
        const int64_t got = _decoder->read();
        if (got == 0) {
            // Nothing more to play, or nothing at all: a file that yields no frame from its start
            // (one whose header promises what its data cannot give) would otherwise loop for ever.
            if (_loopsLeft == 0 || _decoder->info.frames == 0 || start == 0) {
                _atEnd = true;
                break;
            }
            if (_loopsLeft > 0) --_loopsLeft;
            ++_pass;
            _decoder->seek(0);
            continue;
        }
        // A source left stopped would read the new blocks as played.
        if (_queue.empty()) alSourceRewind(_source);
        const ALuint buffer = _spare.front();
        _spare.pop_front();
        alBufferData(buffer, _decoder->format(), _decoder->block.data(),
                     static_cast<ALsizei>(got * _decoder->info.channels * 2), _decoder->info.samplerate);
        alSourceQueueBuffers(_source, 1, &buffer);
        _queue.push_back({buffer, start, got, _pass});
    }
    // A source that ran dry reads every block it holds as played, the new ones too, and the next count would hand
    // them back unplayed with the rest: the blocks it did play go back now, and it is rewound to take the new ones
    // as still to play.
    if (_queue.size() > held) {
        ALint state = 0;
        alGetSourcei(_source, AL_SOURCE_STATE, &state);
        if (state == AL_STOPPED) {
            unqueuePlayed(held);
            alSourceRewind(_source);
        }
    }
}

void MusicPlayer::clearQueue() {
    alSourceStop(_source);
    alSourcei(_source, AL_BUFFER, 0);  // a stopped source lets go of its whole queue
    for (const Queued& q : _queue) _spare.push_back(q.buffer);
    _queue.clear();
    alGetError();
}

size_t MusicPlayer::playingBlock(int64_t* framesIntoIt) const {
    *framesIntoIt = 0;
    // A source stopped with blocks queued has played them all (it ran dry before the feeder came back:
    // fillQueue rewinds it before giving it new blocks), yet reads offset 0, the start of the oldest.
    ALint state = 0;
    alGetSourcei(_source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) return _queue.size();
    ALint offset = 0;
    alGetSourcei(_source, AL_SAMPLE_OFFSET, &offset);
    int64_t rest = offset;
    for (size_t i = 0; i < _queue.size(); ++i) {
        if (rest < _queue[i].frames) {
            *framesIntoIt = rest;
            return i;
        }
        rest -= _queue[i].frames;
    }
    return _queue.size();
}

int64_t MusicPlayer::positionFrames() const {
    if (_queue.empty()) return _restFrame;
    int64_t into = 0;
    const size_t block = playingBlock(&into);
    if (block == _queue.size()) return _queue.back().startFrame + _queue.back().frames;
    return _queue[block].startFrame + into;
}

void MusicPlayer::feed() {
    std::unique_lock<std::mutex> lock(_mutex);
    while (!_quit) {
        if (_state != State::Playing) {
            _wake.wait(lock);
            continue;
        }
        _wake.wait_for(lock, std::chrono::milliseconds(gFeedIntervalMs.load()));
        if (_quit || _state != State::Playing) continue;

        host::ALContextScope scope(_context);
        unqueuePlayed();
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> hookLock(gHookMutex);
            hook = gBetweenCountAndQueue;
        }
        if (hook) {
            lock.unlock();
            hook();
            lock.lock();
            if (_quit || _state != State::Playing) continue;
        }
        const size_t held = _queue.size();
        fillQueue();
        ALint state = 0;
        alGetSourcei(_source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING) continue;
        // It ran dry before the next block came, maybe since the count above: then the blocks counted as still
        // to play have played too (a stopped source reads them all as played), and are handed back before it
        // starts again, or it would play them again from the oldest.
        unqueuePlayed(held);
        if (!_queue.empty()) {
            alSourcePlay(_source);
            continue;
        }
        if (_atEnd) finishPlaying();
    }
}

void MusicPlayer::unqueuePlayed(size_t most) {
    ALint processed = 0;
    alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0 && most > 0 && !_queue.empty(); --processed, --most) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(_source, 1, &buffer);
        const Queued done = _queue.front();
        _queue.pop_front();
        _spare.push_back(done.buffer);
        _restFrame = done.startFrame + done.frames;
    }
}

bool MusicPlayer::playedOut() {
    unqueuePlayed();
    return _queue.empty() && _atEnd;
}

void MusicPlayer::finishPlaying() {
    // Back to the start, ready to play again.
    clearQueue();
    _state = State::Stopped;
    _atEnd = false;
    _loopsLeft = _loops;
    _decoder->seek(0);
    _restFrame = 0;
    base::DispatchQueue::main()->async([weak = _self] {
        if (auto self = weak.lock()) self->finishOnMainThread();
    });
}

bool MusicPlayer::pauseOrFinish() {
    alSourcePause(_source);
    // The song may have played out since the feeder last looked: kept, its last blocks would play
    // again on the next play().
    if (!playedOut()) return false;
    finishPlaying();
    return true;
}

void MusicPlayer::finishOnMainThread() {
    if (_delegate) _delegate->musicPlayerDidFinishPlaying(this, true);
}

bool MusicPlayer::prepareToPlay() {
    std::lock_guard<std::mutex> lock(_mutex);
    host::ALContextScope scope(_context);
    fillQueue();
    return !_queue.empty();
}

bool MusicPlayer::play() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_state == State::Playing) return true;
        host::ALContextScope scope(_context);
        fillQueue();
        if (_queue.empty()) {
            // Moved to the end with no loop left: the song has played out, so it finishes now rather
            // than staying there, unplayable, for ever. A file with nothing to play fails.
            if (!_atEnd || _decoder->position == 0) return false;
            _interruptedWhilePlaying = false;
            finishPlaying();
            return true;
        }
        alGetError();
        alSourcePlay(_source);
        if (alGetError() != AL_NO_ERROR) return false;
        _state = State::Playing;
        _interruptedWhilePlaying = false;
    }
    _wake.notify_all();
    return true;
}

void MusicPlayer::pause() {
    std::lock_guard<std::mutex> lock(_mutex);
    // Paused on purpose while an interruption holds it: the interruption's end does not play it again.
    _interruptedWhilePlaying = false;
    if (_state != State::Playing) return;
    host::ALContextScope scope(_context);
    if (!pauseOrFinish()) _state = State::Paused;
}

void MusicPlayer::stop() {
    std::lock_guard<std::mutex> lock(_mutex);
    _interruptedWhilePlaying = false;  // as for a pause
    if (_state == State::Playing) {
        host::ALContextScope scope(_context);
        if (pauseOrFinish()) return;
    }
    _state = State::Stopped;
}

bool MusicPlayer::isPlaying() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _state == State::Playing;
}

double MusicPlayer::duration() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return static_cast<double>(_decoder->info.frames) / _decoder->info.samplerate;
}

double MusicPlayer::currentTime() const {
    std::lock_guard<std::mutex> lock(_mutex);
    host::ALContextScope scope(_context);
    return static_cast<double>(positionFrames()) / _decoder->info.samplerate;
}

void MusicPlayer::setCurrentTime(double seconds) {
    std::lock_guard<std::mutex> lock(_mutex);
    host::ALContextScope scope(_context);
    if (!_queue.empty()) {
        // The move stays in the pass that plays: the passes the decoder began ahead of it are still to come.
        int64_t into = 0;
        const int64_t playingPass = _queue[std::min(playingBlock(&into), _queue.size() - 1)].pass;
        if (_loopsLeft >= 0) _loopsLeft += static_cast<int>(_pass - playingPass);
        _pass = playingPass;
    }
    clearQueue();
    const int64_t frame = std::clamp<int64_t>(static_cast<int64_t>(seconds * _decoder->info.samplerate), 0,
                                              _decoder->info.frames);
    _decoder->seek(frame);
    _restFrame = _decoder->position;
    _atEnd = false;
    if (_state == State::Playing) {
        fillQueue();
        alSourcePlay(_source);
    }
}

float MusicPlayer::volume() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _volume;
}

void MusicPlayer::setVolume(float volume) {
    std::lock_guard<std::mutex> lock(_mutex);
    _volume = volume;
    host::ALContextScope scope(_context);
    alSourcef(_source, AL_GAIN, volume);
}

int MusicPlayer::numberOfLoops() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _loops;
}

void MusicPlayer::setNumberOfLoops(int loops) {
    std::lock_guard<std::mutex> lock(_mutex);
    _loops = loops;
    _loopsLeft = loops;
    // A short file may already be read to its end for no loop: more loops go on after it.
    if (loops != 0) _atEnd = false;
}

void MusicPlayer::onInterruption(const AudioSession::Interruption& interruption) {
    if (interruption.type == AudioSession::kInterruptionBegan) {
        bool paused = false;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            if (_state == State::Playing) {
                host::ALContextScope scope(_context);
                // A song that played out just before is finished, not paused: no interruption of it.
                paused = !pauseOrFinish();
                if (paused) {
                    _state = State::Paused;
                    _interruptedWhilePlaying = true;
                }
            }
        }
        if (paused && _delegate) _delegate->musicPlayerBeginInterruption(this);
        return;
    }
    // Only a player that the interruption paused hears of its end.
    bool wasPlaying;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        wasPlaying = std::exchange(_interruptedWhilePlaying, false);
    }
    if (wasPlaying && _delegate) _delegate->musicPlayerEndInterruption(this);
}

}  // namespace audio
