#include "engine-extras/movie/GXMoviePlayer.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "base/fs/Bundle.h"
#include "base/fs/Directories.h"
#include "base/thread/testing/TurnUntil.h"
#include "engine-extras/movie/GXMoviePlayerIOS.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/ManualClock.h"
#include "host/Window.h"

namespace {

using Rgb = std::array<int, 3>;

// Writes an all-intra MPEG-4 movie of solid colours, one frame each, at fps frames a second.
bool writeMovie(const std::filesystem::path& path, const std::vector<Rgb>& colours, int fps = 10, int size = 32) {
    AVFormatContext* out = nullptr;
    if (avformat_alloc_output_context2(&out, nullptr, nullptr, path.c_str()) < 0) return false;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> format(out, [](AVFormatContext* c) {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    });
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) return false;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> enc(avcodec_alloc_context3(codec),
                                                                  [](AVCodecContext* c) { avcodec_free_context(&c); });
    enc->width = size;
    enc->height = size;
    enc->time_base = AVRational{1, fps};
    enc->framerate = AVRational{fps, 1};
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->gop_size = 1;
    enc->bit_rate = 400000;
    if (format->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc.get(), codec, nullptr) < 0) return false;
    AVStream* stream = avformat_new_stream(format.get(), nullptr);
    stream->time_base = enc->time_base;
    avcodec_parameters_from_context(stream->codecpar, enc.get());
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(format.get(), nullptr) < 0) return false;

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(enc.get(), packet) == 0) {
            packet->duration = 1;  // without it the container drops the last frame
            av_packet_rescale_ts(packet, enc->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format.get(), packet);
        }
    };
    for (size_t i = 0; i < colours.size(); ++i) {
        frame->format = enc->pix_fmt;
        frame->width = size;
        frame->height = size;
        av_frame_get_buffer(frame, 0);
        const auto [r, g, b] = colours[i];
        const int y = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
        const int u = (-38 * r - 74 * g + 112 * b + 128) / 256 + 128;
        const int v = (112 * r - 94 * g - 18 * b + 128) / 256 + 128;
        for (int row = 0; row < size; ++row) memset(frame->data[0] + row * frame->linesize[0], y, size);
        for (int row = 0; row < size / 2; ++row) {
            memset(frame->data[1] + row * frame->linesize[1], u, size / 2);
            memset(frame->data[2] + row * frame->linesize[2], v, size / 2);
        }
        frame->pts = int64_t(i);
        avcodec_send_frame(enc.get(), frame);
        av_frame_unref(frame);
        drain();
    }
    avcodec_send_frame(enc.get(), nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return av_write_trailer(format.get()) == 0;
}

struct RecordingDelegate : VideoPlayerDelegate {
    std::vector<std::string> calls;
    void movieStartsPlaying() override { calls.push_back("start"); }
    void moviePlaybackFinished() override { calls.push_back("finished"); }
    void moviePlaybackCancelled() override { calls.push_back("cancelled"); }
};

class GXMoviePlayerTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        GLViewFixture::SetUp();
        host::ManualClock::install();
        bundle = base::temporaryDirectory() / "movie-bundle";
        std::filesystem::create_directories(bundle);
        std::filesystem::create_directories(base::cachesDirectory());
        previousBundle = base::Bundle::mainBundle()->bundlePath();
        base::Bundle::setMainBundlePath(bundle);
        GXMoviePlayer::setDelegate(&delegate);
    }
    void TearDown() override {
        GXMoviePlayer::sharedPlayer()->cleanupViews();
        GXMoviePlayer::setDelegate(nullptr);
        base::Bundle::setMainBundlePath(previousBundle);
        host::ManualClock::uninstall();
        std::error_code ec;
        std::filesystem::remove_all(bundle, ec);
        std::filesystem::remove(base::cachesDirectory() / "intro.mp4", ec);
        GLViewFixture::TearDown();
    }
    // Lets the decoder get ahead, one refresh passes, then draws a frame and reads its centre.
    Rgb showAfter(int refreshes) {
        if (auto* player = GXMoviePlayer::sharedPlayer()->moviePlayer()) {
            EXPECT_TRUE(player->waitUntilBuffered(20));
        }
        host::ManualClock::advance(refreshes);
        GXDirector::sharedDirector()->drawScene();
        const std::vector<uint8_t> pixels = view->surface()->readPixels();
        const size_t at = (size_t(height / 2) * size_t(width) + size_t(width / 2)) * 4;
        return {pixels[at], pixels[at + 1], pixels[at + 2]};
    }
    static void expectNear(Rgb expected, Rgb actual) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(expected[c], actual[c], 24) << "channel " << c;
    }

    RecordingDelegate delegate;
    std::filesystem::path bundle, previousBundle;
};

