#include "engine-extras/movie/GXMoviePlayer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "base/fs/Bundle.h"
#include "base/fs/Directories.h"
#include "audio/testing/AUTestFixtures.h"
#include "base/thread/testing/TurnUntil.h"
#include "engine-extras/movie/GXMoviePlayerIOS.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/ManualClock.h"
#include "host/Window.h"

namespace {

using Rgb = std::array<int, 3>;

constexpr int kToneRate = 44100;
constexpr float kToneLevel = 0.5f;

// Writes an all-intra MPEG-4 movie of solid colours, one frame each, at fps frames a second, with
// an AAC sound track of a 440 Hz tone when toneSeconds is positive, its first sample toneStart
// seconds into the movie.
bool writeMovie(const std::filesystem::path& path, const std::vector<Rgb>& colours, int fps = 10, int size = 32,
                double toneSeconds = 0, double toneStart = 0) {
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
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> aac(nullptr, [](AVCodecContext* c) { avcodec_free_context(&c); });
    AVStream* sound = nullptr;
    if (toneSeconds > 0) {
        aac.reset(avcodec_alloc_context3(avcodec_find_encoder(AV_CODEC_ID_AAC)));
        aac->sample_fmt = AV_SAMPLE_FMT_FLTP;
        aac->sample_rate = kToneRate;
        aac->time_base = AVRational{1, kToneRate};
        aac->bit_rate = 96000;
        av_channel_layout_default(&aac->ch_layout, 1);
        if (format->oformat->flags & AVFMT_GLOBALHEADER) aac->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(aac.get(), aac->codec, nullptr) < 0) return false;
        sound = avformat_new_stream(format.get(), nullptr);
        sound->time_base = aac->time_base;
        avcodec_parameters_from_context(sound->codecpar, aac.get());
    }
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(format.get(), nullptr) < 0) return false;

    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&](AVCodecContext* codec = nullptr, AVStream* to = nullptr) {
        if (!codec) codec = enc.get(), to = stream;
        while (avcodec_receive_packet(codec, packet) == 0) {
            if (codec == enc.get()) packet->duration = 1;  // without it the container drops the last frame
            av_packet_rescale_ts(packet, codec->time_base, to->time_base);
            packet->stream_index = to->index;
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
    if (sound) {
        const int total = int(toneSeconds * kToneRate);
        for (int at = 0; at < total; at += aac->frame_size) {
            frame->format = aac->sample_fmt;
            frame->nb_samples = aac->frame_size;
            av_channel_layout_copy(&frame->ch_layout, &aac->ch_layout);
            av_frame_get_buffer(frame, 0);
            auto* samples = reinterpret_cast<float*>(frame->data[0]);
            for (int i = 0; i < aac->frame_size; ++i) {
                samples[i] = at + i < total ? kToneLevel * std::sin(2 * M_PI * 440 * (at + i) / kToneRate) : 0;
            }
            frame->pts = at + int64_t(toneStart * kToneRate);
            avcodec_send_frame(aac.get(), frame);
            av_frame_unref(frame);
            drain(aac.get(), sound);
        }
        avcodec_send_frame(aac.get(), nullptr);
        drain(aac.get(), sound);
    }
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

TEST_F(GXMoviePlayerTest, SoundLongerThanThePicturesIsHeardOut) {
    ASSERT_TRUE(writeMovie(bundle / "intro.mp4", {kRed, kGreen, kBlue}, 10, 32, 0.6));
    // Timed from before the start: the sound may begin at once, however long the first picture takes.
    const auto started = std::chrono::steady_clock::now();
    GXMoviePlayer::playMovieWithFile("intro.mp4");
    expectNear(kRed, showAfter(1));
    const bool heard = GXMoviePlayer::sharedPlayer()->moviePlayer()->hasSound();
    expectNear(kBlue, showAfter(12));  // 0.2 s
    // However far the display clock runs, the end waits for the device to have played the sound;
    // until then the last picture stays.
    EXPECT_TRUE(base::testing::turnUntil([&] {
        const Rgb shown = showAfter(3);
        if (delegate.calls.size() > 1) return true;
        expectNear(kBlue, shown);
        return false;
    }));
    EXPECT_EQ((std::vector<std::string>{"start", "finished"}), delegate.calls);
    if (heard) {  // most of 0.6 s of sound, in real time (the clock alone would have ended at once)
        EXPECT_GT(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(), 0.4);
    }
}

TEST_F(GXMoviePlayerTest, CallFromAnotherThreadStartsOnTheMainRunLoop) {
    ASSERT_TRUE(writeMovie(bundle / "intro.mp4", {kRed}));
    std::thread([] { GXMoviePlayer::playMovieWithFile("intro.mp4"); }).join();
    EXPECT_TRUE(delegate.calls.empty());
    EXPECT_TRUE(base::testing::turnUntil([&] { return !delegate.calls.empty(); }, 20));
    EXPECT_TRUE(GXMoviePlayer::sharedPlayer()->isPlaying());
}

// What reaches the speakers: each case plays in a child process whose OpenAL output is the wave
// writer (or nothing at all), with the display clock kept in step with real time.
class GXMovieSoundChild : public GXMoviePlayerTest {
protected:
    void SetUp() override {
        if (autest::waveChildDir().empty()) GTEST_SKIP() << "runs only as a child of a movie sound test";
        GXMoviePlayerTest::SetUp();
    }
    void TearDown() override {
        if (autest::waveChildDir().empty()) return;
        GXMoviePlayerTest::TearDown();  // lets go of the movie, and with it of its sound's context
        alcMakeContextCurrent(nullptr);
        if (context) alcDestroyContext(context);
        if (device) alcCloseDevice(device);  // which ends the recording
    }
    // Opens the sound device (when there is one), whose start is the recording's time 0, as the sound
    // engine would, and starts the movie, whose sound plays on the device of the context current when it
    // opens.
    void play(const char* name) {
        device = alcOpenDevice(nullptr);
        if (device) {
            context = alcCreateContext(device, nullptr);
            ASSERT_NE(nullptr, context);
            alcMakeContextCurrent(context);
        }
        GXMoviePlayer::playMovieWithFile(name);
    }
    // Runs the clock and the main run loop for `seconds` of real time, or until the movie has ended
    // (or, with untilFirstPicture, has shown its first picture). Tells the parent when, on the
    // recording's time, the first picture showed.
    void playFor(double seconds, bool untilFirstPicture = false) {
        const auto begin = std::chrono::steady_clock::now();
        const double clockAtBegin = host::ManualClock::now();
        autest::runMainUntil([&] {
            const double real =
                clockAtBegin + std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            // The picture is noted at the refresh that shows it: drawing the refreshes after it may
            // take a while on a busy machine.
            while (host::ManualClock::now() < real && !(untilFirstPicture && pictureShown)) {
                host::ManualClock::advance(1);
                notePicture();
            }
            return !GXMoviePlayer::sharedPlayer()->isPlaying() || (untilFirstPicture && pictureShown);
        }, seconds);
    }
    void notePicture() {
        host::MoviePlayer* player = GXMoviePlayer::sharedPlayer()->moviePlayer();
        if (pictureShown || !player || !player->currentFrame()) return;
        pictureShown = true;
        // On the device's own clock, which is the recording's: a loaded machine holds the mixer back
        // from the wall clock, so a time taken there drifts from the recording by as much.
        std::ofstream(autest::waveChildDir() + "/first-picture") << autest::mixedSeconds(device);
    }

    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    bool pictureShown = false;
};

TEST_F(GXMovieSoundChild, PlaysToTheEnd) {
    ASSERT_TRUE(writeMovie(bundle / "intro.mp4", {kRed, kGreen, kBlue, kRed, kGreen}, 10, 32, 0.5));
    play("intro.mp4");
    playFor(5);
    EXPECT_EQ((std::vector<std::string>{"start", "finished"}), delegate.calls);
}

TEST_F(GXMovieSoundChild, CancelledAfterAFifthOfASecond) {
    ASSERT_TRUE(writeMovie(bundle / "intro.mp4", {kRed, kGreen, kBlue, kRed, kGreen}, 2, 32, 2.5));
    play("intro.mp4");
    playFor(20, true);  // the sound starts with the first picture
    playFor(0.2);
    GXMoviePlayer::cancelPlaying();
    playFor(0.6);  // what would have been heard next
    EXPECT_EQ((std::vector<std::string>{"start", "cancelled"}), delegate.calls);
}

TEST_F(GXMovieSoundChild, SoundStartingLate) {
    ASSERT_TRUE(writeMovie(bundle / "intro.mp4", {kRed, kGreen, kBlue, kRed, kGreen}, 10, 32, 0.5, 0.6));
    play("intro.mp4");
    playFor(5);
}

// When the recording, in seconds from the device's start, is first and last louder than `level`.
std::pair<double, double> audible(const autest::Recording& r, float level) {
    const size_t frames = r.samples.size() / size_t(r.channels);
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (std::fabs(r.samples[i * size_t(r.channels)]) > level) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (first == frames) return {0, 0};
    return {double(first) / r.rate, double(last) / r.rate};
}

double audibleSeconds(const autest::Recording& r, float level) {
    const auto [first, last] = audible(r, level);
    return last - first;
}

// When the child showed its first picture, on the recording's time.
double firstPicture(const autest::TempDir& dir) {
    double at = -1;
    std::ifstream(dir.file("first-picture")) >> at;
    return at;
}

// Plays the child's movie into a recording and notes when the sound is first heard against when the
// first picture showed (plus `soundStart`, where the track's first sample lies), both on the recording's
// time. The movie's own time follows the wall clock, which a heavily loaded machine's mixer falls behind:
// a recording whose timing still misses is made again, up to three times, before the last one is judged.
struct Heard {
    autest::Recording sound;
    double firstPicture = -1, first = 0, last = 0;
};
Heard recordInTime(const char* childTest, double soundStart) {
    Heard heard;
    for (int attempt = 0; attempt < 3; ++attempt) {
        autest::TempDir dir;
        if (!autest::runWithWaveOutput(childTest, dir.path().string())) {
            ADD_FAILURE() << childTest << " failed";
            return heard;
        }
        heard.sound = autest::readSound(dir.file("out.wav"));
        heard.firstPicture = firstPicture(dir);
        std::tie(heard.first, heard.last) = audible(heard.sound, 0.1f);
        if (std::fabs(heard.firstPicture + soundStart - heard.first) <= 0.3) break;
    }
    return heard;
}

TEST(GXMovieSound, TheSoundTrackIsHeardWithThePictures) {
    const Heard heard = recordInTime("GXMovieSoundChild.PlaysToTheEnd", 0);
    ASSERT_EQ(2, heard.sound.channels);
    // A mono tone from the middle: both sides alike, at about the level it was written.
    EXPECT_GT(heard.sound.peak(0), 0.25f);
    EXPECT_LT(heard.sound.peak(0), 0.6f);
    EXPECT_NEAR(heard.sound.peak(0), heard.sound.peak(1), 0.02f);
    // From the first picture on.
    EXPECT_NEAR(heard.firstPicture, heard.first, 0.3);
    EXPECT_GT(heard.last - heard.first, 0.3);
    EXPECT_LT(heard.last - heard.first, 0.65);
}

// The movie's time 0 is its first picture: a sound track whose first sample lies 0.6 s into the
// movie is heard 0.6 s after the first picture, for no longer than its 0.5 s (on a busy machine
// part of it may be skipped, as sound that comes late is not heard late).
TEST(GXMovieSound, ASoundTrackStartingLateKeepsItsPlace) {
    const Heard heard = recordInTime("GXMovieSoundChild.SoundStartingLate", 0.6);
    EXPECT_NEAR(heard.firstPicture + 0.6, heard.first, 0.3);
    EXPECT_GT(heard.last - heard.first, 0.0);
    EXPECT_LT(heard.last - heard.first, 0.6);
}

TEST(GXMovieSound, CancellingStopsTheSound) {
    autest::TempDir dir;
    ASSERT_TRUE(autest::runWithWaveOutput("GXMovieSoundChild.CancelledAfterAFifthOfASecond", dir.path().string()));
    const double heard = audibleSeconds(autest::readSound(dir.file("out.wav")), 0.1f);
    // Some of the fifth of a second before the cancel, and far from the track's 2.5 s: how much
    // depends on how far the device's thread and the child's run loop got on a busy machine, since
    // sound that comes late is skipped, not heard late.
    EXPECT_GT(heard, 0.0);
    EXPECT_LT(heard, 1.2);
}

TEST(GXMovieSound, WithoutASoundDeviceTheMovieStillPlaysToItsEnd) {
    autest::TempDir dir;
    EXPECT_TRUE(autest::runWithOutput("GXMovieSoundChild.PlaysToTheEnd", dir.path().string(), "none"));
}

}  // namespace
