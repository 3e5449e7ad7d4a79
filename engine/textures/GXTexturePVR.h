// Loads a texture in the PVR container (version 2 or 3 header; plain, ".gz" or ".gxz") with its
// mipmap levels and makes the GL texture. The director's thread, or the texture loader with a
// shared context current. GXTexture2D takes over the GL name (retainName) and owns it after.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URL.h"
#include "engine/textures/GXTexture2D.h"

// One entry of the PVR format tables.
struct gxPVRTexturePixelFormatInfo {
    uint32_t internalFormat = 0;
    uint32_t format = 0;  // 0 for compressed formats
    uint32_t type = 0;    // 0 for compressed formats
    uint32_t bpp = 0;
    bool compressed = false;
    bool alpha = false;
    gxPixelFormat pixelFormat = kGXPixelFormatRGBA8888;
};

inline constexpr uint32_t kGXPVRMaxMipmaps = 16;

class GXTexturePVR : public base::Object {
public:
    // What the GL driver offers; read from GXConfiguration unless a test sets it.
    struct Support {
        bool NPOT = true;
        bool BGRA8888 = false;
        bool PVRTC = false;
    };
    static Support configurationSupport();

    GXTexturePVR();
    ~GXTexturePVR() override;

    // ".gxz" and ".gz" paths are inflated first. False when the file cannot be read, a plain one
    // holds more than kGXMaxLoadedFileLength bytes, it is not a PVR texture this device can show, it
    // holds no image data (no level or no pixels; logged), or GL refuses it.
    bool initWithContentsOfFile(const std::string& path);
    static base::Ref<GXTexturePVR> pvrTextureWithContentsOfFile(const std::string& path);
    // The same by address: only file addresses, by their path; false (null) for any other.
    bool initWithContentsOfURL(const base::URL& url);
    static base::Ref<GXTexturePVR> pvrTextureWithContentsOfURL(const base::URL& url);

    // Parse a header and record the levels (addresses into data, which must outlive the upload).
    // False for another version, a format outside the tables, a missing capability, or a file
    // too short for its header, metadata or levels.
    bool unpackPVRv2Data(const uint8_t* data, uint32_t length);
    bool unpackPVRv3Data(const uint8_t* data, uint32_t length);
    // Uploads the recorded levels; true with no levels. False when GL or the device refuses one.
    bool createGLTexture();

    void setSupport(Support support) { _support = support; }

    [[nodiscard]] uint32_t name() const { return _name; }
    [[nodiscard]] uint32_t width() const { return _width; }
    [[nodiscard]] uint32_t height() const { return _height; }
    [[nodiscard]] bool hasAlpha() const { return _hasAlpha; }
    [[nodiscard]] bool hasPremultipliedAlpha() const { return _hasPremultipliedAlpha; }
    [[nodiscard]] bool forcePremultipliedAlpha() const { return _forcePremultipliedAlpha; }
    [[nodiscard]] uint32_t numberOfMipmaps() const { return _numberOfMipmaps; }
    [[nodiscard]] bool retainName() const { return _retainName; }
    void setRetainName(bool retain) { _retainName = retain; }
    [[nodiscard]] gxPixelFormat format() const { return _format; }
    [[nodiscard]] const gxPVRTexturePixelFormatInfo* pixelFormatInfo() const { return _pixelFormatInfo; }
    // Length in bytes of a recorded level (0 past the last).
    [[nodiscard]] uint32_t mipmapLength(uint32_t level) const {
        return level < _numberOfMipmaps ? _mipmaps[level].length : 0;
    }

private:
    struct Mipmap {
        const uint8_t* address = nullptr;
        uint32_t length = 0;
    };
    void reset();
    // Records levels from `offset`: `levels` of them, or (untilEnd) as many as start before `end`.
    // False when a level does not fit whole before `end`.
    bool recordLevels(const uint8_t* data, uint64_t offset, uint64_t end, uint32_t levels, bool untilEnd);

    Mipmap _mipmaps[kGXPVRMaxMipmaps];
    uint32_t _numberOfMipmaps = 0;
    uint32_t _width = 0, _height = 0;
    uint32_t _name = 0;
    bool _hasAlpha = false;
    bool _hasPremultipliedAlpha = false;
    bool _forcePremultipliedAlpha = false;
    bool _retainName = false;
    gxPixelFormat _format = kGXPixelFormatRGBA8888;
    const gxPVRTexturePixelFormatInfo* _pixelFormatInfo = nullptr;
    Support _support;
};
