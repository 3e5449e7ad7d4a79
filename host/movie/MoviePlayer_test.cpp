#include "host/movie/MoviePlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "base/fs/Directories.h"
#include "host/ManualClock.h"
#include "host/movie/FFmpegHandles.h"

namespace host {
namespace {

constexpr int kRate = 44100;

// An encoder whose packets go to one stream of `out`.
struct Track {
    av::Codec codec;
    AVStream* stream = nullptr;

    // Encodes frame (null: the end) and writes what comes out, as `alter` leaves it.
    void encode(const AVFrame* frame, AVFormatContext* out, AVPacket* packet,
                const std::function<void(AVPacket&)>& alter = nullptr) {
        avcodec_send_frame(codec.get(), frame);
        while (avcodec_receive_packet(codec.get(), packet) == 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->time_base = stream->time_base;
            packet->stream_index = stream->index;
            if (alter) alter(*packet);
            av_interleaved_write_frame(out, packet);
        }
    }
};

av::Codec openMP2(int channels) {
    av::Codec c(avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MP2)));
    if (!c) return c;
    c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->sample_rate = kRate;
    c->time_base = AVRational{1, kRate};
    c->bit_rate = 64000 * channels;
    av_channel_layout_default(&c->ch_layout, channels);
    if (avcodec_open2(c.get(), c->codec, nullptr) < 0) c.reset();
    return c;
}

// What a test movie holds: `seconds` of 16x16 pictures at 10 a second and MP2 sound that changes
// its number of channels halfway (the first half in `firstChannels`, the rest in the other count).
struct MovieShape {
    double seconds = 1;
    int firstChannels = 2;
    double soundStart = 0;     // where the sound's first sample lies, seconds into the movie
    double pictureStart = 0;   // where the first picture lies
    double soundSeconds = -1;  // how long the sound lasts; less than 0: as long as the pictures
    int lateFrame = -1;        // a picture whose packet is time-stamped a day too late
    int brokenFrame = -1;      // a picture whose packet holds bytes the decoder refuses
};

// A Matroska movie of the given shape. Its pictures are patterned, so that each takes some room.
bool writeMovie(const std::filesystem::path& path, const MovieShape& shape) {
    const double seconds = shape.seconds;
    const int firstChannels = shape.firstChannels;
    const double soundStart = shape.soundStart, pictureStart = shape.pictureStart;
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()) < 0) return false;
    av::Output out(raw);
    Track video;
    video.codec.reset(avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_MPEG4)));
    video.codec->width = video.codec->height = 16;
    video.codec->time_base = AVRational{1, 10};
    video.codec->pix_fmt = AV_PIX_FMT_YUV420P;
    video.codec->gop_size = 1;
    video.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(video.codec.get(), video.codec->codec, nullptr) < 0) return false;
    video.stream = avformat_new_stream(out.get(), nullptr);
    video.stream->time_base = video.codec->time_base;
    avcodec_parameters_from_context(video.stream->codecpar, video.codec.get());

    Track sound{openMP2(firstChannels)};
    av::Codec second = openMP2(3 - firstChannels);
    if (!sound.codec || !second) return false;
    sound.stream = avformat_new_stream(out.get(), nullptr);
    sound.stream->time_base = sound.codec->time_base;
    avcodec_parameters_from_context(sound.stream->codecpar, sound.codec.get());

    if (avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(out.get(), nullptr) < 0) return false;
    av::Packet packet(av_packet_alloc());
    av::Frame frame(av_frame_alloc());

    const int pictures = int(seconds * 10);
    for (int i = 0; i < pictures; ++i) {
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = frame->height = 16;
        av_frame_get_buffer(frame.get(), 0);
        for (int plane = 0; plane < 3; ++plane) {
            for (int y = 0; y < (plane ? 8 : 16); ++y) {
                for (int x = 0; x < (plane ? 8 : 16); ++x) {
                    frame->data[plane][y * frame->linesize[plane] + x] = uint8_t((x * 37 + y * 101 + i * 53) * (plane + 1));
                }
            }
        }
        frame->pts = i + int64_t(pictureStart * 10);
        video.encode(frame.get(), out.get(), packet.get(), [&](AVPacket& p) {
            if (i == shape.lateFrame) p.pts += int64_t(24 * 3600) * p.time_base.den / p.time_base.num;
            if (i == shape.brokenFrame) std::memset(p.data, 0, size_t(p.size));
        });
        av_frame_unref(frame.get());
    }
    video.encode(nullptr, out.get(), packet.get());

    const int total = int((shape.soundSeconds < 0 ? seconds : shape.soundSeconds) * kRate);
    const int frameSize = sound.codec->frame_size;
    bool switched = false;
    for (int at = 0; at < total; at += frameSize) {
        if (!switched && at >= total / 2) {
            // The same stream goes on in the other channel count.
            sound.encode(nullptr, out.get(), packet.get());
            sound.codec = std::move(second);
            switched = true;
        }
        frame->format = AV_SAMPLE_FMT_S16;
        frame->nb_samples = frameSize;
        frame->sample_rate = kRate;
        av_channel_layout_copy(&frame->ch_layout, &sound.codec->ch_layout);
        av_frame_get_buffer(frame.get(), 0);
        auto* samples = reinterpret_cast<int16_t*>(frame->data[0]);
        const int channels = sound.codec->ch_layout.nb_channels;
        for (int i = 0; i < frameSize * channels; ++i) {
            samples[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * (at + i / channels) / kRate));
        }
        frame->pts = at + int64_t(soundStart * kRate);
        sound.encode(frame.get(), out.get(), packet.get());
        av_frame_unref(frame.get());
    }
    sound.encode(nullptr, out.get(), packet.get());
    return av_write_trailer(out.get()) == 0;
}

