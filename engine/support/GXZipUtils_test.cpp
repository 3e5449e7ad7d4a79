/*
 * Checks the inflating, whole-file reading and Base64 helpers of the engine against fixtures built
 * on the spot. The memory tests pack generated bytes and hand them straight to the helpers; the
 * fixture class writes bytes to a temporary folder first and passes the path. Several failure
 * cases start from an output vector that already holds something, so an empty result shows that
 * the helper cleared it.
 */
#include "engine/support/GXZipUtils.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs/testing/TemporaryDirectory.h"
#include "engine/support/GXBase64.h"
#include "engine/support/testing/GXDeflateTesting.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Bytes that do not compress to nothing, so growth and truncation are visible.
Bytes payload(size_t size) {
    Bytes bytes(size);
    // A fixed seed gives the same bytes for the same size on each run. Unsigned arithmetic wraps
    // at 32 bits, the shift takes the upper half of the state, and the remainder keeps values
    // within 0 to 6.
    uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>((x >> 16) % 7);
    }
    return bytes;
}

Bytes deflateBytes(const Bytes& data, int windowBits) {
    return gxtest::deflated(data, windowBits, Z_DEFAULT_COMPRESSION);
}

// Lays out the 16-byte header by hand, high byte first. A length of 40000 is 0x9C40, so its four
// bytes are 0, 0, 0x9C, 0x40. The length is a free argument so that a test can make it disagree
// with the stream.
Bytes gxzFile(uint16_t type, uint16_t version, uint32_t length, const Bytes& stream) {
    Bytes file = {'G', 'X', 'Z', '!', uint8_t(type >> 8), uint8_t(type), uint8_t(version >> 8),
                  uint8_t(version), 0, 0, 0, 0, uint8_t(length >> 24), uint8_t(length >> 16),
                  uint8_t(length >> 8), uint8_t(length)};
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

class GXZipUtilsTest : public ::testing::Test {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir / name).string();
        // The stream is a temporary that ends with this statement, which flushes and closes the
        // file before the path is handed out. Opening truncates, so a name can be reused for
        // shorter content.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    base::testing::TemporaryDirectory dir;
};

TEST(GXInflateMemory, ZlibAndGzipWrappersGiveTheSameBytesAndTheBufferGrows) {
    const Bytes data = payload(600000);  // past the 256 KiB hint and its first doubling
    for (int windowBits : {15, 31}) {
        const Bytes packed = deflateBytes(data, windowBits);
        Bytes out;
        EXPECT_EQ(inflateMemory(packed.data(), uint32_t(packed.size()), out), 600000) << windowBits;
        EXPECT_EQ(out, data) << windowBits;
    }
}

TEST(GXInflateMemory, BadStreamsGiveZeroAndNoBuffer) {
    const Bytes good = deflateBytes(payload(5000), 15);
    Bytes corrupt = good;
    // XOR with a nonzero value is sure to change the byte, whatever the deflater wrote there.
    corrupt[good.size() / 2] ^= 0xFF;
    corrupt[good.size() / 2 + 1] ^= 0x5A;
    Bytes badHeader = good;
    // The low four bits of a zlib header's first byte name the method and must be 8; here they are
    // 2. It is not gzip's 0x1F either.
    badHeader[0] = 0x12;
    const struct {
        const char* name;
        Bytes in;
    } cases[] = {
        {"empty", {}},
        {"truncated", Bytes(good.begin(), good.begin() + long(good.size() / 2))},
        {"truncated by one byte", Bytes(good.begin(), good.end() - 1)},
        {"corrupt", corrupt},
        {"bad header", badHeader},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const auto& c : cases) {
        Bytes out = {1, 2, 3};
        // The hint of 64 is far below the 5000 bytes packed. Losing just the last byte cuts the
        // checksum that follows the data: all the content could be inflated, and the answer must
        // still be 0.
        EXPECT_EQ(inflateMemoryWithHint(c.in.data(), uint32_t(c.in.size()), out, 64), 0) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
}

TEST(GXInflateMemory, OutputPastTheLimitIsRefused) {
    const Bytes zeros(1 << 20, 0);  // a megabyte of zeros packs into about a kilobyte
    const Bytes packed = deflateBytes(zeros, 15);
    Bytes out;
    // The limit of 524288 is half the megabyte and also 4096 doubled seven times, so doubling the
    // hint lands exactly on it.
    EXPECT_EQ(inflateMemoryWithHint(packed.data(), uint32_t(packed.size()), out, 4096, 1 << 19), 0);
    EXPECT_TRUE(out.empty());
    // The limit itself need not be a doubling of the hint.
    EXPECT_EQ(inflateMemoryWithHint(packed.data(), uint32_t(packed.size()), out, 4096, (1 << 20) + 7),
              1 << 20);
    EXPECT_EQ(out, zeros);
}

TEST_F(GXZipUtilsTest, GzipFilesAreReadWholeAndPlainFilesPassThrough) {
    const Bytes data = payload(1600000);  // many reads
    const std::string packed = (dir / "big.gz").string();
    gzFile f = gzopen(packed.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, data.data(), unsigned(data.size())), int(data.size()));
    // Closing writes the remaining data and the gzip trailer; read before that, the file would be
    // cut short.
    gzclose(f);
    Bytes out;
    EXPECT_EQ(inflateGzipFile(packed, out), int32_t(data.size()));
    EXPECT_EQ(out, data);

    const Bytes plain = {'a', 'b', 'c'};
    EXPECT_EQ(inflateGzipFile(write("plain.txt", plain), out), 3);
    EXPECT_EQ(out, plain);
    // The same vector held 1600000 bytes before, so this also fails if the old storage is kept.
    EXPECT_LT(out.capacity(), 16u * 1024) << "a small file holds no read-ahead";

    EXPECT_EQ(inflateGzipFile((dir / "missing.gz").string(), out), -1);
    EXPECT_TRUE(out.empty());
    const Bytes whole = deflateBytes(payload(3000), 31);
    Bytes corrupt = whole;
    corrupt[whole.size() / 2] ^= 0xFF;
    corrupt[whole.size() / 2 + 1] ^= 0x33;
    EXPECT_EQ(inflateGzipFile(write("corrupt.gz", corrupt), out), -1);
    EXPECT_TRUE(out.empty());
    // Cut in half: the first half inflates, but the file is not whole.
    EXPECT_EQ(inflateGzipFile(write("cut.gz", Bytes(whole.begin(), whole.begin() + whole.size() / 2)), out), -1);
    EXPECT_TRUE(out.empty());
}

