// The layout lists: "Settings*.plist" per kind of device and "Customizations.plist". Positions
// are placed in design points (the phone's window) and mapped onto each device's window.
// Plain functions over values; any thread.
#pragma once

#include <string>

#include "base/value/Value.h"
#include "host/DeviceProfile.h"

namespace resgen {

// Where a design point lands in a window: k device points per design point around the window's
// centre, and on windows roomier than the design the table's places spread out by spreadX/Y.
struct LayoutFrame {
    float k = 1;
    float spreadX = 1;
    float spreadY = 1;
    float windowWidth = 480;
    float windowHeight = 320;
    // Points kept clear at the left and right of the landscape window: a notched screen's
    // sensor housing and rounded corners (its upright top inset), else 0.
    float sideInset = 0;
};
[[nodiscard]] LayoutFrame layoutFrame(const host::DeviceProfile& device);

// The layout dictionary for the device's window: chapter "Common" and one chapter per theme.
[[nodiscard]] base::Value layoutList(const LayoutFrame& frame);
// The customizations dictionary; the game reads none of its keys.
[[nodiscard]] base::Value customizations();

// Geometry strings in points, as the layout lists write them.
[[nodiscard]] std::string pointString(float x, float y);
[[nodiscard]] std::string sizeString(float w, float h);
[[nodiscard]] std::string rectString(float x, float y, float w, float h);
// The same strings read back; zeros where they do not read.
struct GeometryPair {
    double x = 0, y = 0;  // a point, or a size's width and height
};
struct GeometryRect {
    double x = 0, y = 0, w = 0, h = 0;
};
[[nodiscard]] GeometryPair pairFromString(const std::string& text);
[[nodiscard]] GeometryRect rectFromString(const std::string& text);

}  // namespace resgen
