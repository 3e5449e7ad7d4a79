// A still of the laid party table as a device shows it, built from the generated files and the
// device's layout list, with the layout's boxes outlined: drop areas, pour boxes, tap areas.
// For the contact sheets; a SheetFrames and the stills drawn from it stay on one thread.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "base/value/Value.h"
#include "game/resources/Canvas.h"
#include "host/DeviceProfile.h"

namespace resgen {

// Frames of a device's sheets, cut out of their textures. Each sheet's property list and texture is
// read once, however many frames and stills it gives: the themes' stills share most of their sheets.
class SheetFrames {
public:
    SheetFrames(std::filesystem::path resources, host::DeviceProfile device);

    // The frame `name` of the sheet (as the game names it). Throws std::runtime_error when the sheet
    // or its texture is missing or unreadable.
    Pixmap frame(const std::string& sheet, const std::string& name);

    [[nodiscard]] const std::filesystem::path& resources() const { return _resources; }
    [[nodiscard]] const host::DeviceProfile& device() const { return _device; }

private:
    std::filesystem::path _resources;
    host::DeviceProfile _device;
    std::map<std::filesystem::path, base::Value> _plists;
    std::map<std::filesystem::path, Pixmap> _textures;
};

// One pixel per point of the device's window, the frames taken from `frames`. Throws
// std::runtime_error when a file is missing.
Pixmap drawTablePreview(SheetFrames& frames, const std::string& theme);

}  // namespace resgen
