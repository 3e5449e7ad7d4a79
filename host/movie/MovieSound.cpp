#include "host/movie/MovieSound.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unordered_set>

#include "host/sound/ALThreadContext.h"

namespace host {

namespace {

// Four blocks of a tenth of a second keep the source fed between the feeder's turns. Measured in
// time, not frames: at a low rate a block of a fixed count of frames would outlast what the decoder
// keeps ahead and what is enough to start with, and the source would wait for it in silence.
constexpr size_t kBufferCount = 4;
constexpr double kBufferSeconds = 0.1;
constexpr auto kFeedPeriod = std::chrono::milliseconds(10);
// Sound needed before playing starts: a few blocks, so the feeder has time to catch up.
constexpr double kStartAhead = 0.2;
// How long past its length a sound whose device has stalled is still waited for.
constexpr double kStallSeconds = 2;

}  // namespace

// Every sound alive. The process may end while a movie plays (the movie player lives as long as the
// process), and OpenAL tears itself down after the program's exit handlers: the sounds let go of
// OpenAL in one of those handlers, before it is gone under their feeders.
struct MovieSound::Live {
    std::mutex mutex;
    std::unordered_set<MovieSound*> sounds;

    static Live& shared() {
        static Live* const live = [] {
            auto* l = new Live();  // never destroyed: exit handlers may still use it
            std::atexit([] {
                Live& all = shared();
                std::lock_guard lock(all.mutex);
                for (MovieSound* sound : all.sounds) sound->release();
            });
            return l;
        }();
        return *live;
    }
};

std::unique_ptr<MovieSound> MovieSound::open(int rate, int channels) {
    if (rate <= 0 || channels < 1 || channels > 2 || !alThreadContextsAvailable()) return nullptr;
    std::unique_ptr<MovieSound> sound(new MovieSound());
    Live& live = Live::shared();
    {
        std::lock_guard lock(live.mutex);
        live.sounds.insert(sound.get());
    }
    if (!sound->create(rate, channels)) return nullptr;
    return sound;
}

bool MovieSound::create(int rate, int channels) {
    _clock = [] { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); };
    _rate = rate;
    _channels = channels;
    _blockFrames = std::max<size_t>(1, size_t(rate * kBufferSeconds));
    if (ALCcontext* current = alcGetCurrentContext()) _device = alcGetContextsDevice(current);
    if (!_device) {
        _device = alcOpenDevice(nullptr);
        _ownsDevice = _device != nullptr;
    }
    if (!_device) return false;
    _context = alcCreateContext(_device, nullptr);
    if (!_context) return false;
    {
        ALContextScope scope(_context);
        alGetError();
        alGenSources(1, &_source);
        _spare.resize(kBufferCount);
        alGenBuffers(ALsizei(kBufferCount), _spare.data());
        if (alGetError() != AL_NO_ERROR) {
            _spare.clear();
            return false;
        }
    }
    _feeder = std::thread([this] { feed(); });
    return true;
}

MovieSound::~MovieSound() {
    Live& live = Live::shared();
    std::lock_guard lock(live.mutex);
    live.sounds.erase(this);
    release();
}

void MovieSound::release() {
    {
        std::lock_guard lock(_mutex);
        if (_released) return;
        _released = true;
        _quit = true;
    }
    _wake.notify_all();
    if (_feeder.joinable()) _feeder.join();
    if (_context) {
        {
            ALContextScope scope(_context);
            if (_source) {
                alSourceStop(_source);
                alSourcei(_source, AL_BUFFER, 0);
                alDeleteSources(1, &_source);
            }
            for (const auto& [buffer, frames] : _queued) alDeleteBuffers(1, &buffer);
            if (!_spare.empty()) alDeleteBuffers(ALsizei(_spare.size()), _spare.data());
        }
        alcDestroyContext(_context);
        _context = nullptr;
    }
    if (_ownsDevice) alcCloseDevice(_device);
    _device = nullptr;
}

void MovieSound::append(const int16_t* samples, size_t frames) {
    {
        std::lock_guard lock(_mutex);
        _pending.insert(_pending.end(), samples, samples + frames * size_t(_channels));
        _appendedFrames += frames;
    }
    _wake.notify_all();
}

