#include "host/movie/MoviePlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "base/text/Log.h"
#include "host/movie/FFmpegHandles.h"
#include "host/movie/MovieSound.h"

namespace host {

namespace {

// Frames decoded ahead of the display; enough to hide a slow frame, small enough for big movies.
constexpr size_t kQueueDepth = 4;
// Sound decoded ahead of what is heard: the pictures may stall for this long without a gap.
constexpr double kSoundAhead = 0.5;
// A file keeps its tracks closer together than this: a sound track this far behind the pictures read
// has ended (or pauses). It is then read for no longer, which would hold the rest of the pictures in
// memory, and the movie does not wait for it to start.
constexpr double kSoundLag = 2;
// How often a decoder with nothing to do looks again whether the sound wants more.
constexpr auto kIdlePeriod = std::chrono::milliseconds(20);

}  // namespace

struct MoviePlayer::Decoder {
    av::Input format;
    av::Codec codec;
    av::Scale scale;
    int stream = -1;
    double timeBase = 0;
    double frameDuration = 1.0 / 25;
    // Where the file's time stamps begin, when later than 0: the movie's time 0 (a recording cut from
    // a broadcast begins hours in). A file that begins before 0 keeps its own time line.
    double origin = 0;

    // The sound track, when the movie has one and there is a device to hear it on.
    av::Codec soundCodec;
    av::Resample resample;
    av::Frame soundFrame;
    int soundStream = -1;
    double soundTimeBase = 0;
    int soundChannels = 0;  // what the sound plays: 1 or 2
    int soundRate = 0;
    // What the converter takes. A stream may change its channels, rate or sample format part way: a
    // frame that differs gets a converter of its own kind, so that it is never read as the old kind.
    AVChannelLayout resampleLayout{};
    AVSampleFormat resampleFormat = AV_SAMPLE_FMT_NONE;
    int resampleRate = 0;
    int64_t soundSkip = 0;      // frames before the movie's time 0, dropped
    bool soundPlaced = false;   // the first sound frame has been placed on the movie's time line
    std::vector<int16_t> soundBlock;
    std::unique_ptr<MovieSound> sound;
    bool soundBehind = false;  // kSoundLag behind the pictures read; guarded by mutex

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<MovieFrame>> queue;
    bool done = false;    // no more frames will come
    bool failed = false;  // ... because decoding failed
    bool stopping = false;
    std::thread thread;

    ~Decoder() { av_channel_layout_uninit(&resampleLayout); }
    bool open(const std::filesystem::path& path, std::string& error);
    // Best effort: a sound track that cannot be decoded or heard leaves the movie silent.
    void openSound(const std::filesystem::path& path);
    void run();
    // Decodes one packet of sound (null: the end) and hands the samples to the sound.
    void decodeSound(const AVPacket* packet);
    // No sound, enough of it decoded to start playing, or none coming for a while.
    bool soundReady() const { return !sound || soundBehind || sound->readyToStart(); }
    // A converter from sound of this kind to the sound's 16-bit samples; false when there is none.
    bool makeResample(const AVChannelLayout& layout, AVSampleFormat format, int rate);
    void appendSound(const uint8_t** data, int frames);
    std::unique_ptr<MovieFrame> convert(const AVFrame& frame, double& lastTime);
    // Pictures come in the order they are shown: one queued before a picture of this time but stamped
    // later (a damaged time stamp, a day ahead say) is out of place, and would hold every picture after
    // it until then. Those are left out.
    void dropPicturesLaterThan(double time) {
        std::lock_guard lock(mutex);
        while (!queue.empty() && queue.back()->time > time) queue.pop_back();
    }
    void join() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        if (thread.joinable()) thread.join();
    }
};

bool MoviePlayer::Decoder::open(const std::filesystem::path& path, std::string& error) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open " + path.string();
        return false;
    }
    format.reset(raw);
    if (avformat_find_stream_info(format.get(), nullptr) < 0) {
        error = "cannot read the streams of " + path.string();
        return false;
    }
    const AVCodec* decoder = nullptr;
    stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream < 0 || !decoder) {
        error = "no decodable video in " + path.string();
        return false;
    }
    AVStream* s = format->streams[stream];
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), s->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0 || codec->width <= 0 || codec->height <= 0) {
        error = "cannot decode the video of " + path.string();
        return false;
    }
    timeBase = av_q2d(s->time_base);
    if (format->start_time != AV_NOPTS_VALUE && format->start_time > 0) origin = double(format->start_time) / AV_TIME_BASE;
    const AVRational rate = av_guess_frame_rate(format.get(), s, nullptr);
    if (rate.num > 0 && rate.den > 0) frameDuration = av_q2d(av_inv_q(rate));
    openSound(path);
    return true;
}

