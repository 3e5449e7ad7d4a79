#include "host/ImageSource.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <string>
#include <thread>

#include "host/Image.h"
#include "host/detail/ImageCodecs.h"

namespace {

std::vector<uint8_t> gradient(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = static_cast<uint8_t>(i / 4 % 251), rgba[i + 1] = static_cast<uint8_t>(i / 7 % 241);
        rgba[i + 2] = 90, rgba[i + 3] = 255;
    }
    return rgba;
}

}  // namespace

TEST(ImageSource, HeaderPropertiesAndPartialRows) {
    auto image = host::Image::imageWithPixels(32, 200, gradient(32, 200), host::ImageAlphaInfo::None);
    for (const auto& bytes : {image->PNGRepresentation(), image->JPEGRepresentation(0.9f)}) {
        SCOPED_TRACE(bytes[0] == 0x89 ? "PNG" : "JPEG");
        // Too little for a header.
        auto early = host::ImageSource::create(bytes.data(), 10);
        ASSERT_TRUE(early);
        EXPECT_EQ(early->count(), 0u);
        EXPECT_FALSE(early->imageAtIndex(0));

        const size_t half = bytes.size() / 2;
        auto partial = host::ImageSource::create(bytes.data(), half);
        const auto properties = partial->propertiesAtIndex(0);
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->pixelWidth, 32);
        EXPECT_EQ(properties->pixelHeight, 200);
        const auto rows = partial->imageAtIndex(0);
        ASSERT_TRUE(rows) << "half a file gives the rows that arrived";
        EXPECT_EQ(rows->width(), 32);
        EXPECT_EQ(rows->height(), 200);
        EXPECT_EQ(rows->pixels()[3], 255) << "the first row arrived";
        EXPECT_EQ(rows->pixels().back(), 0) << "the last row did not";

        auto whole = host::ImageSource::create(bytes);
        EXPECT_EQ(whole->count(), 1u);
        EXPECT_EQ(whole->imageAtIndex(0)->pixels().back(), 255);
    }
    const uint8_t text[] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(host::ImageSource::create(text, sizeof text));
}

// Bytes that have only begun to arrive are taken when they begin like an image; bytes that part from
// every image signature are no image, even when their first byte is one a signature begins with.
TEST(ImageSource, BytesAreTakenOnlyWhenTheyBeginLikeAnImage) {
    const std::string png("\x89PNG\r\n\x1a\n", 8), jpeg("\xFF\xD8\xFF\xE0", 4);
    const struct {
        std::string bytes;
        host::ImageFormat format;  // Unknown: no source
    } rows[] = {
        {png.substr(0, 1), host::ImageFormat::PNG},
        {png.substr(0, 5), host::ImageFormat::PNG},
        {jpeg.substr(0, 2), host::ImageFormat::JPEG},
        {"GIF8", host::ImageFormat::GIF},
        {"GIF89a", host::ImageFormat::GIF},
        // A first byte alone is not enough: the rest must follow the signature too.
        {"\x89PNG junk: not a picture, though long enough for a header", host::ImageFormat::Unknown},
        {std::string("\xFF\x00\x00\x00", 4), host::ImageFormat::Unknown},
        {"GET / HTTP/1.1", host::ImageFormat::Unknown},
        {"GIF88a", host::ImageFormat::Unknown},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        auto source = host::ImageSource::create(reinterpret_cast<const uint8_t*>(row.bytes.data()), row.bytes.size());
        if (row.format == host::ImageFormat::Unknown) {
            EXPECT_FALSE(source);
        } else {
            ASSERT_TRUE(source);
            EXPECT_EQ(source->format(), row.format);
        }
    }
}

namespace {

int appendBytes(GifFileType* gif, const GifByteType* bytes, int size) {
    static_cast<std::vector<uint8_t>*>(gif->UserData)->insert(
        static_cast<std::vector<uint8_t>*>(gif->UserData)->end(), bytes, bytes + size);
    return size;
}

// Square frames side pixels wide, red and blue by turns, 5/100 s each; by default two 8 × 8 ones.
std::vector<uint8_t> twoFrameGif(int side = 8, int frames = 2) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, appendBytes, &error);
    GifColorType colors[2] = {{255, 0, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colors);
    EGifPutScreenDesc(file, side, side, 1, 0, map);
    std::vector<GifPixelType> line(static_cast<size_t>(side));
    for (int f = 0; f < frames; ++f) {
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 5, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, extension);
        EGifPutImageDesc(file, 0, 0, side, side, false, nullptr);
        std::fill(line.begin(), line.end(), static_cast<GifPixelType>(f % 2));
        for (int y = 0; y < side; ++y) EGifPutLine(file, line.data(), side);
    }
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace

TEST(ImageSource, TruncatedGifKeepsOnlyWholeFrames) {
    const auto bytes = twoFrameGif();
    auto whole = host::ImageSource::create(bytes);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->count(), 2u);
    EXPECT_NEAR(whole->propertiesAtIndex(1)->gifDelayTime.value_or(0), 0.05, 1e-9);
    EXPECT_EQ(whole->imageAtIndex(0)->pixels()[0], 255) << "the first frame is red";
    EXPECT_EQ(whole->imageAtIndex(1)->pixels()[2], 255) << "the second is blue";

    auto cut = host::ImageSource::create(bytes.data(), bytes.size() - 4);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->count(), 1u);
    EXPECT_FALSE(cut->imageAtIndex(1));
}

