// Writes the game's whole resource set into a folder (the main bundle's) and a contact sheet per
// device profile into another, in parallel. The same bytes on every run.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "host/DeviceProfile.h"

namespace resgen {

struct GeneratedSet {
    size_t files = 0;
    double seconds = 0;
};

// Empties `resources` and `contactSheets` first. Throws std::runtime_error on the first failure.
GeneratedSet generateResources(const std::filesystem::path& resources, const std::filesystem::path& contactSheets,
                               unsigned threads);

// Every device profile the set is made for.
std::vector<host::DeviceProfile> deviceProfiles();

// The file a device loads for a name of the set: the name's device twin (see deviceName) with
// the first of the device's file suffixes that exists in `resources` ("-iphone5hd", "-ipad"...).
// Empty when there is none.
std::filesystem::path resolvedFile(const std::filesystem::path& resources, const std::string& name,
                                   const host::DeviceProfile& device);
// The texture a device loads for a sheet of the set ("Tray.plist"), found as the texture cache finds it.
std::filesystem::path resolvedSheetTexture(const std::filesystem::path& resources, const std::string& sheet,
                                           const host::DeviceProfile& device);

}  // namespace resgen
