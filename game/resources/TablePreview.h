// A still of the laid party table as a device shows it, built from the generated files and the
// device's layout list, with the layout's boxes outlined: drop areas, pour boxes, tap areas.
// For the contact sheets; any thread.
#pragma once

#include <filesystem>
#include <string>

#include "game/resources/Canvas.h"
#include "host/DeviceProfile.h"

namespace resgen {

// One pixel per point of the device's window. Throws std::runtime_error when a file is missing.
Pixmap drawTablePreview(const std::filesystem::path& resources, const host::DeviceProfile& device,
                        const std::string& theme);

}  // namespace resgen
