// A contact sheet: one PNG showing every picture a device profile loads (sheet textures and
// picture files), each with its file name, for a person to review the art at a glance.
#pragma once

#include <filesystem>

#include "host/DeviceProfile.h"

namespace resgen {

// Reads the pictures from `resources` and writes the sheet to `file`, and beside it a still of the
// laid table per theme ("<profile>-table-<Theme>.png"). Throws
// std::runtime_error when a picture the device loads is missing or unreadable.
void writeContactSheet(const std::filesystem::path& resources, const host::DeviceProfile& device,
                       const std::filesystem::path& file);

}  // namespace resgen