void MoviePlayer::Decoder::openSound(const std::filesystem::path& path) {
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, stream, &decoder, 0);
    if (index < 0) return;  // a silent movie
    av::Codec c(decoder ? avcodec_alloc_context3(decoder) : nullptr);
    if (!c || avcodec_parameters_to_context(c.get(), format->streams[index]->codecpar) < 0 ||
        avcodec_open2(c.get(), decoder, nullptr) < 0 || c->sample_rate <= 0 || c->ch_layout.nb_channels <= 0) {
        base::log("movie: cannot decode the sound of %s; it plays silently", path.c_str());
        return;
    }
    // Mono stays mono (so that it sounds from the middle); anything wider becomes stereo.
    soundChannels = c->ch_layout.nb_channels == 1 ? 1 : 2;
    soundRate = c->sample_rate;
    soundFrame.reset(av_frame_alloc());
    if (!makeResample(c->ch_layout, c->sample_fmt, c->sample_rate) || !soundFrame) {
        base::log("movie: cannot convert the sound of %s; it plays silently", path.c_str());
        return;
    }
    sound = MovieSound::open(soundRate, soundChannels);
    if (!sound) {
        base::log("movie: no sound device; %s plays silently", path.c_str());
        return;
    }
    soundCodec = std::move(c);
    soundStream = index;
    soundTimeBase = av_q2d(format->streams[index]->time_base);
}

bool MoviePlayer::Decoder::makeResample(const AVChannelLayout& layout, AVSampleFormat format, int rate) {
    resample.reset();
    av_channel_layout_uninit(&resampleLayout);
    if (av_channel_layout_copy(&resampleLayout, &layout) < 0) return false;
    resampleFormat = format;
    resampleRate = rate;
    if (rate <= 0 || layout.nb_channels <= 0) return false;
    AVChannelLayout in{}, out{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&in, layout.nb_channels);
    } else {
        av_channel_layout_copy(&in, &layout);
    }
    av_channel_layout_default(&out, soundChannels);
    SwrContext* raw = nullptr;
    const bool converts =
        swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, soundRate, &in, format, rate, 0, nullptr) >= 0 &&
        swr_init(raw) >= 0;
    resample.reset(raw);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (!converts) resample.reset();
    return resample != nullptr;
}

void MoviePlayer::Decoder::appendSound(const uint8_t** data, int frames) {
    if (!resample) return;  // a kind of sound that cannot be converted: not heard
    const int channels = soundChannels;
    const int room = swr_get_out_samples(resample.get(), frames);
    if (room <= 0) return;
    soundBlock.resize(size_t(room) * size_t(channels));
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(soundBlock.data())};
    const int got = swr_convert(resample.get(), out, room, data, frames);
    if (got <= 0) return;
    const int64_t skipped = std::min<int64_t>(soundSkip, got);
    soundSkip -= skipped;
    sound->append(soundBlock.data() + skipped * channels, size_t(got - skipped));
}

void MoviePlayer::Decoder::decodeSound(const AVPacket* packet) {
    // A packet that does not decode is skipped: the pictures go on either way.
    if (avcodec_send_packet(soundCodec.get(), packet) < 0 && packet) return;
    AVFrame& f = *soundFrame;
    while (avcodec_receive_frame(soundCodec.get(), &f) == 0) {
        if (!soundPlaced) {
            // The sound starts where its first sample sits on the movie's time line: silence fills
            // a late start, and samples before time 0 are not heard.
            soundPlaced = true;
            const double start =
                f.best_effort_timestamp == AV_NOPTS_VALUE ? 0 : f.best_effort_timestamp * soundTimeBase - origin;
            // Bounded first: a file's timestamp may lie past what 64 bits of samples hold, where the
            // rounding gives the lowest number and its negation no number at all.
            constexpr double kFarthest = 1e15;  // samples: centuries at any rate
            const int64_t offset = std::llround(std::clamp(start * soundRate, -kFarthest, kFarthest));
            if (offset > 0) {
                sound->startWithSilence(size_t(offset));
            } else {
                soundSkip = -offset;
            }
        }
        if (f.format != resampleFormat || f.sample_rate != resampleRate ||
            av_channel_layout_compare(&f.ch_layout, &resampleLayout) != 0) {
            appendSound(nullptr, 0);  // what the old converter still holds
            makeResample(f.ch_layout, AVSampleFormat(f.format), f.sample_rate);
        }
        appendSound(const_cast<const uint8_t**>(f.extended_data), f.nb_samples);
        av_frame_unref(&f);
    }
    if (!packet) {
        appendSound(nullptr, 0);  // what the converter still holds
        sound->endOfStream();
    }
    // Someone may wait for the sound to be ready.
    std::lock_guard lock(mutex);
    changed.notify_all();
}

