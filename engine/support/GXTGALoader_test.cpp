/*
 * Tests the TGA loader on images built byte by byte, so each expected pixel can be worked out from
 * the row itself. Small helpers write the header and splice in a colour map; two tables then cover
 * accepted and refused forms through the in-memory entry. The last two tests go through real files
 * in a temporary folder, for what only the file entry decides: a missing file and one over the
 * size limit.
 */
#include "engine/support/GXTGALoader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs/testing/TemporaryDirectory.h"
#include "engine/support/GXZipUtils.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the 18-byte header, then the ID, then the body. The body is not checked against the size,
// so tests can make files that are too short. Width and height go in low byte first, at offsets 12
// and 14.
Bytes tga(uint8_t type, uint16_t width, uint16_t height, uint8_t bits, uint8_t descriptor, const Bytes& body,
          const Bytes& id = {}) {
    Bytes file = {uint8_t(id.size()), 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), bits, descriptor};
    file.insert(file.end(), id.begin(), id.end());
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A true-colour or grey image that still carries a colour map of `entries` entries of `entryBits`
// bits, written between the image ID and the pixels.
Bytes withColourMap(Bytes file, uint16_t entries, uint8_t entryBits, size_t idLength = 0) {
    // Sets the flag that makes the loader skip a map. `idLength` must match the ID already in the
    // file, or the map would land inside it.
    file[1] = 1;
    file[5] = uint8_t(entries);
    file[6] = uint8_t(entries >> 8);
    file[7] = entryBits;
    const size_t mapBytes = size_t(entries) * ((entryBits + 7u) / 8u);
    // The 0xEE filler appears in no expected pixels, so a map that was not skipped in full would
    // show up as wrong colours.
    file.insert(file.begin() + 18 + std::ptrdiff_t(idLength), mapBytes, 0xEE);
    return file;
}

std::unique_ptr<sImageTGA> load(const Bytes& file) { return loadTgaData(file.data(), file.size()); }

