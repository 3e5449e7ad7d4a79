// PVR files written here (version 2 and 3, plain and wrapped) parsed, uploaded and read back.
#include "engine/textures/GXTexturePVR.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "engine/support/GXZipUtils.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/textures/testing/GXTextureTesting.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A version 2 file: header, then the levels' bytes as given.
Bytes pvr2(uint32_t code, uint32_t w, uint32_t h, uint32_t alphaMask, const Bytes& levels) {
    Bytes b(52, 0);
    put32(b, 0, 52);
    put32(b, 4, h);
    put32(b, 8, w);
    put32(b, 16, code);
    put32(b, 20, uint32_t(levels.size()));
    put32(b, 40, alphaMask);
    b[44] = 'P', b[45] = 'V', b[46] = 'R', b[47] = '!';
    b.insert(b.end(), levels.begin(), levels.end());
    return b;
}

// A version 3 file; format is the 64-bit pixel format as 8 bytes (names, then bit counts).
Bytes pvr3(const Bytes& format, uint32_t w, uint32_t h, uint32_t mipmaps, uint32_t flags, const Bytes& levels,
           uint32_t metadata = 0) {
    Bytes b(52 + metadata, 0);
    b[0] = 'P', b[1] = 'V', b[2] = 'R', b[3] = 3;
    put32(b, 4, flags);
    std::copy(format.begin(), format.end(), b.begin() + 8);
    put32(b, 24, h);
    put32(b, 28, w);
    put32(b, 32, 1);
    put32(b, 36, 1);
    put32(b, 40, 1);
    put32(b, 44, mipmaps);
    put32(b, 48, metadata);
    b.insert(b.end(), levels.begin(), levels.end());
    return b;
}

const Bytes kRGBA{'r', 'g', 'b', 'a', 8, 8, 8, 8};
const Bytes kRGB565{'r', 'g', 'b', 0, 5, 6, 5, 0};
const Bytes kA8{'a', 0, 0, 0, 8, 0, 0, 0};
const Bytes kPVRTC4RGBA{3, 0, 0, 0, 0, 0, 0, 0};

// Levels of a 4 × 4 RGBA8888 texture as texture tools write them: 4 × 4 red, 2 × 2 green, and a
// 1 × 1 level of one pixel (the level count pads it to 2 × 2; the file does not).
Bytes rgbaLevels() {
    Bytes b;
    for (int i = 0; i < 16; ++i) b.insert(b.end(), {255, 0, 0, 255});
    for (int i = 0; i < 4; ++i) b.insert(b.end(), {0, 255, 0, 255});
    b.insert(b.end(), {0, 0, 255, 128});
    return b;
}

// The texture names that exist in the current context (among the first thousand).
int textureNamesInUse() {
    int count = 0;
    for (GLuint name = 1; name <= 1000; ++name) count += glIsTexture(name) == GL_TRUE;
    return count;
}

class GXTexturePVRTest : public gxtest::GLViewFixture {
protected:
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                   std::streamsize(bytes.size()));
        return path;
    }
    // RGBA8 pixels of one level of a texture, as GL reads them back.
    static Bytes readLevel(GLuint name, int level, int w, int h) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, level);
        Bytes pixels;
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
            pixels.resize(size_t(w * h * 4));
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return pixels;
    }
    base::testing::TemporaryDirectory dir;
};

TEST(GXTexturePVRLevels, PVRTCLevelsAreWholeBlocksOfAtLeastTwoByTwo) {
    const uint32_t sizes[] = {32768, 8192, 2048, 512, 128, 32, 32, 32, 32};
    Bytes levels;
    for (uint32_t s : sizes) levels.resize(levels.size() + s, 0x55);
    const Bytes file = pvr3(kPVRTC4RGBA, 256, 256, 9, 0, levels, 12);
    auto pvr = base::make<GXTexturePVR>();
    ASSERT_TRUE(pvr->unpackPVRv3Data(file.data(), uint32_t(file.size())));
    ASSERT_EQ(pvr->numberOfMipmaps(), 9u);
    for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(pvr->mipmapLength(i), sizes[i]) << i;
    EXPECT_EQ(pvr->format(), kGXPixelFormatPVRTC4);
    EXPECT_TRUE(pvr->hasAlpha());
    // One byte short of the last level: refused instead of read past the end.
    EXPECT_FALSE(pvr->unpackPVRv3Data(file.data(), uint32_t(file.size() - 1)));
}

