/*
 * Answers what the device and its GL can do, through one shared object. The system version is
 * packed once at construction, while GL limits and extension flags wait for the first getter
 * called with a current context and are then kept. Until that happens those getters return the
 * fields' initial values, so an early answer is not final. The device type is worked out anew at
 * each call.
 */
#include "engine/director/GXConfiguration.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <charconv>
#include <string_view>

#include "engine/director/GXGlobals.h"
#include "host/DeviceProfile.h"
#include "host/GLContext.h"

namespace {

// Read once per process (the list does not change while the program runs),
// but only from a current context: without one GL answers nothing.
const std::string& glExtensions() {
    // Allocated and never freed, so the reference stays valid even while other statics are
    // destroyed at exit.
    static auto& extensions = *new std::string;
    static bool read = false;
    if (!read) {
        // The flag is set only after a real answer; a null one leaves the list empty and the next
        // call tries again.
        if (const auto* s = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS))) {
            extensions = s;
            read = true;
        }
    }
    return extensions;
}

}  // namespace

GXConfiguration* GXConfiguration::sharedConfiguration() {
    static auto& shared = *new base::Ref<GXConfiguration>(base::make<GXConfiguration>());
    return shared.get();
}

GXConfiguration::GXConfiguration() : _OSVersion(packOSVersion(host::DeviceProfile::current().systemVersion)) {}

// Packs up to four parts, one byte each, highest first, so that versions compare as plain
// integers: "6.1.3" becomes 0x06010300. Missing parts count as 0, and anything after the fourth is
// ignored.
uint32_t GXConfiguration::packOSVersion(std::string_view version) {
    uint32_t packed = 0;
    int shift = 24;
    while (shift >= 0) {
        const size_t dot = version.find('.');
        const std::string_view part = version.substr(0, dot);
        uint32_t value = 0;
        // A part that does not start with a digit leaves the value at 0.
        std::from_chars(part.data(), part.data() + part.size(), value);
        packed += (value & 0xff) << shift;
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
        shift -= 8;
    }
    return packed;
}

// Compares whole names between spaces, since a plain text search would also accept a name that is
// only the beginning of a longer one. An empty name is refused first because two spaces in a row
// would match it.
bool GXConfiguration::checkForGLExtension(std::string_view name) {
    if (name.empty()) return false;
    std::string_view list = glExtensions();
    while (!list.empty()) {
        const size_t space = list.find(' ');
        if (list.substr(0, space) == name) return true;
        if (space == std::string_view::npos) break;
        list.remove_prefix(space + 1);
    }
    return false;
}

void GXConfiguration::getOpenGLvariables() {
    // Without a current context GL answers zeros; marking those read would refuse every image
    // texture for the rest of the process. They are read once a context is current.
    if (_openGLInitialized || !host::GLContext::current()) return;
    // Multisample storage and its resolve are core in OpenGL ES 3.0; an ES 2.0
    // context has nothing to resolve with, so multisampling counts as unavailable.
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // The prefix is 10 characters long, so index 10 is the major version digit: '3' in "OpenGL ES
    // 3.2". If the text ends there, the terminating zero compares below '3'.
    const bool es3 = version && std::string_view(version).starts_with("OpenGL ES ") && version[10] >= '3';
    if (_OSVersion >= (4u << 24) && es3) {
        glGetIntegerv(GL_MAX_SAMPLES_APPLE, &_maxSamplesAllowed);  // the same enum as ES 3.0's GL_MAX_SAMPLES
    } else {
        _maxSamplesAllowed = 0;
    }
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &_maxTextureSize);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &_maxTextureUnits);
    _supportsNPOT = true;
    _supportsPVRTC = checkForGLExtension("GL_IMG_texture_compression_pvrtc");
    // Any one of the three names is enough.
    _supportsBGRA8888 = checkForGLExtension("GL_IMG_texture_format_BGRA8888") ||
                        checkForGLExtension("GL_APPLE_texture_format_BGRA8888") ||
                        checkForGLExtension("GL_EXT_texture_format_BGRA8888");
    _supportsDiscardFramebuffer = checkForGLExtension("GL_EXT_discard_framebuffer");
    _supportsShareableVAO = checkForGLExtension("GL_APPLE_vertex_array_object");
    // Set last; from here on the values stay fixed, even if another context becomes current.
    _openGLInitialized = true;
}

int32_t GXConfiguration::maxTextureSize() {
    getOpenGLvariables();
    return _maxTextureSize;
}

int32_t GXConfiguration::maxTextureUnits() {
    getOpenGLvariables();
    return _maxTextureUnits;
}

int32_t GXConfiguration::maxSamplesAllowed() {
    getOpenGLvariables();
    return _maxSamplesAllowed;
}

bool GXConfiguration::supportsNPOT() {
    getOpenGLvariables();
    return _supportsNPOT;
}

bool GXConfiguration::supportsPVRTC() {
    getOpenGLvariables();
    return _supportsPVRTC;
}

bool GXConfiguration::supportsBGRA8888() {
    getOpenGLvariables();
    return _supportsBGRA8888;
}

bool GXConfiguration::supportsDiscardFramebuffer() {
    getOpenGLvariables();
    return _supportsDiscardFramebuffer;
}

bool GXConfiguration::supportsShareableVAO() {
    getOpenGLvariables();
    return _supportsShareableVAO;
}

GXDeviceType GXConfiguration::runningDevice() const {
    const host::DeviceProfile device = host::DeviceProfile::current();
    // Depends on the content scale in use, not on the screen: the same device counts as non-retina
    // while the scale is 1, and so does any scale other than exactly 2.
    const bool retina = gxContentScaleFactor() == 2.0f;
    if (device.idiom == host::UserInterfaceIdiom::Pad) return retina ? kGXDeviceTabletRetina : kGXDeviceTablet;
    if (device.idiom != host::UserInterfaceIdiom::Phone) return kGXDeviceOther;
    // Only a portrait mode of exactly 640 by 1136 counts as the tall phone; other phone sizes fall
    // through to the plain phone types.
    if (device.preferredModeSize.width == 640 && device.preferredModeSize.height == 1136) {
        return retina ? kGXDeviceTallPhoneRetina : kGXDeviceTallPhone;
    }
    return retina ? kGXDevicePhoneRetina : kGXDevicePhone;
}
