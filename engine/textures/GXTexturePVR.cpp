/*
 * Loads PVR texture files of container versions 2 and 3, plain or compressed, and makes a GL
 * texture of their mipmap levels. A load reads the whole file into memory, lets the version 2
 * parser and then the version 3 one try it, and uploads what the accepting parser recorded. The
 * parsers and the upload share the object's fields: size, format entry, alpha flags and a level
 * table whose addresses point into the file's bytes. The upload must therefore run while those
 * bytes live, with a GL context current.
 */
#include "engine/textures/GXTexturePVR.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "base/text/Log.h"
#include "engine/director/GXConfiguration.h"
#include "engine/director/GXGLError.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/support/GXZipUtils.h"

namespace {

// Extension values, which the core GLES2 header does not define.
constexpr uint32_t kBGRA = 0x80E1;
constexpr uint32_t kRGB_PVRTC4 = 0x8C00, kRGB_PVRTC2 = 0x8C01, kRGBA_PVRTC4 = 0x8C02, kRGBA_PVRTC2 = 0x8C03;
// Both versions have a fixed header of this length; version 3 may put metadata between it and the
// first level.
constexpr uint32_t kHeaderLength = 52;

using Info = gxPVRTexturePixelFormatInfo;
// The order is internal format, format, type, bits per pixel, compressed, alpha, pixel format. The
// compressed entries below hold 0 for format and type, since glCompressedTexImage2D takes neither.
constexpr Info kBGRA8888{GL_RGBA, kBGRA, GL_UNSIGNED_BYTE, 32, false, true, kGXPixelFormatRGBA8888};
constexpr Info kRGBA8888{GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true, kGXPixelFormatRGBA8888};
constexpr Info kRGBA4444{GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 16, false, true, kGXPixelFormatRGBA4444};
constexpr Info kRGBA5551{GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 16, false, true, kGXPixelFormatRGB5A1};
constexpr Info kRGB565{GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 16, false, false, kGXPixelFormatRGB565};
constexpr Info kRGB888{GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false, kGXPixelFormatRGB888};
constexpr Info kA8{GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 8, false, false, kGXPixelFormatA8};
constexpr Info kI8{GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false, kGXPixelFormatI8};
constexpr Info kAI88{GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true, kGXPixelFormatAI88};
constexpr Info kPVRTC2RGBA{kRGBA_PVRTC2, 0, 0, 2, true, true, kGXPixelFormatPVRTC2};
constexpr Info kPVRTC4RGBA{kRGBA_PVRTC4, 0, 0, 4, true, true, kGXPixelFormatPVRTC4};
constexpr Info kPVRTC2RGB{kRGB_PVRTC2, 0, 0, 2, true, false, kGXPixelFormatPVRTC2};
constexpr Info kPVRTC4RGB{kRGB_PVRTC4, 0, 0, 4, true, false, kGXPixelFormatPVRTC4};

struct V2Entry {
    uint32_t code;
    const Info* info;
};
constexpr V2Entry kV2Formats[] = {
    {0x1A, &kBGRA8888}, {0x12, &kRGBA8888}, {0x10, &kRGBA4444}, {0x11, &kRGBA5551},
    {0x13, &kRGB565},   {0x15, &kRGB888},   {0x1B, &kA8},       {0x16, &kI8},
    {0x17, &kAI88},     {0x18, &kPVRTC2RGBA}, {0x19, &kPVRTC4RGBA},
};

// Channel names in the low four bytes, bit counts in the high four.
constexpr uint64_t channels(const char (&names)[5], uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    // "rgba" with 8, 8, 8, 8 gives 0x0808080861626772: 'r' (0x72) lands in the lowest byte and the
    // first bit count in bits 32 to 39. This is the order in which le64 reads the header's format
    // field.
    uint64_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint64_t(uint8_t(names[i])) << (8 * i);
    return v | uint64_t(b0) << 32 | uint64_t(b1) << 40 | uint64_t(b2) << 48 | uint64_t(b3) << 56;
}

struct V3Entry {
    uint64_t code;
    const Info* info;
};
// The explicit zeros pad short names to the five characters, terminator included, that channels()
// takes. Codes 0 to 3 are the compressed formats; they cannot collide with a channel code, whose
// lowest byte is a letter.
constexpr V3Entry kV3Formats[] = {
    {channels("bgra", 8, 8, 8, 8), &kBGRA8888}, {channels("rgba", 8, 8, 8, 8), &kRGBA8888},
    {channels("rgba", 4, 4, 4, 4), &kRGBA4444}, {channels("rgba", 5, 5, 5, 1), &kRGBA5551},
    {channels("rgb\0", 5, 6, 5, 0), &kRGB565},  {channels("rgb\0", 8, 8, 8, 0), &kRGB888},
    {channels("a\0\0\0", 8, 0, 0, 0), &kA8},    {channels("l\0\0\0", 8, 0, 0, 0), &kI8},
    {channels("la\0\0", 8, 8, 0, 0), &kAI88},   {0, &kPVRTC2RGB},
    {1, &kPVRTC2RGBA},                          {2, &kPVRTC4RGB},
    {3, &kPVRTC4RGBA},
};

// Built byte by byte, so neither the host's byte order nor the alignment of p matters. Callers
// check first that the header is complete.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Bytes of one level of w × h pixels as files hold it: a compressed level takes whole blocks, at
// least 2 × 2 of them; any other its own pixels (a 2 × 1 level of a non-square texture is 2 pixels,
// so the next level starts right after them).
uint64_t levelSize(const Info& info, uint32_t w, uint32_t h) {
    if (!info.compressed) return uint64_t(w) * h * (info.bpp / 8);
    // A block is 8 bytes in both formats: 16 pixels at 4 bits or 32 at 2. A 64 × 64 PVRTC4 level
    // is 16 × 16 blocks, 2048 bytes; a 4 × 4 one would be a single block but counts as 2 × 2, 32
    // bytes.
    uint32_t blockSize = 16, wide = w / 4, high = h / 4;
    if (info.pixelFormat == kGXPixelFormatPVRTC2) blockSize = 32, wide = w / 8;
    wide = std::max(wide, 2u);
    high = std::max(high, 2u);
    return uint64_t(wide) * high * (blockSize * info.bpp / 8);
}

// GL takes a side as a signed int, and a level's byte count stays within 64 bits only for sides it takes
// (2^31 × 2^31 RGBA8888 pixels would count as 0 bytes).
bool sidesFitGL(uint32_t width, uint32_t height) {
    if (width <= uint32_t(INT32_MAX) && height <= uint32_t(INT32_MAX)) return true;
    base::checkedLog("engine: PVR texture of %u x %u pixels refused: a side is over %d", width, height, INT32_MAX);
    return false;
}

}  // namespace

