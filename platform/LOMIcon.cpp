/*
 * Builds icons from bytes in memory or from an image file, hashing the bytes it was given before
 * the icon takes its data.
 */
#include "platform/LOMIcon.h"

#include "base/fs/FileManager.h"
#include "host/Image.h"
#include "platform/LOMApplication.h"

LOMIcon::LOMIcon(base::Data data, std::string dataHash, LOMIconSize size, bool prerendered)
    : _prerendered(prerendered), _data(std::move(data)), _dataHash(std::move(dataHash)), _size(size) {}

base::Ref<LOMIcon> LOMIcon::iconWithData(base::Data data, LOMIconSize size, bool prerendered) {
    // Hashed before the next line moves the data away.
    std::string hash = LOMSHA1HexStringFromData(data);
    return base::make<LOMIcon>(std::move(data), std::move(hash), size, prerendered);
}

base::Ref<LOMIcon> LOMIcon::iconWithPNGImageAtPath(const std::filesystem::path& path, LOMIconSize size,
                                                   bool prerendered) {
    auto bytes = base::FileManager::readFile(path);
    if (!bytes || bytes->empty()) return nullptr;
    // Taken from the file's bytes, not the PNG made below, so the stored hash need not match the
    // stored data.
    std::string hash = LOMSHA1HexStringFromData(*bytes);
    auto image = host::Image::imageWithData(*bytes);
    if (!image) return nullptr;
    auto png = image->PNGRepresentation();
    if (png.empty()) return nullptr;
    return base::make<LOMIcon>(std::move(png), std::move(hash), size, prerendered);
}