const Rgb kRed{220, 20, 20}, kGreen{20, 200, 40}, kBlue{30, 30, 210};

TEST_F(GXMoviePlayerTest, FramesFollowTheClockAndTheEndIsReported) {
    ASSERT_TRUE(writeMovie(bundle / "intro.mp4", {kRed, kGreen, kBlue}));
    GXMoviePlayer::playMovieWithFile("intro.mp4");
    EXPECT_TRUE(GXMoviePlayer::sharedPlayer()->isPlaying());
    EXPECT_EQ(std::vector<std::string>{"start"}, delegate.calls);

    expectNear(kRed, showAfter(1));  // the first refresh with a frame is time 0
    expectNear(kRed, showAfter(5));
    expectNear(kGreen, showAfter(1));  // 0.1 s
    expectNear(kBlue, showAfter(6));   // 0.2 s
    EXPECT_EQ(std::vector<std::string>{"start"}, delegate.calls);
    showAfter(6);  // 0.3 s: the last frame has had its time
    EXPECT_EQ((std::vector<std::string>{"start", "finished"}), delegate.calls);
    EXPECT_FALSE(GXMoviePlayer::sharedPlayer()->isPlaying());
    EXPECT_EQ(nullptr, GXDirector::sharedDirector()->notificationNode());
}

TEST_F(GXMoviePlayerTest, CachesCopyWinsOverTheBundle) {
    ASSERT_TRUE(writeMovie(bundle / "intro.mp4", {kRed}));
    ASSERT_TRUE(writeMovie(base::cachesDirectory() / "intro.mp4", {kBlue}));
    GXMoviePlayer::playMovieWithFile("intro.mp4");
    expectNear(kBlue, showAfter(1));
}

TEST_F(GXMoviePlayerTest, TapOnTheOverlayCancelsWithoutFinish) {
    ASSERT_TRUE(writeMovie(bundle / "intro.mp4", {kRed, kGreen, kBlue}));
    auto window = host::Window::windowWithFrame(host::Rect{{0, 0}, {64, 64}});
    window->makeKeyAndVisible();
    GXMoviePlayer::playMovieWithFile("intro.mp4");
    VideoOverlayView* overlay = GXMoviePlayer::sharedPlayer()->videoOverlayView();
    ASSERT_NE(nullptr, overlay);
    EXPECT_EQ(window.get(), overlay->window());
    expectNear(kRed, showAfter(1));

    overlay->touchesBegan({}, nullptr);
    overlay->touchesEnded({}, nullptr);
    EXPECT_EQ((std::vector<std::string>{"start", "cancelled"}), delegate.calls);
    EXPECT_TRUE(window->subviews().empty());
    EXPECT_TRUE(GXMoviePlayer::sharedPlayer()->isCancelled());

    showAfter(30);  // past the end: nothing more is reported
    EXPECT_EQ((std::vector<std::string>{"start", "cancelled"}), delegate.calls);
}

TEST_F(GXMoviePlayerTest, MissingOrUndecodableFilesReportTheEnd) {
    {
        std::ofstream junk(bundle / "broken.mp4");
        junk << "this is not a movie";
    }
    for (const char* name : {"absent.mp4", "broken.mp4"}) {
        SCOPED_TRACE(name);
        delegate.calls.clear();
        GXMoviePlayer::playMovieWithFile(name);
        EXPECT_EQ((std::vector<std::string>{"start", "finished"}), delegate.calls);
        EXPECT_FALSE(GXMoviePlayer::sharedPlayer()->isPlaying());
        EXPECT_EQ(nullptr, GXDirector::sharedDirector()->notificationNode());
    }
}

TEST_F(GXMoviePlayerTest, CallFromAnotherThreadStartsOnTheMainRunLoop) {
    ASSERT_TRUE(writeMovie(bundle / "intro.mp4", {kRed}));
    std::thread([] { GXMoviePlayer::playMovieWithFile("intro.mp4"); }).join();
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_TRUE(base::testing::turnUntil([&] { return !delegate.calls.empty(); }, 20));
    EXPECT_TRUE(GXMoviePlayer::sharedPlayer()->isPlaying());
}

}  // namespace
