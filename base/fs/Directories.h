// The application's folders, all under one home directory: Documents, Library, Library/Caches,
// Library/Application Support, Library/Preferences and tmp. Any thread.
// The home is $DARIR_HOME, else $XDG_DATA_HOME/darir, else ~/.local/share/darir; tests may move it.
#pragma once

#include <filesystem>

namespace base {

// The home directory, created on first use.
[[nodiscard]] std::filesystem::path homeDirectory();
// Points the home elsewhere (tests); an empty path goes back to the environment's choice.
void setHomeDirectory(const std::filesystem::path& home);

// Each folder is created (with its parents) when asked for and missing. A folder that cannot be
// created is still returned; the failure is logged once and shows when it is used.
[[nodiscard]] std::filesystem::path documentsDirectory();
[[nodiscard]] std::filesystem::path libraryDirectory();
[[nodiscard]] std::filesystem::path cachesDirectory();
[[nodiscard]] std::filesystem::path applicationSupportDirectory();
[[nodiscard]] std::filesystem::path preferencesDirectory();
[[nodiscard]] std::filesystem::path temporaryDirectory();

}  // namespace base
