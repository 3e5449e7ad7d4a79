/*
 * Checks the generated sounds, song and intro movie by writing them into temporary folders and
 * reading them back. The sounds and the song go through the audio engine's own reader and are
 * judged as float samples for length, loudness, clean ends and, in the song, pitch. The song and
 * the movie are also decoded with FFmpeg in probe(), which reports the streams, the duration and
 * the first and last pictures. Tests for each kind of output write it twice and compare the bytes,
 * since the generator must give the same result on each run.
 */
#include "game/resources/media/Media.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "audio/files/AUAudioFile.h"
#include "audio/testing/AUTestFixtures.h"
#include "game/resources/media/Synth.h"

namespace {

// A file that cannot be opened reads as an empty string.
std::string bytesOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 16-bit mono samples as floats in [-1, 1].
std::vector<float> samplesOf(const AUAudioData& data) {
    std::vector<float> out(data.bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        // The low byte comes first and the cast to int16_t brings back the sign: the bytes 00 80
        // make 0x8000, which is -32768 and so -1.0.
        out[i] = float(int16_t(uint16_t(data.bytes[2 * i] | (data.bytes[2 * i + 1] << 8)))) / 32768.0f;
    }
    return out;
}

// The largest magnitude in [from, to). The end is cut to the sample count, so the default covers
// the rest, and an empty range gives 0.
float peak(const std::vector<float>& s, size_t from = 0, size_t to = SIZE_MAX) {
    float best = 0;
    for (size_t i = from; i < std::min(to, s.size()); ++i) best = std::max(best, std::fabs(s[i]));
    return best;
}

// The loudest tenth of a second of what lies above 400 Hz (two high-pass sections), in dB of full
// scale: about what a phone's small speaker, which gives little below that, lets a child hear.
double speakerLevel(const std::vector<float>& s) {
    // Each filter carries its state from sample to sample, so the two objects serve the whole
    // sound and are made afresh for each call.
    resgen::synth::Biquad first = resgen::synth::Biquad::highPass(400), second = resgen::synth::Biquad::highPass(400);
    // Running sums: energy[i] is the energy of the first i samples, so that of any window is one
    // subtraction and the search stays linear.
    std::vector<double> energy(s.size() + 1, 0.0);
    for (size_t i = 0; i < s.size(); ++i) {
        const double x = second.process(first.process(s[i]));
        energy[i + 1] = energy[i] + x * x;
    }
    // 4410 samples are a tenth of a second at 44100; a shorter sound is measured as a whole.
    const size_t window = std::min<size_t>(4410, s.size());
    double loudest = 0;
    for (size_t i = window; i <= s.size(); ++i) loudest = std::max(loudest, energy[i] - energy[i - window]);
    // The tiny addend keeps the logarithm finite, so that silence reads -120 dB.
    return 10 * std::log10(loudest / double(window) + 1e-12);
}

// Both bounds are inclusive, in seconds.
struct SoundCase {
    const char* name;
    double minSeconds, maxSeconds;
};

// One of each family, and a name of none.
const SoundCase kSounds[] = {
    {"button_press.caf", 0.05, 0.3},     {"cake_out.caf", 0.2, 0.6},       {"plate_back.caf", 0.2, 0.8},
    {"plate_out_03.caf", 0.2, 0.8},      {"cake_on_plate_2.caf", 0.1, 0.5}, {"bites3_05.caf", 0.15, 0.5},
    {"happy2_1.caf", 0.5, 1.6},          {"slurps1_04.caf", 0.3, 0.7},      {"pourjuice.caf", 2.0, 2.6},
    {"unwrapping_1.caf", 0.4, 1.0},      {"bubbles.caf", 1.9, 2.1},         {"dish_splash2.caf", 0.5, 1.0},
    {"applause.caf", 2.5, 4.0},          {"darir_popper.caf", 0.8, 1.6},    {"blowing_long.caf", 0.9, 2.0},
    {"surprise_duck.caf", 0.3, 0.6},     {"surprise_ball.caf", 1.0, 1.4},   {"surprise_teddy.caf", 0.3, 0.6},
    {"surprise_frog.caf", 1.0, 1.6},     {"mystery.caf", 0.05, 0.4},
};

// Taken from the same table that the test walks, so each case has its file.
std::vector<std::string> soundNames() {
    std::vector<std::string> names;
    for (const SoundCase& c : kSounds) names.emplace_back(c.name);
    return names;
}

TEST(MediaSounds, EveryFamilyIsMono16BitPcmThatTheEngineReads) {
    autest::TempDir dir;
    resgen::writeSoundEffects(dir.path(), soundNames());
    for (const SoundCase& c : kSounds) {
        SCOPED_TRACE(c.name);
        // This reader may convert what it finds; the raw one below has to yield the same bytes.
        const auto data = AUGetAudioData(dir.file(c.name));
        // Stops the whole test, as the checks below need the samples.
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(AUFormatMono16, data->format);
        EXPECT_EQ(44100, data->frequency);
        // Stored as little-endian 16-bit, so the reader that copies samples as they are takes it too.
        const auto raw = AUGetAudioDataRaw(dir.file(c.name));
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(data->bytes, raw->bytes);

        const std::vector<float> s = samplesOf(*data);
        const double seconds = double(s.size()) / 44100;
        EXPECT_GE(seconds, c.minSeconds);
        EXPECT_LE(seconds, c.maxSeconds);
        // Clearly heard, never clipped, and (unless it loops) starting and ending without a click.
        EXPECT_GT(peak(s), 0.3f);
        EXPECT_LT(peak(s), 0.9f);
        // Heard on a phone's speaker too, not only as bass it cannot play.
        EXPECT_GT(speakerLevel(s), -32.0);
        // The looping sound is left out here, because its seam has a test of its own. For the
        // others, 0.002 is about 65 of the 32768 steps.
        if (std::string(c.name) != "bubbles.caf") {
            EXPECT_LT(std::fabs(s.front()), 0.002f);
            EXPECT_LT(std::fabs(s.back()), 0.002f);
        }
    }
}

// Two folders keep the runs apart. The pairs compared for difference vary the number at the end or
// the one in the family's name, so a seed that ignored either would be noticed.
TEST(MediaSounds, SameBytesOnEveryRunAndEachVariantItsOwn) {
    autest::TempDir first, second;
    const std::vector<std::string> names = {"bites1_01.caf", "bites1_02.caf", "bites2_01.caf", "bubbles.caf", "happy1_1.caf",
                                            "happy1_2.caf"};
    resgen::writeSoundEffects(first.path(), names);
    resgen::writeSoundEffects(second.path(), names);
    for (const std::string& name : names) EXPECT_EQ(bytesOf(first.path() / name), bytesOf(second.path() / name)) << name;
    EXPECT_NE(bytesOf(first.path() / "bites1_01.caf"), bytesOf(first.path() / "bites1_02.caf"));
    EXPECT_NE(bytesOf(first.path() / "bites1_01.caf"), bytesOf(first.path() / "bites2_01.caf"));
    EXPECT_NE(bytesOf(first.path() / "happy1_1.caf"), bytesOf(first.path() / "happy1_2.caf"));
}

TEST(MediaSounds, BubblesLoopWithoutAClick) {
    autest::TempDir dir;
    resgen::writeSoundEffects(dir.path(), {"bubbles.caf"});
    const std::vector<float> s = samplesOf(*AUGetAudioData(dir.file("bubbles.caf")));
    ASSERT_GT(s.size(), 1000u);
    // The step from the last sample back to the first is no larger than the steps inside the loop,
    // and the seam is not bought with silence.
    float steepest = 0;
    // The sound's own largest step serves as the measure, so the limit needs no fixed number.
    for (size_t i = 1; i < s.size(); ++i) steepest = std::max(steepest, std::fabs(s[i] - s[i - 1]));
    // Half of that step is the limit at the seam.
    EXPECT_LE(std::fabs(s.front() - s.back()), steepest * 0.5f);
    // The first and the last tenth of a second must carry sound between them.
    EXPECT_GT(peak(s, 0, 4410) + peak(s, s.size() - 4410), 0.02f);
}

TEST(MediaSounds, AnUnwritableFolderIsReportedWithTheFileName) {
    // FAIL() records the failure and returns without throwing, so the handler sees just the
    // generator's exception. One of another type would escape the handler and fail the test too.
    try {
        resgen::writeSoundEffects("/nonexistent-folder", {"applause.caf"});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("applause.caf"), std::string::npos) << e.what();
    }
}