// How far this process has read the file at path through the descriptor it has open on it; -1 when
// it has none open.
long readPosition(const std::filesystem::path& path) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        if (std::filesystem::read_symlink(entry.path(), ec) != path) continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key;
        long position = -1;
        if (info >> key >> position && key == "pos:") return position;
    }
    return -1;
}

class MoviePlayerTest : public ::testing::Test {
protected:
    void SetUp() override { ManualClock::install(); }
    void TearDown() override {
        ManualClock::uninstall();
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    // Plays the movie with the display clock in step with real time; the reason it ended, or none.
    std::optional<MovieFinishReason> playToTheEnd(MoviePlayer& player, double seconds) {
        std::optional<MovieFinishReason> reason;
        player.setFinishHandler([&](MovieFinishReason r) { reason = r; });
        player.play();
        const auto begin = std::chrono::steady_clock::now();
        while (!reason && std::chrono::steady_clock::now() - begin < std::chrono::duration<double>(seconds)) {
            player.waitUntilBuffered(0.05);
            ManualClock::advance(3);
        }
        return reason;
    }
    // Plays the movie for at most `refreshes` of the display clock, 5 ms of real time each (for its
    // sound to be heard); the reason it ended, or none.
    std::optional<MovieFinishReason> playForRefreshes(MoviePlayer& player, int refreshes) {
        std::optional<MovieFinishReason> reason;
        player.setFinishHandler([&](MovieFinishReason r) { reason = r; });
        player.play();
        for (int refresh = 0; refresh < refreshes && !reason; ++refresh) {
            player.waitUntilBuffered(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ManualClock::advance(1);
        }
        return reason;
    }
    // A player of a movie of that shape written to path; null when it cannot be written or opened.
    base::Ref<MoviePlayer> playerOfShape(const MovieShape& shape) {
        if (!writeMovie(path, shape)) return nullptr;
        std::string error;
        auto player = MoviePlayer::playerWithPath(path, &error);
        EXPECT_TRUE(player) << error;
        return player;
    }

    std::filesystem::path path = base::temporaryDirectory() / "changing-sound.mkv";
};

// A sound track whose channel count changes part way (as a stream spliced from two sources does)
// is converted frame by frame as it is, and the movie plays to its end.
TEST_F(MoviePlayerTest, SoundThatChangesItsChannelsPlaysToTheEnd) {
    for (int firstChannels : {2, 1}) {
        SCOPED_TRACE(firstChannels);
        ASSERT_TRUE(writeMovie(path, {.firstChannels = firstChannels}));
        std::string error;
        auto player = MoviePlayer::playerWithPath(path, &error);
        ASSERT_TRUE(player) << error;
        if (!player->hasSound()) GTEST_SKIP() << "no sound device";
        EXPECT_EQ(playToTheEnd(*player, 20), MovieFinishReason::Ended);
    }
}

// A sound track whose first sample lies months into the movie owes that much silence before it:
// the silence is not held in memory at once (terabytes here), and the pictures play as usual.
TEST_F(MoviePlayerTest, SoundStartingFarIntoTheMovieDoesNotExhaustMemory) {
    ASSERT_TRUE(writeMovie(path, {.soundStart = 1e7}));
    std::string error;
    auto player = MoviePlayer::playerWithPath(path, &error);
    ASSERT_TRUE(player) << error;
    if (!player->hasSound()) GTEST_SKIP() << "no sound device";
    std::optional<MovieFinishReason> reason;
    player->setFinishHandler([&](MovieFinishReason r) { reason = r; });
    player->play();
    // The movie lasts as long as its sound: it is still on after its pictures.
    for (int refresh = 0; refresh < 120 && !reason; ++refresh) {
        player->waitUntilBuffered(0.05);
        ManualClock::advance(1);
    }
    EXPECT_FALSE(reason);
    EXPECT_GE(player->currentFrame() ? player->currentFrame()->time : -1, 0.85);
    player->stop();
    EXPECT_EQ(reason, MovieFinishReason::UserExited);
}

// A movie whose timestamps all begin late (as a recording cut from a broadcast does) starts with its
// first picture and its sound, not after that long a wait, and plays to its end.
TEST_F(MoviePlayerTest, MovieWhoseTimestampsBeginLateStartsAtOnce) {
    ASSERT_TRUE(writeMovie(path, {.soundStart = 3600, .pictureStart = 3600}));
    std::string error;
    auto player = MoviePlayer::playerWithPath(path, &error);
    ASSERT_TRUE(player) << error;
    std::optional<MovieFinishReason> reason;
    player->setFinishHandler([&](MovieFinishReason r) { reason = r; });
    player->play();
    for (int refresh = 0; refresh < 100 && !player->currentFrame(); ++refresh) {
        player->waitUntilBuffered(0.05);
        ManualClock::advance(1);
    }
    ASSERT_TRUE(player->currentFrame());
    EXPECT_LT(player->currentFrame()->time, 0.05);
    player->setFinishHandler(nullptr);
    EXPECT_EQ(playToTheEnd(*player, 10), MovieFinishReason::Ended);
}

// A sound track that ends long before the pictures does not make the decoder read the rest of the
// file ahead for it: while the display stands still, what is read stays near the pictures shown.
TEST_F(MoviePlayerTest, SoundEndingEarlyDoesNotReadTheRestOfTheFileAhead) {
    ASSERT_TRUE(writeMovie(path, {.seconds = 120, .soundSeconds = 0.5}));
    const auto size = long(std::filesystem::file_size(path));
    std::string error;
    auto player = MoviePlayer::playerWithPath(path, &error);
    ASSERT_TRUE(player) << error;
    if (!player->hasSound()) GTEST_SKIP() << "no sound device";
    player->play();
    // Its sound is ready (a short one starts as soon as the pictures are well past it) and the first
    // picture is shown; then the display stands still.
    ASSERT_TRUE(player->waitUntilBuffered(10));
    ManualClock::advance(1);
    ASSERT_TRUE(player->currentFrame());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long position = readPosition(path);
    EXPECT_GT(position, 0);
    EXPECT_LT(position, size / 4) << "of " << size;
    player->setFinishHandler(nullptr);
    player->stop();
}

// A damaged picture does not hold the movie or end it: one time-stamped a day after the ones around
// it is out of place, and one whose bytes the decoder refuses is left out. The movie plays on to its
// end in its own time (ten seconds of refreshes are ten times as long as it).
TEST_F(MoviePlayerTest, ADamagedPictureIsLeftOutAndTheMoviePlaysOn) {
    for (MovieShape shape : {MovieShape{.lateFrame = 3}, MovieShape{.brokenFrame = 3}}) {
        SCOPED_TRACE(shape.lateFrame >= 0 ? "late" : "broken");
        auto player = playerOfShape(shape);
        ASSERT_TRUE(player);
        EXPECT_EQ(playForRefreshes(*player, 600), MovieFinishReason::Ended);
        ASSERT_TRUE(player->currentFrame());
        EXPECT_NEAR(player->currentFrame()->time, 0.9, 0.05);
    }
}

// A player plays once: play() after stop() does nothing, rather than keep a player that says it plays
// and never ends, or report a second end.
TEST_F(MoviePlayerTest, PlayAfterStopOrTheEndDoesNothing) {
    auto player = playerOfShape({});
    ASSERT_TRUE(player);
    int finishes = 0;
    player->setFinishHandler([&](MovieFinishReason) { ++finishes; });
    player->play();
    player->stop();
    EXPECT_EQ(finishes, 1);
    player->setFinishHandler([&](MovieFinishReason) { ++finishes; });
    player->play();
    EXPECT_FALSE(player->isPlaying());
    ManualClock::advance(3);
    EXPECT_EQ(finishes, 1);

    auto ended = playerOfShape({});
    ASSERT_TRUE(ended);
    EXPECT_EQ(playToTheEnd(*ended, 10), MovieFinishReason::Ended);
    EXPECT_FALSE(playForRefreshes(*ended, 10));
    EXPECT_FALSE(ended->isPlaying());
}

}  // namespace
}  // namespace host