// Bytes that stopped anywhere before the trailer are not a whole file, even where their frames decode.
TEST(ImageSource, OnlyAGifThatReachesItsTrailerIsWhole) {
    auto bytes = twoFrameGif();
    ASSERT_EQ(bytes.back(), 0x3B);
    EXPECT_TRUE(host::ImageSource::isWholeGIF(bytes.data(), bytes.size()));
    for (size_t size = 0; size < bytes.size(); ++size)
        EXPECT_FALSE(host::ImageSource::isWholeGIF(bytes.data(), size)) << size << " of " << bytes.size();
    bytes.push_back(0);  // a byte after the trailer: the file still ended
    EXPECT_TRUE(host::ImageSource::isWholeGIF(bytes.data(), bytes.size()));
    bytes[0] = 0x89;
    EXPECT_FALSE(host::ImageSource::isWholeGIF(bytes.data(), bytes.size())) << "no GIF";
    EXPECT_FALSE(host::ImageSource::isWholeGIF(nullptr, 0));
}

// A source is shared by reference and read from any thread (a web image decodes on a queue and its
// picture is shown on the main one): threads that ask for the frames at once all get the same
// frames, parsed once, and none sees the file half read.
TEST(ImageSource, ThreadsAskingAtOnceAllSeeTheSameFrames) {
    const auto bytes = twoFrameGif(256, 6);
    for (int round = 0; round < 4; ++round) {
        auto source = host::ImageSource::create(bytes);
        ASSERT_TRUE(source);
        constexpr int kThreads = 6;
        std::latch start(kThreads);
        std::vector<size_t> counts(kThreads);
        std::vector<const host::Image*> firsts(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                start.arrive_and_wait();
                counts[t] = source->count();
                firsts[t] = source->imageAtIndex(0).get();
            });
        }
        for (auto& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) {
            EXPECT_EQ(counts[t], 6u) << "thread " << t;
            EXPECT_EQ(firsts[t], firsts[0]) << "thread " << t;
        }
        EXPECT_TRUE(firsts[0]);
    }
}

namespace {

// A 1 × 1 GIF of `frames` one-pixel frames, each after `extensions` control blocks, then `trailing` more.
std::vector<uint8_t> tinyFramesGif(size_t frames, size_t extensions, size_t trailing = 0) {
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    auto control = [&out] { out.insert(out.end(), {0x21, 0xF9, 4, 0, 5, 0, 0, 0}); };
    for (size_t f = 0; f < frames; ++f) {
        for (size_t e = 0; e < extensions; ++e) control();
        out.insert(out.end(), {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
    }
    for (size_t e = 0; e < trailing; ++e) control();
    out.push_back(';');
    return out;
}

}  // namespace

// Every frame and extension block costs the decoder and the animation a few hundred bytes and some time
// whatever its pixels, while the file spends a few bytes on it: a file of very many tiny ones is refused
// before any is read (the pixel budget would let millions through), and a still first frame remains.
TEST(ImageSource, AGifOfTooManyBlocksIsRefusedBeforeItIsRead) {
    constexpr size_t limit = host::detail::MaximumGIFBlocks;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool within;
    } rows[] = {
        {"frames up to the limit", tinyFramesGif(limit, 0), true},
        {"frames with their control blocks up to the limit", tinyFramesGif(limit / 2, 1), true},
        {"one frame too many", tinyFramesGif(limit + 1, 0), false},
        {"control blocks piled before the trailer", tinyFramesGif(1, 0, limit), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_EQ(host::detail::gifFramesWithinBounds(row.bytes.data(), row.bytes.size(), &error), row.within);
        if (row.within) continue;
        EXPECT_NE(error.find("blocks"), std::string::npos) << error;
        auto source = host::ImageSource::create(row.bytes);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->count(), 0u);
        EXPECT_TRUE(host::Image::imageWithData(row.bytes)) << "the first frame still shows";
    }
}

// giflib's whole-file reader, which holds every frame's raster at once, takes the sub-blocks after an
// extension whose first sub-block is empty for that extension's too: a frame hidden there is one it reads,
// and it is bounded like any other, before the reader allocates its raster. The frame reader of the first
// frame reads such a file as laid out.
TEST(ImageSource, AFrameTheWholeFileReaderFindsAfterAnEmptyExtensionIsBounded) {
    std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    // An empty comment, then a sub-block chain the whole-file reader takes for the comment's, then a frame of
    // 16385 x 1 pixels, one more than the widest picture.
    bytes.insert(bytes.end(), {0x21, 0xFE, 0, 1, ';', 0, 0x2C, 0, 0, 0, 0, 0x01, 0x40, 1, 0, 0, 2, 2, 0x44, 0x01, 0, ';'});
    std::string error;
    EXPECT_FALSE(host::detail::gifFramesWithinBounds(bytes.data(), bytes.size(), &error));
    EXPECT_NE(error.find("beyond the largest image"), std::string::npos) << error;
    auto source = host::ImageSource::create(bytes);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->count(), 0u);
    EXPECT_FALSE(host::ImageSource::isWholeGIF(bytes.data(), bytes.size())) << "laid out, the file has no trailer";

    // A file that is well formed, with an empty comment before its one frame, still reaches its trailer.
    auto plain = tinyFramesGif(1, 0);
    plain.insert(plain.begin() + 19, {0x21, 0xFE, 0});
    EXPECT_TRUE(host::ImageSource::isWholeGIF(plain.data(), plain.size()));
    EXPECT_TRUE(host::Image::imageWithData(plain));
}