void MovieSound::startWithSilence(size_t frames) {
    {
        std::lock_guard lock(_mutex);
        _silence += frames;
        _appendedFrames += frames;
    }
    _wake.notify_all();
}

void MovieSound::endOfStream() {
    {
        std::lock_guard lock(_mutex);
        _ended = true;
    }
    _wake.notify_all();
}

double MovieSound::secondsAhead() const {
    std::lock_guard lock(_mutex);
    size_t frames = _silence + _pending.size() / size_t(_channels);
    for (const auto& [buffer, count] : _queued) frames += count;
    return double(frames) / _rate;
}

double MovieSound::seconds() const {
    std::lock_guard lock(_mutex);
    return double(_appendedFrames) / _rate;
}

bool MovieSound::readyToStart() const {
    std::lock_guard lock(_mutex);
    return _ended || double(_appendedFrames) / _rate >= kStartAhead;
}

bool MovieSound::heardOut() const {
    std::lock_guard lock(_mutex);
    if (_stopped || _released) return true;
    if (!_playing || !_ended) return false;
    // The feeder takes back each block the source has played.
    if (_silence == 0 && _pending.empty() && _queued.empty()) return true;
    return _clock() - _playStart > double(_appendedFrames) / _rate + kStallSeconds;
}

void MovieSound::play() {
    {
        std::lock_guard lock(_mutex);
        if (_playing || _stopped || _released) return;
        _playing = true;
        _playStart = _clock();
        ALContextScope scope(_context);
        queueBuffers();
        if (!_queued.empty()) alSourcePlay(_source);
    }
    _wake.notify_all();
}

void MovieSound::stop() {
    std::lock_guard lock(_mutex);
    _stopped = true;
    _playing = false;
    if (_released) return;
    ALContextScope scope(_context);
    alSourceStop(_source);
}

void MovieSound::queueBuffers() {
    std::vector<int16_t> block;
    while (!_spare.empty() && (_silence > 0 || !_pending.empty())) {
        size_t frames = 0;
        if (_silence > 0) {
            frames = std::min(_blockFrames, _silence);
            _silence -= frames;
            block.assign(frames * size_t(_channels), 0);
        } else {
            frames = std::min(_blockFrames, _pending.size() / size_t(_channels));
            // Wait for a whole block unless the stream has ended.
            if (frames < _blockFrames && !_ended) break;
            block.assign(_pending.begin(), _pending.begin() + ptrdiff_t(frames * size_t(_channels)));
            _pending.erase(_pending.begin(), _pending.begin() + ptrdiff_t(block.size()));
        }
        const size_t count = block.size();
        const ALuint buffer = _spare.back();
        _spare.pop_back();
        alBufferData(buffer, _channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16, block.data(),
                     ALsizei(count * sizeof(int16_t)), _rate);
        alSourceQueueBuffers(_source, 1, &buffer);
        _queued.emplace_back(buffer, frames);
        _sentFrames += frames;
    }
    alGetError();
}

void MovieSound::catchUp() {
    const double behind = (_clock() - _playStart) * _rate - double(_sentFrames);
    if (behind <= 0) return;
    const size_t silent = std::min(size_t(behind), _silence);
    _silence -= silent;
    _sentFrames += silent;
    const size_t skipped = std::min(size_t(behind) - silent, _pending.size() / size_t(_channels));
    _pending.erase(_pending.begin(), _pending.begin() + ptrdiff_t(skipped * size_t(_channels)));
    _sentFrames += skipped;
}

void MovieSound::feed() {
    std::unique_lock lock(_mutex);
    while (!_quit) {
        _wake.wait_for(lock, kFeedPeriod);
        if (_quit || !_playing) continue;
        ALContextScope scope(_context);
        ALint processed = 0;
        alGetSourcei(_source, AL_BUFFERS_PROCESSED, &processed);
        for (; processed > 0 && !_queued.empty(); --processed) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(_source, 1, &buffer);
            _queued.pop_front();
            _spare.push_back(buffer);
        }
        ALint state = 0;
        alGetSourcei(_source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING && _queued.empty()) catchUp();
        queueBuffers();
        // A source that ran dry before the next block came starts again.
        if (state != AL_PLAYING && !_queued.empty()) alSourcePlay(_source);
    }
}

}  // namespace host