std::unique_ptr<MovieFrame> MoviePlayer::Decoder::convert(const AVFrame& frame, double& lastTime) {
    // The size may change mid-stream; the scaler follows it.
    scale.reset(sws_getCachedContext(scale.release(), frame.width, frame.height, AVPixelFormat(frame.format),
                                     frame.width, frame.height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr));
    if (!scale) return nullptr;
    auto out = std::make_unique<MovieFrame>();
    out->width = frame.width;
    out->height = frame.height;
    out->rgba.resize(size_t(frame.width) * frame.height * 4);
    uint8_t* planes[4] = {out->rgba.data(), nullptr, nullptr, nullptr};
    int strides[4] = {frame.width * 4, 0, 0, 0};
    sws_scale(scale.get(), frame.data, frame.linesize, 0, frame.height, planes, strides);
    // Frames without a timestamp follow the one before at the stream's rate.
    const int64_t pts = frame.best_effort_timestamp;
    out->time = pts == AV_NOPTS_VALUE ? lastTime + frameDuration : double(pts) * timeBase - origin;
    if (out->time < 0) out->time = 0;
    lastTime = out->time;
    return out;
}

// Pictures are decoded only as fast as the display takes them, but the file is read on whenever the
// sound wants more: picture packets read meanwhile wait, still compressed, for their turn.
void MoviePlayer::Decoder::run() {
    av::Packet packet(av_packet_alloc());
    av::Frame frame(av_frame_alloc());
    bool ok = packet && frame;
    double lastTime = -frameDuration;
    double readTime = 0;                   // the latest picture packet read, on the movie's time line
    std::deque<av::Packet> waiting;        // picture packets read ahead
    std::unique_ptr<MovieFrame> picture;   // decoded, waiting for room in the queue
    bool endOfFile = false;
    bool flushed = false;        // the picture decoder knows that no more packets come
    bool picturesDone = false;
    while (ok) {
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
            if (picture && queue.size() < kQueueDepth) {
                queue.push_back(std::move(picture));
                changed.notify_all();
            }
        }
        if (!picture && !picturesDone) {
            const int got = avcodec_receive_frame(codec.get(), frame.get());
            if (got == 0) {
                picture = convert(*frame, lastTime);
                av_frame_unref(frame.get());
                ok = picture != nullptr;
                if (ok) dropPicturesLaterThan(picture->time);
                continue;
            }
            if (got == AVERROR_EOF) {
                picturesDone = true;
                continue;
            }
            // A picture that does not decode is left out, as the sound's are: the movie goes on with the
            // next one. A movie none of whose pictures decode ends with an error all the same.
            if (got != AVERROR(EAGAIN) && flushed) {
                picturesDone = true;
                continue;
            }
            if (!waiting.empty()) {
                avcodec_send_packet(codec.get(), waiting.front().get());
                waiting.pop_front();
                continue;
            }
            if (endOfFile && !flushed) {
                avcodec_send_packet(codec.get(), nullptr);
                flushed = true;
                continue;
            }
        }
        if (picturesDone && !picture) break;
        const bool picturesHungry = !picture && waiting.empty();
        const bool behind = sound && readTime - sound->seconds() >= kSoundLag;
        if (behind != soundBehind) {
            std::lock_guard lock(mutex);
            soundBehind = behind;
            changed.notify_all();  // the movie may be waiting for its sound to start
        }
        const bool soundHungry = sound && !soundBehind && sound->secondsAhead() < kSoundAhead;
        if (!endOfFile && (picturesHungry || soundHungry)) {
            if (av_read_frame(format.get(), packet.get()) < 0) {
                endOfFile = true;
                if (sound) decodeSound(nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                av::Packet kept(av_packet_alloc());
                if (!kept) {
                    ok = false;
                    break;
                }
                // In decoding order, and the latest one's: a single packet stamped wrongly counts until the next.
                const int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
                if (stamp != AV_NOPTS_VALUE) readTime = double(stamp) * timeBase - origin;
                av_packet_move_ref(kept.get(), packet.get());
                waiting.push_back(std::move(kept));
            } else if (packet->stream_index == soundStream) {
                decodeSound(packet.get());
            }
            av_packet_unref(packet.get());
            continue;
        }
        // Nothing to do until the display takes a picture or the sound has played on a little.
        std::unique_lock lock(mutex);
        changed.wait_for(lock, kIdlePeriod, [&] { return stopping || (picture && queue.size() < kQueueDepth); });
    }
    std::lock_guard lock(mutex);
    done = true;
    failed = !ok;
    changed.notify_all();
}

