// Reading an encoded image without decoding it all: frame count, per-frame properties (pixel size, EXIF
// orientation, GIF delays) and the decoded frames, also from data that is still arriving.
// Any thread; immutable once made (it keeps its own copy of the bytes). Shared by reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/Image.h"

namespace host {

struct ImageSourceProperties {
    int pixelWidth = 0;
    int pixelHeight = 0;
    std::optional<int> orientation;            // the EXIF value 1-8, when the file has one
    std::optional<double> gifDelayTime;        // seconds, as the frame's control block gives it
    std::optional<double> gifUnclampedDelayTime;
};

class ImageSource : public base::Object {
public:
    // Null for no bytes or bytes that start like no PNG, JPEG or GIF.
    [[nodiscard]] static base::Ref<ImageSource> create(const uint8_t* bytes, size_t size);
    [[nodiscard]] static base::Ref<ImageSource> create(const std::vector<uint8_t>& bytes) {
        return create(bytes.data(), bytes.size());
    }

    // Whether GIF bytes run through to the trailer that ends the file: bytes that stopped early (a download
    // cut short) do not, though their first frames may decode.
    [[nodiscard]] static bool isWholeGIF(const uint8_t* bytes, size_t size);

    [[nodiscard]] ImageFormat format() const { return _format; }
    // Frames of a GIF; 1 for PNG and JPEG once their header is readable; 0 when nothing can be read yet.
    [[nodiscard]] size_t count() const;
    // Nothing while the header has not arrived or the index is out of range.
    [[nodiscard]] std::optional<ImageSourceProperties> propertiesAtIndex(size_t index) const;
    // The decoded frame: a GIF frame is composed over the frames before it as the file's disposal says.
    // From truncated PNG or JPEG data, image 0 holds the rows that arrived, transparent below them.
    [[nodiscard]] base::Ref<Image> imageAtIndex(size_t index) const;

    ImageSource(std::vector<uint8_t> bytes, ImageFormat format);
    ~ImageSource() override;

private:
    struct Gif;
    // The frames, parsed once on first use by whichever thread asks first; the others wait for them.
    const Gif* gif() const;
    std::unique_ptr<Gif> parseGif() const;

    std::vector<uint8_t> _bytes;
    ImageFormat _format;
    mutable std::once_flag _gifParsed;
    mutable std::unique_ptr<Gif> _gif;  // set once, under _gifParsed
};

}  // namespace host