TEST(GXTexturePVRLevels, HeadersThatDoNotFitTheFileAreRefused) {
    const Bytes good2 = pvr2(0x12, 4, 4, 0xFF, rgbaLevels());
    Bytes badTag = good2;
    badTag[47] = '?';
    Bytes cutLevels = rgbaLevels();
    cutLevels.pop_back();
    const Bytes lastPixelCut = pvr2(0x12, 4, 4, 0xFF, cutLevels);
    Bytes longData = good2;
    put32(longData, 20, 1000);  // announces more level bytes than the file holds
    Bytes manyLevels = pvr3(kRGBA, 1, 1, 40, 0, Bytes(40 * 16, 0));
    Bytes farMetadata = pvr3(kRGBA, 4, 4, 1, 0, Bytes(64));
    put32(farMetadata, 48, 1u << 30);
    const struct {
        const char* name;
        Bytes file;
        bool v2, v3;
    } cases[] = {
        {"v2 RGBA8888", good2, true, false},
        {"short header", Bytes(good2.begin(), good2.begin() + 40), false, false},
        {"bad tag", badTag, false, false},
        {"v2 data length past the end", longData, false, false},
        {"v2 last level short of its one pixel", lastPixelCut, false, false},
        {"v3 last level short of its one pixel", pvr3(kRGBA, 4, 4, 3, 0, Bytes(83)), false, false},
        {"v2 unknown code", pvr2(0x30, 4, 4, 0, rgbaLevels()), false, false},
        {"v3 unknown format", pvr3({'x', 'y', 'z', 'w', 8, 8, 8, 8}, 4, 4, 1, 0, Bytes(64)), false, false},
        {"v3 metadata past the end", farMetadata, false, false},
        {"v3 with more levels than the table", manyLevels, false, true},
    };
    for (const auto& c : cases) {
        auto pvr = base::make<GXTexturePVR>();
        EXPECT_EQ(pvr->unpackPVRv2Data(c.file.data(), uint32_t(c.file.size())), c.v2) << c.name;
        EXPECT_EQ(pvr->unpackPVRv3Data(c.file.data(), uint32_t(c.file.size())), c.v3) << c.name;
        EXPECT_LE(pvr->numberOfMipmaps(), kGXPVRMaxMipmaps) << c.name;
    }
    // Without NPOT support a width of 100 is refused.
    const Bytes npot = pvr2(0x12, 100, 4, 0xFF, Bytes(100 * 4 * 4));
    auto pvr = base::make<GXTexturePVR>();
    EXPECT_TRUE(pvr->unpackPVRv2Data(npot.data(), uint32_t(npot.size())));
    pvr->setSupport({.NPOT = false});
    EXPECT_FALSE(pvr->unpackPVRv2Data(npot.data(), uint32_t(npot.size())));
}

TEST_F(GXTexturePVRTest, RGBA8888LevelsAreUploadedAsWritten) {
    const Bytes levels = rgbaLevels();
    for (const auto& [name, file] : {std::pair{"v2.pvr", pvr2(0x12, 4, 4, 0xFF, rgbaLevels())},
                                     std::pair{"v3.pvr", pvr3(kRGBA, 4, 4, 3, 2, rgbaLevels(), 8)}}) {
        auto pvr = GXTexturePVR::pvrTextureWithContentsOfFile(write(name, file));
        ASSERT_TRUE(pvr) << name;
        EXPECT_EQ(pvr->numberOfMipmaps(), 3u);
        EXPECT_EQ(pvr->format(), kGXPixelFormatRGBA8888);
        EXPECT_EQ(readLevel(pvr->name(), 0, 4, 4), Bytes(levels.begin(), levels.begin() + 64)) << name;
        EXPECT_EQ(readLevel(pvr->name(), 1, 2, 2), Bytes(levels.begin() + 64, levels.begin() + 80)) << name;
        EXPECT_EQ(readLevel(pvr->name(), 2, 1, 1), (Bytes{0, 0, 255, 128})) << name;
    }
    // Premultiplied alpha: a version 3 file says so itself (flag 2); a version 2 file leaves it to
    // the class-wide default.
    auto v3 = GXTexturePVR::pvrTextureWithContentsOfFile(write("p.pvr", pvr3(kRGBA, 4, 4, 1, 2, rgbaLevels())));
    ASSERT_TRUE(v3);
    EXPECT_TRUE(v3->forcePremultipliedAlpha());
    EXPECT_TRUE(v3->hasPremultipliedAlpha());
    auto v2 = GXTexturePVR::pvrTextureWithContentsOfFile(write("p2.pvr", pvr2(0x12, 4, 4, 0xFF, rgbaLevels())));
    ASSERT_TRUE(v2);
    EXPECT_FALSE(v2->forcePremultipliedAlpha());

    // By address: a file address loads the file, any other is refused.
    const std::string path = write("with space.pvr", pvr3(kRGBA, 4, 4, 1, 0, rgbaLevels()));
    auto byURL = GXTexturePVR::pvrTextureWithContentsOfURL(base::URL::fileURLWithPath(path));
    ASSERT_TRUE(byURL);
    EXPECT_EQ(readLevel(byURL->name(), 0, 4, 4), Bytes(levels.begin(), levels.begin() + 64));
    EXPECT_FALSE(GXTexturePVR::pvrTextureWithContentsOfURL(*base::URL::fromString("http://example.com/p.pvr")));
}

