// What the device and its GL driver can do (limits, formats, extensions), the
// system version and the kind of device. Main thread only. One process-wide instance.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/core/Ref.h"

// Codes of runningDevice().
enum GXDeviceType : int32_t {
    kGXDevicePhone = 0,
    kGXDevicePhoneRetina = 1,
    kGXDeviceTallPhone = 2,
    kGXDeviceTallPhoneRetina = 3,
    kGXDeviceTablet = 4,
    kGXDeviceTabletRetina = 5,
    kGXDeviceOther = -1,
};

class GXConfiguration : public base::Object {
public:
    static GXConfiguration* sharedConfiguration();
    GXConfiguration();

    // The system version, one byte per component from the top: "6.1.3" is
    // 6 << 24 | 1 << 16 | 3 << 8.
    [[nodiscard]] uint32_t OSVersion() const { return _OSVersion; }
    [[nodiscard]] static uint32_t packOSVersion(std::string_view version);

    // GL values are read on the first question; a GL context must be current then.
    int32_t maxTextureSize();
    int32_t maxTextureUnits();
    int32_t maxSamplesAllowed();
    bool supportsNPOT();
    bool supportsPVRTC();
    bool supportsBGRA8888();
    bool supportsDiscardFramebuffer();
    bool supportsShareableVAO();
    // Whether the extension list names exactly this extension.
    bool checkForGLExtension(std::string_view name);
    void getOpenGLvariables();

    // The device code for the file lookup and statistics; depends on the content
    // scale factor at the time of the call.
    [[nodiscard]] GXDeviceType runningDevice() const;
    void dumpInfo() {}

private:
    bool _openGLInitialized = false;
    int32_t _maxTextureSize = 0;
    bool _supportsPVRTC = false;
    bool _supportsNPOT = false;
    bool _supportsBGRA8888 = false;
    bool _supportsDiscardFramebuffer = false;
    bool _supportsShareableVAO = false;
    int32_t _maxSamplesAllowed = 0;
    int32_t _maxTextureUnits = 0;
    uint32_t _OSVersion = 0;
};
