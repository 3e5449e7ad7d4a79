/*
 * Checks that pictures survive encoding and decoding, and that damaged or oversized files are
 * refused with a telling error. The helpers build PNG, JPEG and GIF bytes in memory with the
 * format libraries or by hand, so a test can choose a layout, cut a file short or declare a size
 * the file does not hold. The tests pass those bytes to Image, and in places to ImageSource or the
 * partial PNG decoder, then compare RGBA pixels, alpha kind and error text. Lossless paths are
 * compared exactly, JPEG and gamma conversions within a small tolerance.
 */
#include "host/Image.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <filesystem>

#include <jpeglib.h>

#include "base/fs/testing/TemporaryDirectory.h"
#include "host/ImageSource.h"
#include "host/Screenshot.h"
#include "host/detail/ImageCodecs.h"

namespace host {
namespace {

// A 2×2 picture: opaque red, half-transparent green, transparent blue, opaque white.
std::vector<uint8_t> sampleRGBA() { return {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255}; }

// PNG bytes of rgba written in another pixel layout, as other tools would save them.
std::vector<uint8_t> pngAs(png_uint_32 format, const std::vector<uint8_t>& rgba, int w, int h) {
    std::vector<uint8_t> converted;
    const int channels = PNG_IMAGE_PIXEL_CHANNELS(format);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        // The grey layouts take the green byte as their grey, so the four sample pixels become 0,
        // 255, 0 and 255. Alpha is kept only by layouts with two or four channels.
        if (channels >= 3) converted.insert(converted.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
        else converted.push_back(rgba[i + 1]);
        if (channels == 4 || channels == 2) converted.push_back(rgba[i + 3]);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w, image.height = h, image.format = format;
    png_alloc_size_t size = 0;
    // This first call only measures: it sets size to the bytes needed, and the second call fills
    // the buffer. A row stride of 0 means tightly packed rows, which is how converted was built.
    EXPECT_TRUE(png_image_write_get_memory_size(image, size, 0, converted.data(), 0, nullptr));
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, converted.data(), 0, nullptr));
    // The second call sets size to the bytes it really wrote, so trim the buffer to that.
    out.resize(size);
    return out;
}

// The libpng write callback shared by the PNG builders below. The pointer given to
// png_set_write_fn comes back as the vector to append to, so that vector must live until the last
// write.
void appendPNG(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

// One 16-bit RGB pixel (0x8000, 0x4000, 0x2000) with no gamma chunk, as many tools save them.
std::vector<uint8_t> sixteenBitPNG() {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPNG, nullptr);
    png_set_IHDR(png, info, 1, 1, 16, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // PNG stores 16-bit samples high byte first, so 0x80, 0x00 is the red value 0x8000.
    uint8_t row[6] = {0x80, 0x00, 0x40, 0x00, 0x20, 0x00};
    png_write_row(png, row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8×8 JPEG of one colour in the given colour model (1 byte per pixel for grey, 4 for CMYK).
std::vector<uint8_t> jpegOf(J_COLOR_SPACE space, std::vector<uint8_t> pixel, bool progressive = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = info.image_height = 8;
    info.input_components = static_cast<int>(pixel.size());
    info.in_color_space = space;
    // The defaults depend on in_color_space, so it is set first: grey and CMYK input keep their
    // model in the file, while RGB is stored as YCbCr. The progressive scan script replaces part
    // of these defaults and so comes after them, but before compression starts.
    jpeg_set_defaults(&info);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row;
    for (int x = 0; x < 8; ++x) row.insert(row.end(), pixel.begin(), pixel.end());
    // The library advances next_scanline itself, so the same row is handed over eight times.
    while (info.next_scanline < 8) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // jpeg_mem_dest allocates the buffer with malloc and may replace it as it grows. Its address
    // and size are final only after jpeg_finish_compress, so it is copied here and then released
    // with free.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

int writeToVector(GifFileType* gif, const GifByteType* bytes, int n) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + n);
    // giflib takes a count other than n as a failed write.
    return n;
}

// A 4×2 GIF screen whose only frame is the 2×2 square at (1, 0): red, green / transparent, blue.
std::vector<uint8_t> sampleGIF(bool interlace) {
    std::vector<uint8_t> out;
    int code = 0;
    GifFileType* gif = EGifOpen(&out, writeToVector, &code);
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // The version must be chosen before the screen descriptor, because that call writes the file's
    // signature. The graphics control extension below belongs to GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 4, 2, 2, 0, map);
    // The last field names palette index 3 as transparent, so that entry's black must not appear
    // in the decoded picture.
    GraphicsControlBlock block{0, false, 0, 3};
    GifByteType ext[4];
    EGifGCBToExtension(&block, ext);
    // A graphics control extension applies to the image that follows it, so it has to be written
    // before the image descriptor.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, 1, 0, 2, 2, interlace, nullptr);
    // With only two rows the interlaced order is also row 0, then row 1: the first pass takes row
    // 0 and the last takes the odd rows. The same two calls therefore serve both kinds.
    GifPixelType rows[2][2] = {{0, 1}, {3, 2}};
    EGifPutLine(gif, rows[0], 2);
    EGifPutLine(gif, rows[1], 2);
    EGifCloseFile(gif, &code);
    // giflib made its own copy of the palette for the screen descriptor, so this one is still ours
    // to free.
    GifFreeMapObject(map);
    return out;
}

TEST(Image, PNGRoundTripKeepsStraightAlpha) {
    auto image = Image::imageWithPixels(2, 2, sampleRGBA(), ImageAlphaInfo::Last);
    ASSERT_TRUE(image);
    std::string error;
    const std::vector<uint8_t> png = image->PNGRepresentation(&error);
    ASSERT_FALSE(png.empty()) << error;
    EXPECT_EQ(Image::detectFormat(png.data(), png.size()), ImageFormat::PNG);

    auto decoded = Image::imageWithData(png, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->width(), 2);
    EXPECT_EQ(decoded->height(), 2);
    // Exact equality covers the fully transparent pixel too: its blue (0, 0, 255, 0) would be lost
    // if the colours were premultiplied anywhere on the way.
    EXPECT_EQ(decoded->pixels(), sampleRGBA());
    EXPECT_EQ(decoded->alphaInfo(), ImageAlphaInfo::Last);
    EXPECT_TRUE(decoded->hasAlpha());
    EXPECT_FALSE(decoded->isPremultiplied());
    EXPECT_EQ(decoded->bitsPerPixel(), 32);
}

// A screenshot is compressed for speed, never at the cost of its pixels: premultiplied, partly transparent or opaque, a
// frame reads back as the straight picture an ordinary PNG of it gives.
TEST(Image, AScreenshotWrittenForSpeedReadsBackAsTheFrame) {
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 64 * 16; ++i) {
        // Taking colours modulo a + 1 keeps them no greater than alpha, as premultiplied pixels
        // require. For i = 5, alpha is 5 and red is 35 % 6 = 5; for i = 256, alpha is 0 and so are
        // the colours.
        const auto a = static_cast<uint8_t>(i % 3 == 0 ? 255 : i % 256);
        rgba.insert(rgba.end(), {static_cast<uint8_t>(i * 7 % (a + 1)), static_cast<uint8_t>(i % (a + 1)), 0, a});
    }
    const base::testing::TemporaryDirectory folder;
    // The same bytes are used twice: once with alpha that counts, once with the fourth byte
    // ignored, which makes the frame opaque.
    for (const ImageAlphaInfo info : {ImageAlphaInfo::PremultipliedLast, ImageAlphaInfo::NoneSkipLast}) {
        const auto frame = Image::imageWithPixels(64, 16, rgba, info);
        ASSERT_TRUE(frame);
        const std::string path = (folder.path() / "frame.png").string();
        std::string error;
        ASSERT_TRUE(Screenshot::writePNG(*frame, path, &error)) << error;
        const auto written = Image::imageWithContentsOfFile(path, &error);
        // The ordinary encoder serves as the reference. Decoded pixels are compared, not file
        // bytes, since the two encoders may compress differently.
        const auto ordinary = Image::imageWithData(frame->PNGRepresentation());
        ASSERT_TRUE(written && ordinary) << error;
        EXPECT_EQ(written->pixels(), ordinary->pixels());
    }
}

TEST(Image, PNGLayoutsGiveTheirAlphaAndColourKinds) {
    struct Row {
        const char* name;
        png_uint_32 format;
        ImageAlphaInfo alpha;
        ImageColorSpace space;
        int bits;
    };
    const Row rows[] = {
        {"rgba", PNG_FORMAT_RGBA, ImageAlphaInfo::Last, ImageColorSpace::RGB, 32},
        {"rgb", PNG_FORMAT_RGB, ImageAlphaInfo::None, ImageColorSpace::RGB, 24},
        {"grey", PNG_FORMAT_GRAY, ImageAlphaInfo::None, ImageColorSpace::Gray, 8},
        {"grey+alpha", PNG_FORMAT_GA, ImageAlphaInfo::Last, ImageColorSpace::Gray, 16},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto image = Image::imageWithData(pngAs(row.format, sampleRGBA(), 2, 2));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->alphaInfo(), row.alpha);
        EXPECT_EQ(image->colorSpace(), row.space);
        EXPECT_EQ(image->bitsPerPixel(), row.bits);
        // Without alpha every pixel is opaque.
        if (row.alpha == ImageAlphaInfo::None) {
            // Byte 11 is the alpha of the third pixel (2 × 4 + 3), which is 0 in the sample, so
            // 255 here can only come from a layout without alpha.
            EXPECT_EQ(image->pixels()[11], 255);
        }
    }
}

TEST(Image, SixteenBitPNGKeepsItsColours) {
    auto image = Image::imageWithData(sixteenBitPNG());
    ASSERT_TRUE(image);
    // Samples are scaled by 1/257 with no change of tone: 0x8000 is 32768, and 32768 / 257 rounds
    // to 128. If a file without a gamma chunk were read as linear light, that red would come out
    // near 188.
    EXPECT_EQ(image->pixels(), (std::vector<uint8_t>{128, 64, 32, 255}));
}

TEST(Image, PremultipliedPixelsAndBack) {
    auto image = Image::imageWithPixels(2, 2, sampleRGBA(), ImageAlphaInfo::Last);
    const std::vector<uint8_t> pre = image->premultipliedPixels();
    EXPECT_EQ(pre[5], 128);  // 255 × 128/255
    EXPECT_EQ(pre[10], 0);   // fully transparent blue vanishes
    EXPECT_EQ(pre[12], 255);

    auto premultiplied = Image::imageWithPixels(2, 2, pre, ImageAlphaInfo::PremultipliedLast);
    EXPECT_TRUE(premultiplied->isPremultiplied());
    // Dividing undoes the multiplication: 128 × 255/128 = 255.
    EXPECT_EQ(premultiplied->straightPixels()[5], 255);
    // PNG stores straight colour, so premultiplied pixels are divided on the way out.
    auto decoded = Image::imageWithData(premultiplied->PNGRepresentation());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->pixels()[5], 255);
    // One alpha byte per pixel, in row order, unchanged by the trip through premultiplied colour.
    EXPECT_EQ(decoded->alphaPixels(), (std::vector<uint8_t>{255, 128, 0, 255}));
}