TEST_F(GXTexturePVRTest, LevelsOfANonSquareTextureTakeTheirOwnPixels) {
    // 4 × 2 red, 2 × 1 green, 1 × 1 blue: no uncompressed level is padded in the file.
    Bytes levels;
    for (int i = 0; i < 8; ++i) levels.insert(levels.end(), {255, 0, 0, 255});
    for (int i = 0; i < 2; ++i) levels.insert(levels.end(), {0, 255, 0, 255});
    levels.insert(levels.end(), {0, 0, 255, 255});
    Bytes padded = levels;
    padded.resize(levels.size() + 4, 0);  // a version 2 file's data may run on past its 1 × 1 level
    for (const auto& [name, file] : {std::pair{"v2.pvr", pvr2(0x12, 4, 2, 0xFF, levels)},
                                     std::pair{"v2 padded.pvr", pvr2(0x12, 4, 2, 0xFF, padded)},
                                     std::pair{"v3.pvr", pvr3(kRGBA, 4, 2, 3, 0, levels)}}) {
        auto pvr = GXTexturePVR::pvrTextureWithContentsOfFile(write(name, file));
        ASSERT_TRUE(pvr) << name;
        ASSERT_EQ(pvr->numberOfMipmaps(), 3u) << name;
        EXPECT_EQ(pvr->mipmapLength(1), 8u) << name;
        EXPECT_EQ(pvr->mipmapLength(2), 4u) << name;
        EXPECT_EQ(readLevel(pvr->name(), 1, 2, 1), Bytes(levels.begin() + 32, levels.begin() + 40)) << name;
        EXPECT_EQ(readLevel(pvr->name(), 2, 1, 1), (Bytes{0, 0, 255, 255})) << name;
    }
}