GXTexturePVR::Support GXTexturePVR::configurationSupport() {
    GXConfiguration* c = GXConfiguration::sharedConfiguration();
    return {c->supportsNPOT(), c->supportsBGRA8888(), c->supportsPVRTC()};
}

GXTexturePVR::GXTexturePVR() = default;

GXTexturePVR::~GXTexturePVR() {
    // With _retainName set the GL texture outlives this object, and deleting it falls to whoever
    // took the name.
    if (_name && !_retainName) glStateDeleteTexture(_name);
}

// Clears what an earlier load left, as version 2 files never set the premultiplied flags and would
// inherit them. _name stays: createGLTexture deletes the old texture when it makes the new one.
void GXTexturePVR::reset() {
    for (Mipmap& m : _mipmaps) m = {};
    _numberOfMipmaps = _width = _height = 0;
    _hasAlpha = _hasPremultipliedAlpha = _forcePremultipliedAlpha = false;
    _format = kGXPixelFormatRGBA8888;
    _pixelFormatInfo = nullptr;
}

base::Ref<GXTexturePVR> GXTexturePVR::pvrTextureWithContentsOfFile(const std::string& path) {
    auto texture = base::make<GXTexturePVR>();
    if (!texture->initWithContentsOfFile(path)) return nullptr;
    return texture;
}

bool GXTexturePVR::initWithContentsOfURL(const base::URL& url) {
    return url.isFileURL() && initWithContentsOfFile(url.path());
}

base::Ref<GXTexturePVR> GXTexturePVR::pvrTextureWithContentsOfURL(const base::URL& url) {
    auto texture = base::make<GXTexturePVR>();
    if (!texture->initWithContentsOfURL(url)) return nullptr;
    return texture;
}

