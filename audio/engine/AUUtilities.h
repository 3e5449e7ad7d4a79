// Where the audio engine finds its sound and music files.
// Any thread. Stateless.
#pragma once

#include <string>

class AUUtilities {
public:
    // The full path of a resource, ignoring device-resolution variants: an
    // existing absolute path as it is, else the file of that name among the
    // application's resources. Empty when there is no such file.
    [[nodiscard]] static std::string fullPathFromRelativePath(const std::string& relPath);
};