TEST(Image, JPEGRoundTripIsOpaqueAndClose) {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) rgba.insert(rgba.end(), {200, 100, 50, 255});
    auto image = Image::imageWithPixels(16, 16, rgba, ImageAlphaInfo::NoneSkipLast);
    std::string error;
    const std::vector<uint8_t> jpeg = image->JPEGRepresentation(0.9f, &error);
    ASSERT_FALSE(jpeg.empty()) << error;
    auto decoded = Image::imageWithData(jpeg, &error);
    ASSERT_TRUE(decoded) << error;
    EXPECT_EQ(decoded->width(), 16);
    EXPECT_EQ(decoded->alphaInfo(), ImageAlphaInfo::None);
    EXPECT_FALSE(decoded->hasAlpha());
    EXPECT_EQ(decoded->bitsPerPixel(), 24);
    // JPEG is lossy even for a flat colour, through its colour conversion and quantising, hence
    // the tolerance of 4. Alpha is not stored at all, so it must be exactly 255.
    EXPECT_NEAR(decoded->pixels()[0], 200, 4);
    EXPECT_NEAR(decoded->pixels()[1], 100, 4);
    EXPECT_NEAR(decoded->pixels()[2], 50, 4);
    EXPECT_EQ(decoded->pixels()[3], 255);
}

