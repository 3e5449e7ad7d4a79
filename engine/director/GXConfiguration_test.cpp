/*
 * Exercises GXConfiguration in two halves: the plain answers, which come from a version string,
 * the device profile and the content scale factor, and the GL answers, which need a current
 * context. Profile, scale and current context are process-wide, so a test that changes one resets
 * or clears it before it ends. The GL tests make their own configuration instead of using the
 * shared one, because the limits are read once and an earlier reading would hide what is tested.
 */
#include "engine/director/GXConfiguration.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/director/GXGlobals.h"
#include "host/DeviceProfile.h"
#include "host/GLSurface.h"

TEST(GXConfiguration, PacksSystemVersionOneBytePerComponent) {
    const struct {
        const char* version;
        uint32_t packed;
    } cases[] = {
        {"7.1", (7u << 24) + (1u << 16)},
        {"6.1.3", (6u << 24) + (1u << 16) + (3u << 8)},
        {"10", 10u << 24},
        {"4.0.0.2", (4u << 24) + 2u},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(GXConfiguration::packOSVersion(c.version), c.packed) << c.version;
    EXPECT_EQ(base::make<GXConfiguration>()->OSVersion(),
              GXConfiguration::packOSVersion(host::DeviceProfile::current().systemVersion));
}

TEST(GXConfiguration, RunningDeviceFollowsProfileAndContentScale) {
    const host::DeviceProfile saved = host::DeviceProfile::current();
    const struct {
        host::DeviceKind kind;
        // The scale alone picks the retina code: a PhoneRetina profile at scale 1 is still
        // kGXDevicePhone, and a Phone at scale 2 counts as retina.
        GXDeviceType atScale1, atScale2;
    } cases[] = {
        {host::DeviceKind::Phone, kGXDevicePhone, kGXDevicePhoneRetina},
        {host::DeviceKind::PhoneRetina, kGXDevicePhone, kGXDevicePhoneRetina},
        {host::DeviceKind::TallPhone, kGXDeviceTallPhone, kGXDeviceTallPhoneRetina},
        {host::DeviceKind::Tablet, kGXDeviceTablet, kGXDeviceTabletRetina},
        {host::DeviceKind::TabletRetina, kGXDeviceTablet, kGXDeviceTabletRetina},
    };
    GXConfiguration* config = GXConfiguration::sharedConfiguration();
    for (const auto& c : cases) {
        host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(c.kind));
        gxSetContentScaleFactor(1.0f);
        EXPECT_EQ(config->runningDevice(), c.atScale1);
        gxSetContentScaleFactor(2.0f);
        EXPECT_EQ(config->runningDevice(), c.atScale2);
    }
    gxSetContentScaleFactor(1.0f);
    host::DeviceProfile::setCurrent(saved);
}

// Asked before any context, the limits are unknown (zero) and stay unread until one is current.
TEST(GXConfiguration, ReadsGLLimitsOnlyFromACurrentContext) {
    host::GLContext::clearCurrent();
    auto config = base::make<GXConfiguration>();
    // This early question must not count as the reading: the same object is asked again below and
    // would otherwise still answer 0.
    EXPECT_EQ(config->maxTextureSize(), 0);
    std::string error;
    auto surface = host::GLSurface::create({.width = 16, .height = 16}, &error);
    ASSERT_TRUE(surface) << error;
    ASSERT_TRUE(surface->makeCurrent());
    EXPECT_GE(config->maxTextureSize(), 64);
    host::GLContext::clearCurrent();
}

TEST(GXConfiguration, ReadsGLLimitsAndMatchesWholeExtensionNames) {
    std::string error;
    auto surface = host::GLSurface::create({.width = 16, .height = 16}, &error);
    ASSERT_TRUE(surface) << error;
    ASSERT_TRUE(surface->makeCurrent());

    auto config = base::make<GXConfiguration>();
    EXPECT_GE(config->maxTextureSize(), 64);
    EXPECT_GE(config->maxTextureUnits(), 8);
    EXPECT_TRUE(config->supportsNPOT());
    EXPECT_FALSE(config->supportsPVRTC());
    // The contexts are OpenGL ES 3.0, which resolves multisample framebuffers.
    EXPECT_GE(config->maxSamplesAllowed(), 4);

    const std::string list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Taking a name from the driver's own space-separated list keeps the test independent of which
    // extensions it has.
    const std::string first = list.substr(0, list.find(' '));
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(config->checkForGLExtension(first));
    EXPECT_FALSE(config->checkForGLExtension(first.substr(0, first.size() - 1)));  // a prefix
    // A plain substring search would find the empty name in any list.
    EXPECT_FALSE(config->checkForGLExtension(""));
    EXPECT_FALSE(config->checkForGLExtension("GL_no_such_extension"));
    host::GLContext::clearCurrent();
}
