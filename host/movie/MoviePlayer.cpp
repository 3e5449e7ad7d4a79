#include "host/movie/MoviePlayer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "base/text/Log.h"
#include "host/movie/FFmpegHandles.h"

namespace host {

namespace {

// Frames decoded ahead of the display; enough to hide a slow frame, small enough for big movies.
constexpr size_t kQueueDepth = 4;

}  // namespace

struct MoviePlayer::Decoder {
    av::Input format;
    av::Codec codec;
    av::Scale scale;
    int stream = -1;
    double timeBase = 0;
    double frameDuration = 1.0 / 25;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::unique_ptr<MovieFrame>> queue;
    bool done = false;    // no more frames will come
    bool failed = false;  // ... because decoding failed
    bool stopping = false;
    std::thread thread;

    bool open(const std::filesystem::path& path, std::string& error);
    void run();
    // Hands one frame to the queue, waiting for room; false when stopping.
    bool deliver(std::unique_ptr<MovieFrame> frame);
    std::unique_ptr<MovieFrame> convert(const AVFrame& frame, double& lastTime);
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
    const AVRational rate = av_guess_frame_rate(format.get(), s, nullptr);
    if (rate.num > 0 && rate.den > 0) frameDuration = av_q2d(av_inv_q(rate));
    return true;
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
    out->time = pts == AV_NOPTS_VALUE ? lastTime + frameDuration : double(pts) * timeBase;
    if (out->time < 0) out->time = 0;
    lastTime = out->time;
    return out;
}

bool MoviePlayer::Decoder::deliver(std::unique_ptr<MovieFrame> frame) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return stopping || queue.size() < kQueueDepth; });
    if (stopping) return false;
    queue.push_back(std::move(frame));
    changed.notify_all();
    return true;
}

void MoviePlayer::Decoder::run() {
    av::Packet packet(av_packet_alloc());
    av::Frame frame(av_frame_alloc());
    bool ok = packet && frame;
    double lastTime = -frameDuration;
    bool draining = false;
    while (ok) {
        int got = avcodec_receive_frame(codec.get(), frame.get());
        if (got == 0) {
            auto out = convert(*frame, lastTime);
            av_frame_unref(frame.get());
            if (!out) {
                ok = false;
                break;
            }
            if (!deliver(std::move(out))) return;
            continue;
        }
        if (got == AVERROR_EOF) break;
        if (got != AVERROR(EAGAIN)) {
            ok = false;
            break;
        }
        if (draining) break;
        {
            std::lock_guard lock(mutex);
            if (stopping) return;
        }
        int read = av_read_frame(format.get(), packet.get());
        if (read < 0) {
            draining = true;
            avcodec_send_packet(codec.get(), nullptr);
            continue;
        }
        if (packet->stream_index == stream && avcodec_send_packet(codec.get(), packet.get()) < 0) {
            ok = false;
        }
        av_packet_unref(packet.get());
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

int MoviePlayer::width() const { return _decoder->codec->width; }
int MoviePlayer::height() const { return _decoder->codec->height; }

void MoviePlayer::play() {
    if (_playing || !_decoder || _decoder->thread.joinable()) return;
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
        return _decoder->done || _decoder->queue.size() >= kQueueDepth;
    });
}

void MoviePlayer::tick(double timestamp) {
    if (!_playing) return;
    if (_start < 0) {
        std::lock_guard lock(_decoder->mutex);
        if (_decoder->queue.empty() && !_decoder->done) return;
        _start = timestamp;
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
    } else if (done && elapsed + 1e-6 >= _end) {
        finish(_current ? MovieFinishReason::Ended : MovieFinishReason::Error);
    }
}

}  // namespace host
