// The application's icon as sent to the platform's servers: PNG bytes, their hash, pixel size and whether it
// is prerendered. Immutable; any thread; shared through Ref.
#pragma once

#include <filesystem>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"

struct LOMIconSize {
    double width = 0, height = 0;
};

class LOMIcon : public base::Object {
public:
    static constexpr double kMaxSurfaceArea = 23104;  // 152 x 152 pixels

    LOMIcon(base::Data data, std::string dataHash, LOMIconSize size, bool prerendered);
    // The hash is the SHA-1 of the data.
    [[nodiscard]] static base::Ref<LOMIcon> iconWithData(base::Data data, LOMIconSize size, bool prerendered = true);
    // Hash of the file's bytes; data = the image decoded and encoded again as PNG. Null when any step fails.
    [[nodiscard]] static base::Ref<LOMIcon> iconWithPNGImageAtPath(const std::filesystem::path& path, LOMIconSize size,
                                                                   bool prerendered);

    [[nodiscard]] double surfaceArea() const { return _size.width * _size.height; }
    [[nodiscard]] bool isWithinMaxSurfaceArea() const { return surfaceArea() <= kMaxSurfaceArea; }
    [[nodiscard]] bool largerThanSize(LOMIconSize size) const { return surfaceArea() > size.width * size.height; }
    [[nodiscard]] static bool isWithinMaxSurfaceArea(LOMIconSize pixelSize) {
        return pixelSize.width * pixelSize.height <= kMaxSurfaceArea;
    }

    [[nodiscard]] bool prerendered() const { return _prerendered; }
    [[nodiscard]] const base::Data& data() const { return _data; }
    [[nodiscard]] const std::string& dataHash() const { return _dataHash; }
    [[nodiscard]] LOMIconSize size() const { return _size; }

private:
    const bool _prerendered;
    const base::Data _data;
    const std::string _dataHash;
    const LOMIconSize _size;
};