TEST_F(GXTexturePVRTest, RGB565AndA8UploadAndWrappedFilesAreInflated) {
    // 2 × 2 RGB565: pure red, green, blue, white.
    const Bytes rgb565{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF};
    const Bytes v3 = pvr3(kRGB565, 2, 2, 1, 0, rgb565);
    const Bytes expected{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

    // The same file plain, gzip-wrapped and GXZ-wrapped.
    uLongf packedLength = compressBound(uLong(v3.size()));
    Bytes packed(packedLength);
    ASSERT_EQ(compress(packed.data(), &packedLength, v3.data(), uLong(v3.size())), Z_OK);
    packed.resize(packedLength);
    const uint32_t n = uint32_t(v3.size());
    Bytes gxz{'G', 'X', 'Z', '!', 0, 0, 0, 1, 0, 0, 0, 0, uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    gxz.insert(gxz.end(), packed.begin(), packed.end());
    const std::string gzPath = (dir / "c.pvr.gz").string();
    gzFile gz = gzopen(gzPath.c_str(), "wb");
    ASSERT_TRUE(gz);
    gzwrite(gz, v3.data(), unsigned(v3.size()));
    gzclose(gz);

    for (const std::string& path : {write("c.pvr", v3), gzPath, write("c.pvr.gxz", gxz)}) {
        auto pvr = GXTexturePVR::pvrTextureWithContentsOfFile(path);
        ASSERT_TRUE(pvr) << path;
        EXPECT_EQ(pvr->format(), kGXPixelFormatRGB565);
        EXPECT_FALSE(pvr->hasAlpha());
        EXPECT_EQ(readLevel(pvr->name(), 0, 2, 2), expected) << path;
    }
    Bytes badGxz = gxz;
    badGxz[7] = 3;  // version 3: refused before the PVR data is looked at
    EXPECT_FALSE(GXTexturePVR::pvrTextureWithContentsOfFile(write("bad.pvr.gxz", badGxz)));

    // A8 cannot be attached to a framebuffer; it must upload without a GL error.
    auto alpha = GXTexturePVR::pvrTextureWithContentsOfFile(write("a.pvr", pvr3(kA8, 4, 4, 1, 0, Bytes(16, 200))));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->format(), kGXPixelFormatA8);
    EXPECT_NE(alpha->name(), 0u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GXTexturePVRTest, BGRA8888LoadsWhereTheDriverNamesItsExtension) {
    // Blue, green, red, alpha in memory: every pixel red. The 1 × 1 texture's level is 2 × 2 pixels.
    Bytes bgra;
    for (int i = 0; i < 4; ++i) bgra.insert(bgra.end(), {0, 0, 255, 255});
    const Bytes v3 = pvr3({'b', 'g', 'r', 'a', 8, 8, 8, 8}, 1, 1, 1, 0, bgra);
    if (GXTexturePVR::configurationSupport().BGRA8888) {
        auto pvr = GXTexturePVR::pvrTextureWithContentsOfFile(write("bgra.pvr", v3));
        ASSERT_TRUE(pvr);
        EXPECT_EQ(readLevel(pvr->name(), 0, 1, 1), (Bytes{255, 0, 0, 255}));
    }
    auto pvr = base::make<GXTexturePVR>();
    pvr->setSupport({.BGRA8888 = false});
    EXPECT_FALSE(pvr->unpackPVRv3Data(v3.data(), uint32_t(v3.size())));
    const Bytes v2 = pvr2(0x1A, 1, 1, 0xFF, bgra);
    EXPECT_FALSE(pvr->unpackPVRv2Data(v2.data(), uint32_t(v2.size())));
}

TEST_F(GXTexturePVRTest, TheTextureCacheMakesTexturesOfPVRFiles) {
    const std::string v2 = write("v2.pvr", pvr2(0x12, 4, 4, 0xFF, rgbaLevels()));
    const std::string v3 = write("v3.pvr", pvr3(kRGB565, 2, 2, 1, 0, Bytes(8, 0xFF)));
    GXTexture2D::PVRImagesHavePremultipliedAlpha(true);
    auto texture = GXTextureCache::sharedTextureCache()->addImage(v2);
    GXTexture2D::PVRImagesHavePremultipliedAlpha(false);
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->pixelFormat(), kGXPixelFormatRGBA8888);
    EXPECT_EQ(texture->pixelsWide(), 4u);
    EXPECT_EQ(texture->contentSizeInPixels().width, 4);
    EXPECT_TRUE(texture->hasMipmaps());
    EXPECT_TRUE(texture->hasPremultipliedAlpha()) << "a version 2 file follows the class-wide default";
    EXPECT_EQ(gxtest::readTexture(texture->name(), 1, 1), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(GXTextureCache::sharedTextureCache()->addImage(v2).get(), texture.get());

    auto opaque = GXTextureCache::sharedTextureCache()->addPVRImage(v3);
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->hasMipmaps());
    EXPECT_FALSE(opaque->hasPremultipliedAlpha()) << "version 3 without the flag, whatever the default";
    EXPECT_FALSE(GXTextureCache::sharedTextureCache()->addImage(write("bad.pvr", Bytes(60, 1))));
}

TEST_F(GXTexturePVRTest, FilesWithoutImageDataAreRefused) {
    // Headers that parse but leave nothing to draw: no level, or levels of no pixels.
    Bytes v2Padded = pvr2(0x12, 4, 4, 0xFF, rgbaLevels());
    put32(v2Padded, 20, 0);  // the data length says none of the bytes that follow are levels
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"v2 header only", pvr2(0x12, 4, 4, 0xFF, {})},
        {"v2 data length 0 before data", v2Padded},
        {"v3 header only", pvr3(kRGBA, 4, 4, 0, 0, {})},
        {"v3 no levels before data", pvr3(kRGBA, 4, 4, 0, 0, rgbaLevels())},
        {"v3 of no pixels", pvr3(kRGBA, 0, 0, 1, 0, {})},
    };
    const int names = textureNamesInUse();
    for (const auto& c : cases) {
        const std::string path = write("empty.pvr", c.file);
        base::LogCapture log;
        EXPECT_FALSE(GXTexturePVR::pvrTextureWithContentsOfFile(path)) << c.name;
        ASSERT_EQ(log.messages().size(), 1u) << c.name;
        EXPECT_NE(log.messages()[0].find("no image data"), std::string::npos) << c.name;
        EXPECT_FALSE(base::make<GXTexture2D>()->initWithPVRFile(path)) << c.name;
    }
    EXPECT_EQ(textureNamesInUse(), names);
    EXPECT_FALSE(GXTextureCache::sharedTextureCache()->addImage(write("none.pvr", pvr2(0x12, 4, 4, 0xFF, {}))));
}