bool GXTexturePVR::initWithContentsOfFile(const std::string& path) {
    // Lowered for the suffix tests alone; the file is opened under the path as given.
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::vector<uint8_t> bytes;
    int32_t length = -1;
    if (endsWith(lower, ".gxz")) {
        length = inflateGxzFile(path, bytes);
    } else if (endsWith(lower, ".gz")) {
        length = inflateGzipFile(path, bytes);
    } else {
        length = loadFileIntoMemory(path, bytes, kGXMaxLoadedFileLength);
    }
    // Returning before reset() leaves the object as it was when the file cannot be read.
    if (length < 0) return false;
    reset();
    _support = configurationSupport();
    const uint32_t size = uint32_t(length);
    // The signatures sit at different offsets, 44 for version 2 and 0 for version 3, so each
    // parser turns down the other's files by itself.
    if (!unpackPVRv2Data(bytes.data(), size) && !unpackPVRv3Data(bytes.data(), size)) return false;
    // A header that parses but announces no level, or no pixels, is no picture: refused rather
    // than made into an empty texture that draws nothing.
    if (_numberOfMipmaps == 0 || _width == 0 || _height == 0) {
        base::checkedLog("engine: PVR texture %s holds no image data", path.c_str());
        return false;
    }
    // The levels point into bytes; GL has its own copy once this returns.
    const bool made = createGLTexture();
    for (Mipmap& m : _mipmaps) m.address = nullptr;
    // A name kept for a caller is kept only when the texture was made: a refused one is freed.
    if (!made && _name) {
        glStateDeleteTexture(_name);
        _name = 0;
    }
    return made;
}

// Fills the level table from offset on, largest level first. With untilEnd the data's end stops
// the walk and levels is ignored; otherwise levels counts. A 4 × 4 RGBA8888 version 2 file with 84
// data bytes gives levels of 64, 16 and 4 bytes at offsets 52, 116 and 132.
bool GXTexturePVR::recordLevels(const uint8_t* data, uint64_t offset, uint64_t end, uint32_t levels,
                                bool untilEnd) {
    uint32_t w = _width, h = _height;
    _numberOfMipmaps = 0;
    for (uint32_t i = 0; untilEnd ? offset < end : i < levels; ++i) {
        // The table has room for 16 levels; further ones are left out.
        if (_numberOfMipmaps == kGXPVRMaxMipmaps) break;
        // Version 3 metadata can claim to reach past the file; without this test end - offset
        // would wrap to a huge number and the length test below would pass.
        if (offset > end) return false;
        // A level shorter than GL reads would let the upload run past the file's bytes.
        const uint64_t length = levelSize(*_pixelFormatInfo, w, h);
        if (length > end - offset) return false;
        // The cast loses nothing: length is at most end - offset, and both callers keep end within
        // a 32-bit file length.
        _mipmaps[_numberOfMipmaps++] = {data + offset, uint32_t(length)};
        offset += length;
        // No level follows a 1 × 1 one: bytes a version 2 file keeps after it are not a level.
        if (untilEnd && w == 1 && h == 1) break;
        // A side stops at 1 while the other goes on halving: 8 × 2, 4 × 1, 2 × 1, 1 × 1.
        w = std::max(w >> 1, 1u);
        h = std::max(h >> 1, 1u);
    }
    return true;
}

bool GXTexturePVR::unpackPVRv2Data(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length < kHeaderLength) return false;
    if (data[44] != 'P' || data[45] != 'V' || data[46] != 'R' || data[47] != '!') return false;
    const uint32_t height = le32(data + 4), width = le32(data + 8);
    if (!sidesFitGL(width, height)) return false;
    if (!_support.NPOT && (width != nextPowerOfTwo(width) || height != nextPowerOfTwo(height))) return false;
    // The format is the low byte of the flags word; the other bits are ignored here.
    const uint32_t code = le32(data + 16) & 0xFF;
    const auto entry = std::find_if(std::begin(kV2Formats), std::end(kV2Formats),
                                    [code](const V2Entry& e) { return e.code == code; });
    if (entry == std::end(kV2Formats)) return false;
    _pixelFormatInfo = entry->info;
    _width = width;
    _height = height;
    // Alpha comes from the header's own word, not from the format entry as in version 3, so a file
    // in an RGBA format can still be marked opaque.
    _hasAlpha = le32(data + 40) != 0;
    _format = entry->info->pixelFormat;
    _numberOfMipmaps = 0;
    const uint32_t dataLength = le32(data + 20);
    // Parsed, but with no levels; initWithContentsOfFile refuses such a file afterwards.
    if (dataLength == 0) return true;
    if (entry->info == &kBGRA8888 && !_support.BGRA8888) return false;
    // The header's data length is trusted only as far as the file reaches.
    if (uint64_t(kHeaderLength) + dataLength > length) return false;
    return recordLevels(data, kHeaderLength, uint64_t(kHeaderLength) + dataLength, 0, true);
}