base::Ref<MoviePlayer> MoviePlayer::playerWithPath(const std::filesystem::path& path, std::string* error) {
    auto decoder = std::make_shared<Decoder>();
    std::string why;
    if (!decoder->open(path, why)) {
        if (error) *error = why;
        return nullptr;
    }
    auto player = base::Ref<MoviePlayer>::adopt(new MoviePlayer());
    player->_decoder = std::move(decoder);
    return player;
}

MoviePlayer::~MoviePlayer() {
    if (_clock) _clock->invalidate();
    if (_decoder) _decoder->join();
}

bool MoviePlayer::hasSound() const { return _decoder->sound != nullptr; }

void MoviePlayer::play() {
    // Once only: the decoder of a movie that has stopped or ended does not start over.
    if (_started || !_decoder) return;
    _started = true;
    _playing = true;
    Decoder* decoder = _decoder.get();
    decoder->thread = std::thread([decoder] { decoder->run(); });
    // The clock holds the player weakly in spirit: invalidate() in stop/destructor lets go of it.
    _clock = DisplayClock::create([this](double timestamp) { tick(timestamp); });
    _clock->start();
}

void MoviePlayer::stop() {
    if (!_playing) return;
    finish(MovieFinishReason::UserExited);
}

void MoviePlayer::finish(MovieFinishReason reason) {
    _playing = false;
    if (_clock) _clock->invalidate();
    if (_decoder->sound) _decoder->sound->stop();
    _decoder->join();
    // Taken out first: the handler may drop the last reference to this player.
    FinishHandler handler = std::move(_finish);
    _finish = nullptr;
    base::Ref<MoviePlayer> keep(this);
    if (handler) handler(reason);
}

bool MoviePlayer::waitUntilBuffered(double seconds) {
    std::unique_lock lock(_decoder->mutex);
    return _decoder->changed.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
        return _decoder->done || (_decoder->queue.size() >= kQueueDepth && _decoder->soundReady());
    });
}

void MoviePlayer::tick(double timestamp) {
    if (!_playing) return;
    if (_start < 0) {
        std::lock_guard lock(_decoder->mutex);
        if (_decoder->queue.empty() && !_decoder->done) return;
        // Pictures and sound start together, so the sound must be ready to go on without a gap.
        if (!_decoder->done && !_decoder->soundReady()) return;
        _start = timestamp;
        // The sound starts with the first picture.
        if (_decoder->sound) _decoder->sound->play();
    }
    const double elapsed = timestamp - _start;
    bool done = false;
    bool failed = false;
    {
        std::lock_guard lock(_decoder->mutex);
        bool took = false;
        while (!_decoder->queue.empty() && _decoder->queue.front()->time <= elapsed + 1e-6) {
            _current = std::move(_decoder->queue.front());
            _decoder->queue.pop_front();
            took = true;
        }
        if (took) {
            ++_serial;
            _end = _current->time + _decoder->frameDuration;
        }
        done = _decoder->done && _decoder->queue.empty();
        failed = _decoder->failed;
        if (took) _decoder->changed.notify_all();
    }
    if (failed && done) {
        base::checkedLog("movie: decoding failed");
        finish(MovieFinishReason::Error);
    } else if (done && elapsed + 1e-6 >= _end && (!_decoder->sound || _decoder->sound->heardOut())) {
        // The movie lasts as long as its longer track: the pictures by the clock, the sound until its
        // source has played the last sample (the device's pace, not the clock's, says when that is).
        finish(_current ? MovieFinishReason::Ended : MovieFinishReason::Error);
    }
}

}  // namespace host