TEST(Image, GreyAndCMYKJPEGsBecomeRGBA) {
    auto grey = Image::imageWithData(jpegOf(JCS_GRAYSCALE, {100}));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->colorSpace(), ImageColorSpace::Gray);
    EXPECT_EQ(grey->bitsPerPixel(), 8);
    EXPECT_NEAR(grey->pixels()[0], 100, 2);
    EXPECT_NEAR(grey->pixels()[2], 100, 2);
    EXPECT_EQ(grey->pixels()[3], 255);
    // Stored inverted, as the usual writers do: 255 is no ink; key 128 leaves half the light.
    auto cmyk = Image::imageWithData(jpegOf(JCS_CMYK, {255, 255, 0, 128}));
    ASSERT_TRUE(cmyk);
    EXPECT_EQ(cmyk->colorSpace(), ImageColorSpace::RGB);
    EXPECT_NEAR(cmyk->pixels()[0], 128, 3);
    EXPECT_NEAR(cmyk->pixels()[1], 128, 3);
    EXPECT_NEAR(cmyk->pixels()[2], 0, 3);
}

TEST(Image, GIFFirstFrameSitsOnItsScreen) {
    for (bool interlace : {false, true}) {
        SCOPED_TRACE(interlace ? "interlaced" : "progressive");
        std::string error;
        auto image = Image::imageWithData(sampleGIF(interlace), &error);
        ASSERT_TRUE(image) << error;
        // The picture takes the size of the 4×2 screen, not of the 2×2 frame placed on it.
        EXPECT_EQ(image->width(), 4);
        EXPECT_EQ(image->height(), 2);
        EXPECT_EQ(image->alphaInfo(), ImageAlphaInfo::Last);
        const auto& p = image->pixels();
        // Copies the four bytes of one pixel; (2, 1) starts at byte (1 × 4 + 2) × 4 = 24.
        auto at = [&](int x, int y) { return std::vector<uint8_t>(&p[(y * 4 + x) * 4], &p[(y * 4 + x) * 4 + 4]); };
        EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{0, 0, 0, 0}));  // outside the frame
        EXPECT_EQ(at(1, 0), (std::vector<uint8_t>{255, 0, 0, 255}));
        EXPECT_EQ(at(2, 0), (std::vector<uint8_t>{0, 255, 0, 255}));
        EXPECT_EQ(at(1, 1), (std::vector<uint8_t>{0, 0, 0, 0}));  // the transparent index
        EXPECT_EQ(at(2, 1), (std::vector<uint8_t>{0, 0, 255, 255}));
    }
}