bool GXTexturePVR::unpackPVRv3Data(const uint8_t* data, uint32_t length) {
    if (data == nullptr || length < kHeaderLength) return false;
    if (data[0] != 'P' || data[1] != 'V' || data[2] != 'R' || data[3] != 3) return false;
    const uint64_t code = le64(data + 8);
    const auto entry = std::find_if(std::begin(kV3Formats), std::end(kV3Formats),
                                    [code](const V3Entry& e) { return e.code == code; });
    if (entry == std::end(kV3Formats)) return false;
    _pixelFormatInfo = entry->info;
    _hasAlpha = entry->info->alpha;
    _format = entry->info->pixelFormat;
    // Marks that the file itself states whether its alpha is premultiplied, which the next line
    // reads from its flags. Version 2 leaves both false.
    _forcePremultipliedAlpha = true;
    _hasPremultipliedAlpha = (le32(data + 4) & 2) != 0;
    _height = le32(data + 24);
    _width = le32(data + 28);
    if (!sidesFitGL(_width, _height)) return false;
    const uint32_t levels = le32(data + 44);
    _numberOfMipmaps = 0;
    if (levels == 0) return true;
    if (entry->info == &kBGRA8888 && !_support.BGRA8888) return false;
    // The word at 48 is the metadata length: 15 bytes of it put the first level at 67. The sum is
    // made in 64 bits so that a huge length cannot wrap back into the file.
    return recordLevels(data, uint64_t(kHeaderLength) + le32(data + 48), length, levels, false);
}

// Uploads the recorded levels, replacing a texture made earlier. On false _name may already hold a
// partly filled texture, which initWithContentsOfFile deletes.
bool GXTexturePVR::createGLTexture() {
    if (_numberOfMipmaps > 0) {
        if (_name) glStateDeleteTexture(_name);
        _name = 0;
        // Rows are packed without padding. A 2 × 2 RGB888 level has rows of 6 bytes; at GL's
        // default alignment of 4 it would step 8 bytes per row and read past the level.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glGenTextures(1, &_name);
        glStateBindTexture(_name);
        // A mipmap filter on a texture with a single level larger than 1 × 1 would leave it
        // incomplete, and it would sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, _numberOfMipmaps == 1 ? GL_LINEAR : GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    gxCheckGLError("-[GXTexturePVR createGLTexture]", __LINE__);
    if (_numberOfMipmaps == 0) return true;
    const Info& info = *_pixelFormatInfo;
    uint32_t w = _width, h = _height;
    for (uint32_t i = 0; i < _numberOfMipmaps; ++i) {
        // The parsers accept PVRTC whatever the device supports; it is turned down here.
        if (info.compressed && !_support.PVRTC) return false;
        const Mipmap& m = _mipmaps[i];
        if (info.compressed) {
            glCompressedTexImage2D(GL_TEXTURE_2D, GLint(i), info.internalFormat, GLsizei(w), GLsizei(h), 0,
                                   GLsizei(m.length), m.address);
        } else {
            glTexImage2D(GL_TEXTURE_2D, GLint(i), GLint(info.internalFormat), GLsizei(w), GLsizei(h), 0,
                         info.format, info.type, m.address);
        }
        if (glGetError() != GL_NO_ERROR) return false;
        // Must halve exactly as recordLevels does, or the sizes given to GL would not match the
        // recorded lengths.
        w = std::max(w >> 1, 1u);
        h = std::max(h >> 1, 1u);
    }
    return true;
}