TEST_F(GXZipUtilsTest, GxzHeadersAreCheckedBeforeInflating) {
    const Bytes data = payload(40000);
    const Bytes stream = deflateBytes(data, 15);
    Bytes out;
    EXPECT_EQ(inflateGxzFile(write("ok.gxz", gxzFile(0, 2, 40000, stream)), out), 40000);
    EXPECT_EQ(out, data);

    Bytes badMagic = gxzFile(0, 0, 40000, stream);
    badMagic[3] = '?';
    const Bytes full = gxzFile(0, 1, 40000, stream);
    const struct {
        const char* name;
        Bytes file;
    } refused[] = {
        {"version 3", gxzFile(0, 3, 40000, stream)},
        {"type 1", gxzFile(1, 0, 40000, stream)},
        {"bad magic", badMagic},
        {"shorter than the header", Bytes(full.begin(), full.begin() + 10)},
        {"announces more than the stream holds", gxzFile(0, 0, 40001, stream)},
        {"announces less than the stream holds", gxzFile(0, 0, 39999, stream)},
        {"announces more than the limit", gxzFile(0, 0, kGXInflateMaxLength + 1, stream)},
        {"truncated stream", Bytes(full.begin(), full.end() - 20)},
    };
    // The lengths 40001 and 39999 each miss the true 40000 by one, so the announced length has to
    // match exactly, not merely bound the output.
    for (const auto& c : refused) {
        out = {1};
        EXPECT_EQ(inflateGxzFile(write("bad.gxz", c.file), out), -1) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
    EXPECT_EQ(inflateGxzFile((dir / "missing.gxz").string(), out), -1);
}

TEST_F(GXZipUtilsTest, WholeFileReads) {
    Bytes out;
    EXPECT_EQ(loadFileIntoMemory(write("empty", {}), out), 0);
    EXPECT_EQ(loadFileIntoMemory(write("three", {7, 8, 9}), out), 3);
    EXPECT_EQ(out, (Bytes{7, 8, 9}));
    EXPECT_EQ(loadFileIntoMemory((dir / "missing").string(), out), -1);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(loadFileIntoMemory(dir.path().string(), out), -1);  // a folder is not a file
    // A limit refuses longer files by their size; a file just at it is read.
    EXPECT_EQ(loadFileIntoMemory(write("four", {1, 2, 3, 4}), out, 3), kGXFileTooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(loadFileIntoMemory(write("three", {7, 8, 9}), out, 3), 3);
}

// In "TWFu" the letters stand for 19, 22, 5 and 46; their 24 bits regroup as 0x4D, 0x61, 0x6E,
// which is "Man".
TEST(GXBase64, PaddingStopsDecodingAndUnfinishedGroupsFollowTheirRules) {
    const struct {
        const char* in;
        int status;
        std::string bytes;
    } cases[] = {
        {"", 0, ""},
        {"TWFu", 0, "Man"},
        {"TWE=", 0, "Ma"},         // three characters then "=": two bytes
        {"TQ==", 0, "M"},          // two characters then "=": one byte
        {"TWFuTW", 0, "Man"},      // an unfinished group at the end is dropped
        {"TW\r\nFu\n", 0, "Man"},  // line breaks (and any other stranger) are skipped
        {"T W*F u", 0, "Man"},
        {"TWE=TWFu", 0, "Ma"},  // nothing after "=" counts
        {"TWFuT=", 1, ""},      // a lone character before "=" is an error
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        EXPECT_EQ(base64DecodeInto(c.in, out), c.status) << c.in;
        if (c.status == 0) {
            EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.in;
        }
    }
    std::vector<uint8_t> out;
    EXPECT_EQ(base64DecodeAlloc("TWFu", out), 3);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(base64DecodeAlloc("T=", out), 0);
    // The allocating form reports failure as a length of 0, empties the vector and prints this
    // line to standard output, which is captured so the text can be compared.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Base64Utils: error decoding\n");
    EXPECT_TRUE(out.empty());
}

}  // namespace
