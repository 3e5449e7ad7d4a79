// The kinds of device the game can pretend to run on: screen size in points, scale, idiom and system facts.
// Plain values; any thread. The current profile is process-wide and set once at start-up (or by tests).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/Geometry.h"

namespace host {

enum class DeviceKind { Phone, PhoneRetina, TallPhone, Tablet, TabletRetina, NotchedPhone };

// The platform's interface idioms: phone 0, pad 1.
enum class UserInterfaceIdiom { Phone = 0, Pad = 1 };

// The platform's interface orientations.
enum class InterfaceOrientation { Portrait = 1, PortraitUpsideDown = 2, LandscapeRight = 3, LandscapeLeft = 4 };

struct DeviceProfile {
    DeviceKind kind = DeviceKind::Phone;
    std::string name;                 // "phone", "phone-retina", "tall-phone", "tablet", "tablet-retina", "notched-phone"
    UserInterfaceIdiom idiom = UserInterfaceIdiom::Phone;
    float scale = 1;                  // pixels per point of the main screen
    Size screenSize;                  // main screen bounds in points, landscape (width > height)
    Size preferredModeSize;           // the screen's mode in pixels as the hardware reports it: portrait
    std::string model;                // "Phone" or "Tablet"
    std::string systemName = "Linux";
    std::string systemVersion = "6.1.3";
    InterfaceOrientation orientation = InterfaceOrientation::LandscapeRight;
    bool statusBarHidden = true;      // the game runs full screen
    float statusBarHeight = 20;       // points, when shown
    EdgeInsets safeAreaInsets;        // points kept clear of the screen's cut-outs; zero without any

    [[nodiscard]] static DeviceProfile forKind(DeviceKind kind);
    // nullopt for an unknown name.
    [[nodiscard]] static std::optional<DeviceProfile> named(std::string_view name);
    [[nodiscard]] static std::vector<std::string> names();

    // The process-wide profile; phone until set.
    [[nodiscard]] static DeviceProfile current();
    static void setCurrent(const DeviceProfile& profile);

    // Main screen bounds in pixels.
    [[nodiscard]] Size pixelSize() const { return {screenSize.width * scale, screenSize.height * scale}; }
    // The status bar's frame in points; empty when hidden.
    [[nodiscard]] Rect statusBarFrame() const;
};

}  // namespace host
