/*
 * Turns float samples and 32-bit pictures into one encoded, interleaved media file through FFmpeg.
 * Sound is collected until it fills whole encoder frames, each picture is converted to YUV 4:2:0,
 * and both tracks then pass through send(), which moves the packets on to the muxer. The tracks
 * share one output and one packet, while each counts its own timestamps. The first write puts down
 * the header, after which no stream can be added. finish() must come last, since it drains the
 * encoders and writes the trailer; errors come out as exceptions naming the file.
 */
#include "game/resources/media/MediaWriter.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
}

#include "host/movie/FFmpegHandles.h"

namespace resgen {

namespace {

using host::av::Codec;
using host::av::Frame;

std::string describe(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace

// Hidden from the header, so that users of the class need no FFmpeg includes.
struct MediaWriter::State {
    std::filesystem::path file;
    host::av::Output output;  // declared first, freed last: the streams and codecs below point into it
    AVFormatContext* format = nullptr;  // output's, for short
    Codec audio, video;
    AVStream* audioStream = nullptr;
    AVStream* videoStream = nullptr;
    std::vector<float> pending;  // sound waiting for a whole encoder frame
    // Counted in samples, as the sound's time base is 1 / rate; the pictures' counter below goes
    // up by one per picture.
    int64_t audioPts = 0;
    int64_t videoPts = 0;
    Frame frame{av_frame_alloc()};
    Frame picture{av_frame_alloc()};  // reused: a fresh full-size buffer per picture costs more than the drawing
    host::av::Packet packet{av_packet_alloc()};
    host::av::Scale scale;
    bool started = false;
    bool finished = false;

    // An error of 0 means that there is no FFmpeg code to describe.
    [[noreturn]] void fail(const std::string& what, int error = 0) const {
        throw std::runtime_error("cannot write " + file.string() + ": " + what +
                                 (error ? " (" + describe(error) + ")" : ""));
    }
    // Only negative results are failures: avformat_write_header, for one, may return 1 on success.
    void check(int result, const char* what) const {
        if (result < 0) fail(what, result);
    }
    Codec openEncoder(const char* name, const std::function<void(AVCodecContext&)>& configure);
    AVStream* addStream(const AVCodecContext& codec);
    void start();
    void send(AVCodecContext& codec, AVStream& stream, const AVFrame* input);
    void encodeAudioFrame(const float* samples);
};

// The caller's settings go in between allocation and opening, because the encoder reads them when
// it is opened.
Codec MediaWriter::State::openEncoder(const char* name, const std::function<void(AVCodecContext&)>& configure) {
    if (started) fail("streams are added before writing");
    const AVCodec* encoder = avcodec_find_encoder_by_name(name);
    if (!encoder) fail(std::string("no encoder ") + name);
    Codec codec(avcodec_alloc_context3(encoder));
    if (!codec) fail("out of memory");
    configure(*codec);
    codec->thread_count = 1;
    codec->flags |= AV_CODEC_FLAG_BITEXACT;
    // Containers such as MP4 keep the codec's setup data in their own header, not in the stream.
    // The encoder has to know this before it is opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    check(avcodec_open2(codec.get(), encoder, nullptr), "cannot open the encoder");
    return codec;
}

// Takes an encoder that is already open, since opening it fills in the setup data copied here.
AVStream* MediaWriter::State::addStream(const AVCodecContext& codec) {
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream) fail("cannot add a stream");
    // Only a wish: the muxer may choose another time base when it writes the header, which is why
    // send() rescales.
    stream->time_base = codec.time_base;
    check(avcodec_parameters_from_context(stream->codecpar, &codec), "cannot describe a stream");
    return stream;
}

// Runs at the first write and again harmlessly at later ones. The flag is set last, so it stands
// for a header that was really written.
void MediaWriter::State::start() {
    if (started) return;
    if (!(format->oformat->flags & AVFMT_NOFILE)) check(avio_open(&format->pb, file.c_str(), AVIO_FLAG_WRITE), "cannot open");
    check(avformat_write_header(format, nullptr), "cannot write the header");
    started = true;
}

// One input may yield no packet or several, so packets are taken until the encoder asks for more
// input (EAGAIN) or has been drained (EOF). A null input starts the draining.
void MediaWriter::State::send(AVCodecContext& codec, AVStream& stream, const AVFrame* input) {
    check(avcodec_send_frame(&codec, input), "cannot encode");
    for (;;) {
        const int got = avcodec_receive_packet(&codec, packet.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        check(got, "cannot encode");
        // From the encoder's ticks to the stream's: picture 1 at 1/24 becomes tick 512 if the
        // muxer uses 1/12288.
        av_packet_rescale_ts(packet.get(), codec.time_base, stream.time_base);
        packet->stream_index = stream.index;
        // The muxer takes over the packet's data and leaves the packet blank, ready for the next
        // round.
        check(av_interleaved_write_frame(format, packet.get()), "cannot write a packet");
    }
}

// Reads exactly frame_size samples. The frame gets a fresh buffer each time, because the encoder
// may still hold the last one.
void MediaWriter::State::encodeAudioFrame(const float* samples) {
    AVFrame& f = *frame;
    av_frame_unref(&f);
    f.format = audio->sample_fmt;
    f.nb_samples = audio->frame_size;
    f.sample_rate = audio->sample_rate;
    check(av_channel_layout_copy(&f.ch_layout, &audio->ch_layout), "cannot set the channel layout");
    // The buffer's size follows from the format, sample count and layout, so those are set first.
    check(av_frame_get_buffer(&f, 0), "out of memory");
    std::copy(samples, samples + audio->frame_size, reinterpret_cast<float*>(f.data[0]));
    f.pts = audioPts;
    // With AAC's 1024 samples a frame the timestamps run 0, 1024, 2048.
    audioPts += audio->frame_size;
    send(*audio, *audioStream, &f);
}

MediaWriter::MediaWriter(const std::filesystem::path& file, const char* container) : _state(std::make_unique<State>()) {
    // Set before anything can fail, as the error messages name the file.
    _state->file = file;
    // The encoders' statistics are not news; their warnings and errors are.
    if (av_log_get_level() > AV_LOG_WARNING) av_log_set_level(AV_LOG_WARNING);
    AVFormatContext* format = nullptr;
    _state->check(avformat_alloc_output_context2(&format, nullptr, container, file.c_str()), "no such container");
    // From here the output owns the context; the plain pointer is just a shortcut to it.
    _state->output.reset(format);
    _state->format = format;
    // These were allocated by the member initializers, which cannot report a failure themselves.
    if (!_state->frame || !_state->picture || !_state->packet) _state->fail("out of memory");
    // No creation time, no library version: the same input gives the same bytes.
    _state->format->flags |= AVFMT_FLAG_BITEXACT;
}

// Defined here because State is complete only in this file. It frees the handles but does not
// finish the file.
MediaWriter::~MediaWriter() = default;

void MediaWriter::addAudio(const char* encoder, int rate, int64_t bitRate) {
    _state->audio = _state->openEncoder(encoder, [&](AVCodecContext& c) {
        c.sample_fmt = AV_SAMPLE_FMT_FLTP;  // planar: with one channel the samples as they are
        c.sample_rate = rate;
        c.bit_rate = bitRate;
        c.time_base = AVRational{1, rate};
        av_channel_layout_default(&c.ch_layout, 1);
    });
    _state->audioStream = _state->addStream(*_state->audio);
}

void MediaWriter::addVideo(const char* encoder, int width, int height, int framesPerSecond) {
    // YUV 4:2:0 keeps one colour sample for each 2 by 2 pixels, hence the even sizes.
    if (width <= 0 || height <= 0 || width % 2 || height % 2) _state->fail("pictures need an even, positive size");
    _state->video = _state->openEncoder(encoder, [&](AVCodecContext& c) {
        c.width = width;
        c.height = height;
        c.pix_fmt = AV_PIX_FMT_YUV420P;
        c.time_base = AVRational{1, framesPerSecond};
        c.framerate = AVRational{framesPerSecond, 1};
        // A key frame at least every two seconds: every 48 pictures at 24 a second.
        c.gop_size = framesPerSecond * 2;
        // Fast enough for full-screen tablet sizes, and the same stream every time.
        av_opt_set(c.priv_data, "preset", "ultrafast", 0);
        av_opt_set(c.priv_data, "crf", "23", 0);
        av_opt_set(c.priv_data, "x264-params", "threads=1:sliced-threads=0:lookahead-threads=1", 0);
    });
    _state->videoStream = _state->addStream(*_state->video);
    // The size stays the same; only the pixel format changes.
    _state->scale.reset(sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P,
                                       SWS_BILINEAR | SWS_BITEXACT, nullptr, nullptr, nullptr));
    if (!_state->scale) _state->fail("cannot convert pictures");
}

// Relies on an encoder with a fixed frame size. With 1024, a first call of 1837 samples encodes
// one frame and keeps 813; 1838 more make 2651, so two frames go out and 603 wait.
void MediaWriter::writeAudio(const float* samples, size_t count) {
    State& s = *_state;
    if (!s.audio) s.fail("no sound track");
    s.start();
    s.pending.insert(s.pending.end(), samples, samples + count);
    const size_t frameSize = size_t(s.audio->frame_size);
    size_t used = 0;
    for (; s.pending.size() - used >= frameSize; used += frameSize) s.encodeAudioFrame(s.pending.data() + used);
    // Removed in one go after the loop, which spares moving the rest once per frame.
    s.pending.erase(s.pending.begin(), s.pending.begin() + ptrdiff_t(used));
}

void MediaWriter::writeVideo(const uint8_t* pixels, int stride) {
    State& s = *_state;
    if (!s.video) s.fail("no picture track");
    s.start();
    AVFrame& f = *s.picture;
    // The buffer is made at the first picture and kept for the later ones.
    if (!f.data[0]) {
        f.format = s.video->pix_fmt;
        f.width = s.video->width;
        f.height = s.video->height;
        s.check(av_frame_get_buffer(&f, 0), "out of memory");
    }
    // The encoder may still hold the last picture; then this one gets a buffer of its own.
    s.check(av_frame_make_writable(&f), "out of memory");
    // sws_scale expects one entry per plane, and packed pixels have a single plane.
    const uint8_t* planes[1] = {pixels};
    const int strides[1] = {stride};
    sws_scale(s.scale.get(), planes, strides, 0, f.height, f.data, f.linesize);
    f.pts = s.videoPts++;
    s.send(*s.video, *s.videoStream, &f);
}

// A second call after a success does nothing. The header is written even if no sound or picture
// came, as the trailer needs one before it.
void MediaWriter::finish() {
    State& s = *_state;
    if (s.finished) return;
    s.start();
    if (s.audio) {
        if (!s.pending.empty()) {
            // The last, partial frame is filled up with silence: 603 waiting samples get 421
            // zeros.
            s.pending.resize(size_t(s.audio->frame_size), 0.0f);
            s.encodeAudioFrame(s.pending.data());
            s.pending.clear();
        }
        s.send(*s.audio, *s.audioStream, nullptr);
    }
    if (s.video) s.send(*s.video, *s.videoStream, nullptr);
    // The trailer comes after both encoders are drained, so that it accounts for their last
    // packets.
    s.check(av_write_trailer(s.format), "cannot finish");
    // Closing flushes what is still buffered, so a late write error shows up here.
    s.check(avio_closep(&s.format->pb), "cannot close");
    s.finished = true;
}

}  // namespace resgen
