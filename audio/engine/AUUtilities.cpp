#include "audio/engine/AUUtilities.h"

#include <filesystem>

std::string AUUtilities::fullPathFromRelativePath(const std::string& relPath) {
    if (relPath.empty()) return {};
    std::error_code ec;
    const std::filesystem::path path(relPath);
    if (path.is_absolute()) return std::filesystem::is_regular_file(path, ec) ? relPath : std::string();
    return std::filesystem::is_regular_file(path, ec) ? std::filesystem::absolute(path, ec).string() : std::string();
}