TEST_F(GXTexturePVRTest, SidesPastWhatGLTakesAreRefusedWithALogLine) {
    // 2^31 × 2^31 RGBA8888 pixels are 2^64 bytes, which a 64-bit count wraps to 0: the level took no
    // bytes of the file and went to GL, which refused its side without a word.
    constexpr uint32_t kOver = 1u << 31;
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"v3 level counted as 0 bytes", pvr3(kRGBA, kOver, kOver, 1, 0, Bytes(64))},
        {"v2 level counted as 0 bytes", pvr2(0x12, kOver, kOver, 0xFF, Bytes(64))},
        {"v3 height over", pvr3(kA8, 1, UINT32_MAX, 1, 0, Bytes(64))},
    };
    const int names = textureNamesInUse();
    for (const auto& c : cases) {
        base::LogCapture log;
        EXPECT_FALSE(base::make<GXTexturePVR>()->unpackPVRv2Data(c.file.data(), uint32_t(c.file.size()))) << c.name;
        EXPECT_FALSE(base::make<GXTexturePVR>()->unpackPVRv3Data(c.file.data(), uint32_t(c.file.size()))) << c.name;
        EXPECT_FALSE(GXTexturePVR::pvrTextureWithContentsOfFile(write("huge.pvr", c.file))) << c.name;
        ASSERT_EQ(log.messages().size(), 2u) << c.name;
        for (const std::string& m : log.messages()) EXPECT_NE(m.find("a side is over"), std::string::npos) << c.name;
    }
    EXPECT_EQ(textureNamesInUse(), names);
}

TEST_F(GXTexturePVRTest, PlainFilesPastTheLoadLimitAreRefusedUnread) {
    // A sound 4 × 4 texture whose file runs on in holes (bytes after the levels are not read as
    // pixels): at the limit it loads, one byte past it it is refused by its size.
    const std::string path = write("long.pvr", pvr3(kRGBA, 4, 4, 1, 0, rgbaLevels()));
    std::filesystem::resize_file(path, kGXMaxLoadedFileLength);
    EXPECT_TRUE(GXTexturePVR::pvrTextureWithContentsOfFile(path));
    std::filesystem::resize_file(path, kGXMaxLoadedFileLength + 1);
    EXPECT_FALSE(GXTexturePVR::pvrTextureWithContentsOfFile(path));
}

TEST_F(GXTexturePVRTest, PVRTCIsRefusedWhereTheDriverLacksIt) {
    if (GXTexturePVR::configurationSupport().PVRTC) GTEST_SKIP() << "this driver decodes PVRTC";
    Bytes levels(32768 + 8192, 0x55);
    const std::string file = write("t.pvr", pvr3(kPVRTC4RGBA, 256, 256, 2, 0, levels));
    const int names = textureNamesInUse();
    EXPECT_FALSE(GXTexturePVR::pvrTextureWithContentsOfFile(file));
    EXPECT_FALSE(GXTexturePVR::pvrTextureWithContentsOfFile(write("missing.pvr", {})));
    // A texture keeps the name of its file's GL texture: a refused file leaves no name behind.
    auto texture = base::make<GXTexture2D>();
    EXPECT_FALSE(texture->initWithPVRFile(file));
    auto kept = base::make<GXTexturePVR>();
    kept->setRetainName(true);
    EXPECT_FALSE(kept->initWithContentsOfFile(file));
    EXPECT_EQ(kept->name(), 0u);
    EXPECT_EQ(textureNamesInUse(), names);
}

}  // namespace
