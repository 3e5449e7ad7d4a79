#include "audio/files/AUAudioFile.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "audio/testing/AUTestFixtures.h"

namespace {

using autest::squareWave;

struct Accepted {
    const char* name;  // the extension decides the reader
    int sfFormat;
    int channels;
    int rate;
    int32_t format;
    int bytesPerFrame;
};

// Named by its file: printed as raw bytes, the case would show its padding, which holds nothing.
void PrintTo(const Accepted& c, std::ostream* os) { *os << c.name; }

class AUAudioFileAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(AUAudioFileAccepted, DecodesToTheExpectedLayout) {
    const Accepted& c = GetParam();
    autest::TempDir dir;
    const int frames = 2205;
    const auto samples = squareWave(frames, c.channels, 12000);
    const std::string path = autest::writeSound(dir.file(c.name), c.sfFormat, c.channels, c.rate, samples);

    const auto data = AUGetAudioData(path);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->format, c.format);
    EXPECT_EQ(data->frequency, c.rate);
    EXPECT_EQ(data->sizeInBytes(), frames * c.bytesPerFrame);
    if (c.bytesPerFrame == 2 * c.channels) {
        // 16-bit results carry the samples themselves.
        EXPECT_EQ(0, std::memcmp(data->bytes.data(), samples.data(), data->bytes.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readers, AUAudioFileAccepted,
    testing::Values(
        Accepted{"upper.WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 22050, AUFormatMono16, 2},
        Accepted{"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, AUFormatStereo16, 4},
        Accepted{"noextension", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 11025, AUFormatStereo16, 4},
        Accepted{"eight.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, AUFormatMono8, 1},
        Accepted{"eight2.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 2, 8000, AUFormatStereo8, 2},
        Accepted{"mono.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 1, 22050, AUFormatMono16, 2},
        // The converter also takes what the raw reader would refuse.
        Accepted{"bigendian.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 2, 32000, AUFormatStereo16, 4},
        Accepted{"deep.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24, 1, 48000, AUFormatMono16, 2}));

TEST(AUAudioFile, EightBitWavKeepsItsUnsignedBytes) {
    autest::TempDir dir;
    const std::string path = autest::writeSound(dir.file("u8.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000,
                                                {0, 16384, -16384, 32767});
    const auto data = AUGetAudioData(path);
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->bytes.size(), 4u);
    EXPECT_EQ(data->bytes[0], 0x80);
    EXPECT_EQ(data->bytes[1], 0xC0);
    EXPECT_EQ(data->bytes[2], 0x40);
}

TEST(AUAudioFile, CompressedMonoComesBackAsSixteenBitAtItsRate) {
    autest::TempDir dir;
    const auto samples = squareWave(22050, 1, 16000, 100);
    const std::string path = autest::writeMp3(dir.file("song.mp3"), 1, 22050, samples);

    const auto data = AUGetAudioData(path);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->format, AUFormatMono16);
    EXPECT_EQ(data->frequency, 22050);
    EXPECT_NEAR(data->sizeInBytes() / 2, 22050, 2000);
    // Decoded, not copied: the middle of the block is loud.
    int16_t loudest = 0;
    for (size_t i = 5000; i + 1 < data->bytes.size() / 2; ++i) {
        int16_t s;
        std::memcpy(&s, data->bytes.data() + 2 * i, 2);
        loudest = std::max<int16_t>(loudest, s);
    }
    EXPECT_GT(loudest, 10000);
}

TEST(AUAudioFile, FloatSamplesKeepTheirLevel) {
    autest::TempDir dir;
    const std::string path = dir.file("float.caf");
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_CAF | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_TRUE(file);
    const float samples[] = {0.125f, -0.125f, 0.001f, 1.5f, -1.5f};
    ASSERT_EQ(sf_write_float(file, samples, 5), 5);
    sf_close(file);

    const auto data = AUGetAudioData(path);
    ASSERT_TRUE(data.has_value());
    ASSERT_EQ(data->bytes.size(), 10u);
    int16_t read[5];
    std::memcpy(read, data->bytes.data(), sizeof read);
    // Quiet stays quiet, not scaled up to the file's peak; past full scale clips instead of wrapping round.
    EXPECT_NEAR(read[0], 4096, 1);
    EXPECT_NEAR(read[1], -4096, 1);
    EXPECT_NEAR(read[2], 33, 1);
    EXPECT_EQ(read[3], 32767);
    EXPECT_LE(read[4], -32767);
}

// Codecs that decode to floats keep a quiet sound quiet too, instead of scaling it up to full volume.
TEST(AUAudioFile, QuietCompressedSoundsKeepTheirLevel) {
    autest::TempDir dir;
    // A sine: the codecs ring at a square wave's edges far past its level.
    std::vector<int16_t> quiet(48000 / 2);
    for (size_t i = 0; i < quiet.size(); ++i) quiet[i] = static_cast<int16_t>(std::lrint(1000 * std::sin(i * 0.05)));
    for (const auto& [name, format] : {std::pair{"quiet.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                                       std::pair{"quiet.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS}}) {
        const auto data = AUGetAudioData(autest::writeSound(dir.file(name), format, 1, 48000, quiet));
        ASSERT_TRUE(data.has_value()) << name;
        int loudest = 0;
        for (size_t i = 0; i + 1 < data->bytes.size(); i += 2) {
            int16_t s;
            std::memcpy(&s, data->bytes.data() + i, 2);
            loudest = std::max(loudest, std::abs(int{s}));
        }
        EXPECT_GT(loudest, 500) << name;
        EXPECT_LT(loudest, 2000) << name;  // not the 32767 of a sound scaled to its own peak
    }
}

TEST(AUAudioFile, RefusedFilesGiveNothing) {
    autest::TempDir dir;
    const auto mono = squareWave(100, 1, 1000);
    const auto three = squareWave(100, 3, 1000);
    const std::string bigEndianWav =
        autest::writeSound(dir.file("big.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 1, 8000, mono);
    const std::string deepWav = autest::writeSound(dir.file("deep.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 8000, mono);
    const std::string floatWav = autest::writeSound(dir.file("float.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, mono);
    const std::string threeWav = autest::writeWav16(dir.file("three.wav"), 3, 8000, three);
    const std::string threeCaf = autest::writeCaf16(dir.file("three.caf"), 3, 8000, three);
    std::ofstream(dir.file("junk.caf")) << "not a sound";

    for (const std::string& path :
         {bigEndianWav, deepWav, floatWav, threeWav, threeCaf, dir.file("junk.caf"), dir.file("missing.wav")}) {
        EXPECT_FALSE(AUGetAudioData(path).has_value()) << path;
    }
    // A WAV the raw reader refuses is not handed on to the converter, which could read it.
    EXPECT_TRUE(AUGetAudioDataConverted(bigEndianWav).has_value());
    EXPECT_TRUE(AUGetAudioDataConverted(deepWav).has_value());
}

TEST(AUAudioFile, TruncatedFileReportsOnlyTheSamplesItHolds) {
    autest::TempDir dir;
    const auto samples = squareWave(1000, 1, 8000);
    for (const std::string name : {"cut.wav", "cut.caf"}) {
        const std::string path = name == "cut.wav" ? autest::writeWav16(dir.file(name), 1, 8000, samples)
                                                   : autest::writeCaf16(dir.file(name), 1, 8000, samples);
        const auto size = std::filesystem::file_size(path);
        std::filesystem::resize_file(path, size - 600);  // 300 frames short

        const auto data = AUGetAudioData(path);
        ASSERT_TRUE(data.has_value()) << name;
        // CAF may keep a few trailing bytes after its samples; either way the
        // block is the readable prefix, not the 2000 bytes the header promised.
        EXPECT_LE(data->sizeInBytes(), 1400) << name;
        EXPECT_GE(data->sizeInBytes(), 1380) << name;
        EXPECT_EQ(0, std::memcmp(data->bytes.data(), samples.data(), data->bytes.size())) << name;
    }
}

}  // namespace
