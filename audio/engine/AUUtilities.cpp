/*
 * Turns a resource path into that of an existing regular file; a directory gives an empty string.
 */
#include "audio/engine/AUUtilities.h"

#include <filesystem>

#include "base/fs/Bundle.h"

std::string AUUtilities::fullPathFromRelativePath(const std::string& relPath) {
    if (relPath.empty()) return {};
    // Passing an error code makes is_regular_file return false on failure instead of throwing.
    std::error_code ec;
    const std::filesystem::path path(relPath);
    if (path.is_absolute()) return std::filesystem::is_regular_file(path, ec) ? relPath : std::string();
    const std::filesystem::path inBundle = base::Bundle::mainBundle()->resourcePath() / path;
    return std::filesystem::is_regular_file(inBundle, ec) ? inBundle.string() : std::string();
}