// What FFmpeg finds in a media file.
struct Probe {
    // probe() fills the first six fields by position in braces; frames starts at 0 and is counted
    // while decoding.
    struct Stream {
        AVMediaType type;
        AVCodecID codec;
        int width = 0, height = 0, rate = 0, channels = 0;
        int frames = 0;  // decoded pictures or sound frames
    };
    std::vector<Stream> streams;
    double seconds = 0;
    std::vector<std::vector<uint8_t>> lumas;  // the first and the last picture's brightness plane
};

// A file that cannot be opened gives an empty Probe, which the callers notice by the number of
// streams.
Probe probe(const std::filesystem::path& file) {
    Probe p;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return p;
    avformat_find_stream_info(format, nullptr);
    // FFmpeg counts the duration in millionths of a second: 3500000 is 3.5 s.
    p.seconds = double(format->duration) / AV_TIME_BASE;
    // One decoder per stream, at the stream's own index, so a packet's stream_index finds it
    // directly.
    std::vector<AVCodecContext*> codecs;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* par = format->streams[i]->codecpar;
        p.streams.push_back({par->codec_type, par->codec_id, par->width, par->height, par->sample_rate,
                             par->ch_layout.nb_channels});
        const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
        AVCodecContext* codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, par);
        avcodec_open2(codec, decoder, nullptr);
        codecs.push_back(codec);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes out the frames that are ready. Both "needs more input" and "at the end" are non-zero
    // results and end the loop.
    auto drain = [&](size_t index) {
        while (avcodec_receive_frame(codecs[index], frame) == 0) {
            ++p.streams[index].frames;
            // Sound frames have no width, so only pictures leave a brightness plane.
            if (frame->width > 0) {
                std::vector<uint8_t> luma;
                // Copied row by row, because a row in memory may be longer than the picture is
                // wide.
                for (int row = 0; row < frame->height; ++row) {
                    luma.insert(luma.end(), frame->data[0] + row * frame->linesize[0],
                                frame->data[0] + row * frame->linesize[0] + frame->width);
                }
                // Keeps the first picture and replaces the second: after pictures 1, 2 and 3 the
                // list holds 1 and 3.
                if (p.lumas.size() == 2) p.lumas.pop_back();
                p.lumas.push_back(std::move(luma));
            }
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        const size_t index = size_t(packet->stream_index);
        avcodec_send_packet(codecs[index], packet);
        av_packet_unref(packet);
        drain(index);
    }
    for (size_t i = 0; i < codecs.size(); ++i) {
        // An empty packet tells the decoder that the input is over, so it gives up the pictures it
        // held back. Without this the frame count could fall short.
        avcodec_send_packet(codecs[i], nullptr);
        drain(i);
        avcodec_free_context(&codecs[i]);
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    return p;
}

TEST(MediaSong, AnMp3ThatStartsAndEndsInSilenceOnWholeBars) {
    autest::TempDir dir;
    const auto file = dir.path() / "happybirthday.mp3";
    resgen::writeSong(file);

    const Probe p = probe(file);
    ASSERT_EQ(1u, p.streams.size());
    EXPECT_EQ(AVMEDIA_TYPE_AUDIO, p.streams[0].type);
    EXPECT_EQ(AV_CODEC_ID_MP3, p.streams[0].codec);
    EXPECT_EQ(44100, p.streams[0].rate);
    EXPECT_EQ(1, p.streams[0].channels);
    EXPECT_NEAR(13.5, p.seconds, 0.1);  // nine bars of three half-second beats

    // The engine's music reader decodes it; the song rests at both ends and sings in between.
    const auto data = AUGetAudioData(file.string());
    ASSERT_TRUE(data.has_value());
    const std::vector<float> s = samplesOf(*data);
    // The first 0.9 s, which is 39690 samples.
    EXPECT_LT(peak(s, 0, 44100 * 9 / 10), 0.01f);
    // The last 2205 samples are 0.05 s.
    EXPECT_LT(peak(s, s.size() - 2205), 0.01f);
    // Looks from 1 s to 12 s, inside the sung part.
    EXPECT_GT(peak(s, 44100, 44100 * 12), 0.4f);

    // The tune: at a few notes of the melody, the pitch of the singing range that grows most as the
    // note begins is that note (the notes before it still ring).
    auto strength = [&](double at, double f) {
        double re = 0, im = 0;
        const size_t from = size_t(at * 44100);
        for (size_t i = 0; i < 8192; ++i) {
            re += s[from + i] * std::cos(2 * M_PI * f * double(i) / 44100);
            im += s[from + i] * std::sin(2 * M_PI * f * double(i) / 44100);
        }
        return std::sqrt(re * re + im * im);
    };
    struct Sung {
        double beat;  // half a second each
        int midi;
    };
    // Beat 3 starts at 1.5 s, and note 69 is 440 Hz.
    for (const Sung& note : {Sung{3, 69}, Sung{5, 72}, Sung{6, 71}, Sung{11, 74}, Sung{15, 79}, Sung{16, 76},
                             Sung{20, 77}, Sung{24, 72}}) {
        const double onset = note.beat * 0.5;
        int rising = 0;
        double most = -1;
        // The candidates reach beyond the expected notes, 69 to 79, on both sides, so a tune
        // shifted by a semitone would be caught.
        for (int midi = 64; midi <= 81; ++midi) {
            const double f = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
            // The earlier window ends 0.014 s before the note begins, so it holds nothing of it.
            // The later one starts 0.03 s after the onset, past the first moment of the attack.
            const double growth = strength(onset + 0.03, f) - strength(onset - 0.2, f);
            if (growth > most) most = growth, rising = midi;
        }
        EXPECT_EQ(note.midi, rising) << "beat " << note.beat;
    }

    resgen::writeSong(dir.path() / "again.mp3");
    EXPECT_EQ(bytesOf(file), bytesOf(dir.path() / "again.mp3"));
}

TEST(MediaIntroMovie, H264PicturesThatMoveWithAnAacSoundTrack) {
    autest::TempDir dir;
    const auto file = dir.path() / "birthday_intro.m4v";
    resgen::writeIntroMovie(file, 320, 240);

    const Probe p = probe(file);
    ASSERT_EQ(2u, p.streams.size());
    // Looked up by type, so the test does not depend on the order of the streams.
    const auto video = std::find_if(p.streams.begin(), p.streams.end(), [](auto& s) { return s.type == AVMEDIA_TYPE_VIDEO; });
    const auto audio = std::find_if(p.streams.begin(), p.streams.end(), [](auto& s) { return s.type == AVMEDIA_TYPE_AUDIO; });
    ASSERT_NE(p.streams.end(), video);
    ASSERT_NE(p.streams.end(), audio);
    EXPECT_EQ(AV_CODEC_ID_H264, video->codec);
    EXPECT_EQ(320, video->width);
    EXPECT_EQ(240, video->height);
    EXPECT_EQ(84, video->frames);  // 3.5 s at 24 a second
    EXPECT_EQ(AV_CODEC_ID_AAC, audio->codec);
    EXPECT_EQ(44100, audio->rate);
    EXPECT_GT(audio->frames, 0);
    EXPECT_NEAR(3.5, p.seconds, 0.1);

    // The title and the balloons have come in by the end.
    ASSERT_EQ(2u, p.lumas.size());
    size_t changed = 0;
    // A step of more than 24 out of 255 counts as a change, which leaves out small coding noise.
    for (size_t i = 0; i < p.lumas[0].size(); ++i) changed += std::abs(p.lumas[0][i] - p.lumas[1][i]) > 24;
    // A tenth of 320 by 240 is 7680 pixels.
    EXPECT_GT(changed, p.lumas[0].size() / 10);

    resgen::writeIntroMovie(dir.path() / "again.m4v", 320, 240);
    EXPECT_EQ(bytesOf(file), bytesOf(dir.path() / "again.m4v"));
    // An odd width is refused, since the colour planes have half the size.
    EXPECT_THROW(resgen::writeIntroMovie(dir.path() / "odd.m4v", 321, 240), std::runtime_error);
}

}  // namespace