TEST(GXTGALoader, ReadsEachFormIntoBottomUpRowsWithRedFirst) {
    // In the row-crossing case 0x82 gives three 1s and 0x00 one 2, so the file's rows are 1 1 and
    // 1 2; the flip then puts 1 2 first.
    const struct {
        const char* name;
        Bytes file;
        Bytes pixels;
    } cases[] = {
        // Bottom-up 24-bit: rows stay, BGR becomes RGB.
        {"24-bit", tga(2, 2, 1, 24, 0, {1, 2, 3, 4, 5, 6}), {3, 2, 1, 6, 5, 4}},
        // Top-down 32-bit with 8 alpha bits and an odd height: the rows flip around the middle one.
        {"32-bit top-down",
         tga(2, 1, 3, 32, 0x28, {10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33}),
         {32, 31, 30, 33, 22, 21, 20, 23, 12, 11, 10, 13}},
        {"grey", tga(3, 3, 1, 8, 0, {7, 8, 9}), {7, 8, 9}},
        {"16-bit keeps its bytes", tga(2, 2, 1, 16, 0, {1, 2, 3, 4}), {1, 2, 3, 4}},
        {"top-down height 1", tga(3, 2, 1, 8, 0x20, {5, 6}), {5, 6}},
        // A repeat packet of four, then a raw packet of three.
        {"run-length",
         tga(10, 7, 1, 24, 0, {0x83, 1, 2, 3, 0x02, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         {3, 2, 1, 3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}},
        {"run-length across rows", tga(10, 2, 2, 8, 0x20, {0x82, 1, 0x00, 2}), {1, 2, 1, 1}},
        {"image ID skipped", tga(3, 2, 1, 8, 0, {5, 6}, {'i', 'd', '!'}), {5, 6}},
        // A colour map is of no use to these types; it stands between the image ID and the pixels.
        {"colour map skipped", withColourMap(tga(2, 2, 1, 24, 0, {1, 2, 3, 4, 5, 6}), 2, 24), {3, 2, 1, 6, 5, 4}},
        {"15-bit colour map after an image ID skipped",
         withColourMap(tga(3, 2, 1, 8, 0, {5, 6}, {'i', 'd'}), 3, 15, 2),
         {5, 6}},
        {"empty", tga(2, 0, 4, 24, 0, {}), {}},
    };
    for (const auto& c : cases) {
        const auto image = load(c.file);
        ASSERT_EQ(image->status, kTgaLoaded) << c.name;
        EXPECT_EQ(image->pixels, c.pixels) << c.name;
        // Holds for top-down files too, as the flip clears the flag.
        EXPECT_FALSE(image->rowsTopDown) << c.name;
    }
}

TEST(GXTGALoader, RefusesBadAndTruncatedFilesWithoutPixels) {
    // 18 header bytes and 2 * 2 * 3 = 12 pixel bytes, 30 in all; the first two cases cut it inside
    // the header and one byte short of the end.
    const Bytes raw = tga(2, 2, 2, 24, 0, Bytes(12, 9));
    // The huge sizes fail before any allocation: 32767 * 32767 pixels need at least 8388097
    // packets of 5 bytes, and the file has one. The two short run-length cases pass that estimate
    // and fail while decoding.
    const struct {
        const char* name;
        Bytes file;
        int32_t status;
    } cases[] = {
        {"short header", Bytes(raw.begin(), raw.begin() + 10), kTgaReadError},
        {"truncated pixels", Bytes(raw.begin(), raw.end() - 1), kTgaReadError},
        {"truncated image ID", tga(3, 1, 1, 8, 0, {}, {1, 2, 3}), kTgaReadError},
        {"colour map longer than the file", [] {
             // The map claims 200 * 4 = 800 bytes, but the cut leaves 12 after the header.
             const Bytes whole = withColourMap(tga(3, 1, 1, 8, 0, {7}), 200, 32);
             return Bytes(whole.begin(), whole.begin() + 30);
         }(), kTgaReadError},
        {"run-length ends early", tga(10, 4, 1, 8, 0, {0x01, 5, 6}), kTgaReadError},
        {"run-length ends inside a raw packet", tga(10, 4, 1, 8, 0, {0x03, 5, 6, 7}), kTgaReadError},
        {"huge size from a tiny file", tga(2, 32767, 32767, 32, 0, {1, 2, 3, 4}), kTgaReadError},
        {"huge run-length from a tiny file", tga(10, 32767, 32767, 32, 0, {0xFF, 1, 2, 3, 4}), kTgaReadError},
        {"colour-mapped", tga(1, 1, 1, 8, 0, {0}), kTgaColourMapped},
        {"run-length colour-mapped", tga(9, 1, 1, 8, 0, {0}), kTgaUnsupported},
        {"depth above 32 bits", tga(2, 1, 1, 64, 0, Bytes(8)), kTgaUnsupported},
        {"depth below 8 bits", tga(2, 1, 1, 4, 0, Bytes(1)), kTgaUnsupported},
        {"width beyond 16 signed bits", tga(3, 40000, 1, 8, 0, Bytes(40000)), kTgaUnsupported},
    };
    for (const auto& c : cases) {
        const auto image = load(c.file);
        EXPECT_EQ(image->status, c.status) << c.name;
        // Matters most for the run-length cases, which fail with some pixels already written.
        EXPECT_TRUE(image->pixels.empty()) << c.name;
    }
}

TEST(GXTGALoader, LoadsFromAFileAndReportsAMissingOne) {
    base::testing::TemporaryDirectory dir;
    const std::string path = (dir / "map.tga").string();
    // Two rows of one pixel, top row first: both the channel swap and the flip apply, which
    // together reverse the six bytes.
    const Bytes file = tga(2, 1, 2, 24, 0x20, {1, 2, 3, 4, 5, 6});
    // The unnamed stream closes at the end of the statement, so the bytes are on file before the
    // load.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    std::unique_ptr<sImageTGA> image = loadTgaFile(path.c_str());
    EXPECT_EQ(image->status, kTgaLoaded);
    EXPECT_EQ(image->width, 1);
    EXPECT_EQ(image->height, 2);
    EXPECT_EQ(image->imageType, 2);
    EXPECT_EQ(image->pixels, (Bytes{6, 5, 4, 3, 2, 1}));
    // Ownership is given up first, so the record is freed once.
    freeTgaImage(image.release());

    EXPECT_EQ(loadTgaFile((dir / "absent.tga").string().c_str())->status, kTgaCannotOpen);
    freeTgaImage(nullptr);
}

TEST(GXTGALoader, FilesPastTheLoadLimitAreRefusedUnread) {
    base::testing::TemporaryDirectory dir;
    const std::string path = (dir / "vast.tga").string();
    // A sound image of black pixels (the file's holes), one row longer than the limit allows.
    const uint16_t width = 8192, height = kGXMaxLoadedFileLength / (width * 3) + 1;
    const Bytes header = tga(2, width, height, 24, 0, {});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    // Grows the file to the exact length its header calls for, so the size limit is the only
    // reason to refuse it.
    std::filesystem::resize_file(path, header.size() + size_t{width} * height * 3);

    const std::unique_ptr<sImageTGA> image = loadTgaFile(path.c_str());
    EXPECT_EQ(image->status, kTgaFileTooLarge);
    EXPECT_TRUE(image->pixels.empty());
}

}  // namespace