TEST(Image, BadDataGivesAClearErrorNotACrash) {
    const std::vector<uint8_t> png = Image::imageWithPixels(2, 2, sampleRGBA(), ImageAlphaInfo::Last)->PNGRepresentation();
    std::vector<uint8_t> jpeg;
    {
        std::vector<uint8_t> grey(32 * 32 * 4, 90);
        jpeg = Image::imageWithPixels(32, 32, grey, ImageAlphaInfo::None)->JPEGRepresentation(0.8f);
    }
    const std::vector<uint8_t> gif = sampleGIF(false);
    // Both helpers take the bytes by value, so each row damages its own copy and the valid
    // originals stay usable for the next.
    auto cut = [](std::vector<uint8_t> v, size_t keep) {
        v.resize(keep);
        return v;
    };
    auto flip = [](std::vector<uint8_t> v, size_t at) {
        v[at] ^= 0xFF;
        return v;
    };
    struct Row {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* says;
    };
    // The cuts aim at different stages of decoding. Eight bytes are just the PNG signature. The
    // header's checksum begins at byte 29: 8 of signature, 4 of length, 4 of type and 13 of data.
    // Taking 16 bytes off the end removes the 12-byte end chunk and the checksum of the data
    // before it.
    const Row rows[] = {
        {"empty", {}, "no image data"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PNG, JPEG or GIF"},
        {"png signature only", cut(png, 8), "PNG"},
        {"png cut inside its data", cut(png, png.size() - 16), "PNG"},
        {"png bad header crc", flip(png, 29), "PNG"},
        {"jpeg truncated", cut(jpeg, jpeg.size() / 2), "JPEG"},
        {"jpeg header only", cut(jpeg, 4), "JPEG"},
        {"gif truncated", cut(gif, gif.size() - 6), "GIF"},
        {"gif header only", cut(gif, 6), "GIF"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_FALSE(Image::imageWithData(row.bytes, &error));
        // The message must name the format that failed, which also shows that the data reached the
        // right decoder.
        EXPECT_NE(error.find(row.says), std::string::npos) << error;
    }
}

TEST(Image, FilesAreWrittenWholeAndReadBack) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const auto dir = std::filesystem::temp_directory_path() / ("host-image-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto image = Image::imageWithPixels(2, 2, sampleRGBA(), ImageAlphaInfo::Last);
    std::string error;
    ASSERT_TRUE(image->writePNG((dir / "a.png").string(), &error)) << error;
    ASSERT_TRUE(image->writeJPEG((dir / "a.jpg").string(), 0.9f, &error)) << error;
    auto png = Image::imageWithContentsOfFile((dir / "a.png").string(), &error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(png->pixels(), sampleRGBA());
    EXPECT_EQ(Image::imageWithContentsOfFile((dir / "a.jpg").string())->sourceFormat(), ImageFormat::JPEG);
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);

    EXPECT_FALSE(Image::imageWithContentsOfFile((dir / "missing.png").string(), &error));
    // A read failure names the file, so the caller can tell which one it was.
    EXPECT_NE(error.find("missing.png"), std::string::npos);
    EXPECT_FALSE(image->writePNG((dir / "no/such/dir.png").string(), &error));
    EXPECT_NE(error.find("cannot write"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// A link keeps naming the file it names, and a pipe stays a pipe and gets the encoding: nothing is put in their place.
TEST(Image, WritesGoThroughLinksAndIntoPipes) {
    const auto dir = std::filesystem::temp_directory_path() / ("host-image-links-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto image = Image::imageWithPixels(2, 2, sampleRGBA(), ImageAlphaInfo::Last);
    const std::vector<uint8_t> png = image->PNGRepresentation();
    std::string error;

    // The file starts out holding JPEG bytes, so finding the PNG's size in it later proves that
    // the write through the link replaced its contents.
    ASSERT_TRUE(image->writeJPEG((dir / "shot.png").string(), 0.9f, &error)) << error;
    // The relative target is resolved from the link's own folder, not from the working directory.
    std::filesystem::create_symlink("shot.png", dir / "link.png");
    ASSERT_TRUE(image->writePNG((dir / "link.png").string(), &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.png"));
    EXPECT_EQ(std::filesystem::file_size(dir / "shot.png"), png.size());

    const auto fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is opened first and without blocking. A plain open of either end waits for
    // the other, and this single thread could never supply both.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ASSERT_TRUE(image->writePNG(fifo.string(), &error)) << error;
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    // One byte more than expected leaves room to notice surplus output. The encoding of four
    // pixels is small enough to wait in the pipe, so the writer can finish before anything is
    // read.
    std::vector<uint8_t> received(png.size() + 1);
    const ssize_t n = ::read(reader, received.data(), received.size());
    ::close(reader);
    // A failed read returns -1, which becomes an empty vector here, so the comparison fails
    // cleanly instead of asking for a huge size.
    received.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(received, png);
    std::filesystem::remove_all(dir);
}

TEST(Image, PixelsMustMatchTheSize) {
    // Four pixels need 16 bytes, so 15 is one short.
    EXPECT_FALSE(Image::imageWithPixels(2, 2, std::vector<uint8_t>(15), ImageAlphaInfo::Last));
    EXPECT_FALSE(Image::imageWithPixels(0, 2, {}, ImageAlphaInfo::Last));
    // The product of the two negative sides is 1, which matches the 4 bytes given, so each side
    // has to be checked for itself and not only the total.
    EXPECT_FALSE(Image::imageWithPixels(-1, -1, std::vector<uint8_t>(4), ImageAlphaInfo::Last));
}

// A PNG written with libpng's full writer: 16-bit RGBA rows of the given values, interlaced or not,
// with a gAMA chunk when gamma is above 0. Row y, column x holds (x * 4000, y * 7000, 0x1234 + x, 0xFFFF).
std::vector<uint8_t> fullPNG(int w, int h, int depth, bool interlaced, double gamma = 0) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPNG, nullptr);
    png_set_IHDR(png, info, w, h, depth, PNG_COLOR_TYPE_RGB_ALPHA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The gamma chunk must be set before png_write_info, which writes the header chunks out.
    if (gamma > 0) png_set_gAMA(png, info, gamma);
    png_write_info(png, info);
    const int bytes = depth / 8;
    std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(static_cast<size_t>(w) * 4 * bytes));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // At column 12, red is 48000, or 0xBB80: both bytes are stored at depth 16, only 0xBB
            // at depth 8. Values past 16 bits wrap, so green in row 10, 70000, is stored as 4464.
            const unsigned values[4] = {x * 4000u, y * 7000u, 0x1234u + x * 0x800u, 0xFFFFu};
            for (int c = 0; c < 4; ++c) {
                uint8_t* at = &rows[y][(static_cast<size_t>(x) * 4 + c) * bytes];
                if (bytes == 2) at[0] = static_cast<uint8_t>(values[c] >> 8), at[1] = static_cast<uint8_t>(values[c]);
                else at[0] = static_cast<uint8_t>(values[c] >> 8);
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows) pointers.push_back(row.data());
    // For an interlaced file png_write_image goes over the rows once per pass, so all of them must
    // be held in memory until it returns.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Signature and header only, declaring a size and holding no pixel.
std::vector<uint8_t> pngDeclaring(png_uint_32 w, png_uint_32 h) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPNG, nullptr);
    // libpng applies its own limits on width and height when writing too. They are raised so that
    // it accepts the large sizes the tests declare.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const uint8_t data[2] = {0x78, 0x9c};
    // The data chunk carries the two-byte start of a zlib stream and no compressed pixel. It is
    // written directly, and png_write_end is not called, because no row was ever given to the
    // writer.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"), data, sizeof data);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A one-pixel GIF frame of frameW × frameH declared at frameLeft on a screenW × screenH screen.
std::vector<uint8_t> gifDeclaring(unsigned screenW, unsigned screenH, unsigned frameLeft, unsigned frameW, unsigned frameH) {
    // GIF numbers are stored low byte first: 60000, which is 0xEA60, becomes 0x60, 0xEA.
    auto le = [](std::vector<uint8_t>& v, unsigned n) { v.insert(v.end(), {uint8_t(n), uint8_t(n >> 8)}); };
    std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
    le(out, screenW), le(out, screenH);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C});
    le(out, frameLeft), le(out, 0), le(out, frameW), le(out, frameH);
    out.insert(out.end(), {0, 2, 2, 0x44, 0x01, 0, ';'});
    return out;
}

// A progressive JPEG whose frame header declares w × h, cut inside its first scan. The decoder gathers
// every scan of such a file (into buffers for the whole declared size) before it gives a row.
std::vector<uint8_t> progressiveJPEGDeclaring(uint16_t w, uint16_t h) {
    std::vector<uint8_t> out = jpegOf(JCS_RGB, {200, 200, 200}, true);
    size_t sof = 0, sos = 0;
    for (size_t i = 2; i + 1 < out.size(); ++i) {
        if (out[i] != 0xFF) continue;
        // Keep the first match of each marker: a progressive file has several scans, and the cut
        // below must fall in the first one.
        if (out[i + 1] == 0xC2 && !sof) sof = i;
        if (out[i + 1] == 0xDA && !sos) sos = i;
    }
    EXPECT_TRUE(sof && sos);
    // The size follows the two-byte marker, two bytes of length and one of precision, so height is
    // at offset 5 and width at 7, both high byte first. Only the declared size changes; the scans
    // still belong to the 8×8 picture.
    out[sof + 5] = uint8_t(h >> 8), out[sof + 6] = uint8_t(h);
    out[sof + 7] = uint8_t(w >> 8), out[sof + 8] = uint8_t(w);
    out.resize(sos + 16);
    return out;
}

TEST(Image, SixteenBitInterlacedPNGDecodesLikeTheSameFileNotInterlaced) {
    std::string error;
    auto plain = Image::imageWithData(fullPNG(13, 11, 16, false), &error);
    ASSERT_TRUE(plain) << error;
    auto interlaced = Image::imageWithData(fullPNG(13, 11, 16, true), &error);
    ASSERT_TRUE(interlaced) << error;
    EXPECT_EQ(interlaced->pixels(), plain->pixels());
    EXPECT_EQ(interlaced->alphaInfo(), plain->alphaInfo());
    EXPECT_EQ(interlaced->bitsPerPixel(), plain->bitsPerPixel());
    // 48000 / 257 is about 186.8, so red is 187. This ties the pair to the written values, as two
    // equally wrong decodes would still match each other.
    EXPECT_EQ(plain->pixels()[(12 * 4 + 0)], std::lround(12 * 4000 / 257.0));  // row 0, column 12, red
    std::vector<uint8_t> cut = fullPNG(13, 11, 16, true);
    // Twenty bytes are more than the 12-byte end chunk, so the cut reaches into the last data
    // chunk and the decode must fail.
    cut.resize(cut.size() - 20);
    EXPECT_FALSE(Image::imageWithData(cut, &error));
    EXPECT_NE(error.find("PNG"), std::string::npos);
}

TEST(Image, SizesBeyondTheLargestImageAreRefusedBeforeAnyPixelIsHeld) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool clippedToTheScreen = false;  // as animation frames are
    } rows[] = {
        {"png 32768 x 32768", pngDeclaring(32768, 32768)},
        {"png wider than a texture", pngDeclaring(Image::MaximumSide + 1, 1)},
        {"png over the memory bound", pngDeclaring(8192, 8193)},
        {"gif screen 27652 x 27756", gifDeclaring(27652, 27756, 0, 1, 1)},
        {"gif frame past a small screen", gifDeclaring(1, 1, 60000, 1, 1), true},
        {"gif frame of 65535 x 65535", gifDeclaring(1, 1, 0, 65535, 65535)},
        {"progressive jpeg wider than a texture", progressiveJPEGDeclaring(Image::MaximumSide + 1, 8)},
        {"progressive jpeg over the memory bound", progressiveJPEGDeclaring(8192, 8193)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::string error;
        EXPECT_FALSE(Image::imageWithData(row.bytes, &error));
        // These files hold next to no pixel data, so a decoder that went on past the header would
        // report something else. This wording shows that the size was the reason.
        EXPECT_NE(error.find("beyond the largest image"), std::string::npos) << error;
        // Images that arrive in parts, and animations, are bounded alike.
        auto source = ImageSource::create(row.bytes.data(), row.bytes.size());
        // Creating the source succeeds even for these files; the refusal comes when an image is
        // asked for.
        ASSERT_TRUE(source);
        if (!row.clippedToTheScreen) {
            EXPECT_FALSE(source->imageAtIndex(0));
        }
    }
    EXPECT_TRUE(Image::isAllowedSize(Image::MaximumSide, 4096));
    // The sides are doubles, so the check must cope with values that do not fit an int, such as
    // 1e300, and with NaN, for which every ordered comparison is false.
    for (double side : {0.0, -1.0, 16385.0, 3e38, 1e300, std::nan("")}) EXPECT_FALSE(Image::isAllowedSize(side, 1)) << side;
}

TEST(Image, PartlyLoadedPNGHasTheColoursOfTheFinishedOne) {
    // Gamma 1.0 differs from sRGB enough to move every colour.
    const std::vector<uint8_t> bytes = fullPNG(16, 16, 8, false, 1.0);
    std::string error;
    auto finished = Image::imageWithData(bytes, &error);
    ASSERT_TRUE(finished) << error;
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 12);  // the end chunk and a little data missing
    // The partial decoder must handle a complete file as well as a cut one, and give the same
    // colours for both.
    for (const auto& input : {bytes, cut}) {
        auto partial = detail::decodePartialPNG(input.data(), input.size());
        ASSERT_TRUE(partial);
        ASSERT_EQ(partial->pixels().size(), finished->pixels().size());
        for (size_t i = 0; i < finished->pixels().size(); ++i) {
            // i / 4 * 4 + 3 is the alpha byte of the pixel that holds byte i: for i = 6 it is 7.
            // The file is opaque throughout, so alpha 0 can only mean a missing pixel.
            if (partial->pixels()[i / 4 * 4 + 3] == 0) continue;  // a row that has not arrived
            // One step of difference is allowed for rounding in the gamma conversion.
            EXPECT_NEAR(partial->pixels()[i], finished->pixels()[i], 1) << "byte " << i;
        }
    }
}

TEST(Image, ADirectoryIsNotAnImageFile) {
    std::string error;
    // On POSIX systems a directory can be opened for reading and fails only when read, so a
    // successful open is not enough to accept the path.
    EXPECT_FALSE(Image::imageWithContentsOfFile(std::filesystem::temp_directory_path().string(), &error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
}  // namespace host
