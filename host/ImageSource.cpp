/*
 * Answers questions about a PNG, JPEG or GIF from its raw bytes, which may stop short. PNG and
 * JPEG sizes are read straight from the header, and their pixels are decoded on each request,
 * falling back to a partial decode when the whole one fails. GIFs take another path: the first
 * question about frames parses the file and composes them all on one canvas, and later calls share
 * that stored result. The bytes are copied in at creation and not changed afterwards, so more data
 * needs a new source.
 */
#include "host/ImageSource.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "host/detail/ImageCodecs.h"

namespace host {

namespace {

uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t be32(const uint8_t* p) { return (be16(p) << 16) | be16(p + 2); }

// The orientation tag (0x0112) of IFD0 in a TIFF block, as found in a JPEG's Exif segment.
std::optional<int> tiffOrientation(const uint8_t* tiff, size_t size) {
    // The TIFF header takes eight bytes: byte order, a magic number, then at offset 4 the position
    // of the first directory.
    if (size < 8) return std::nullopt;
    const bool little = tiff[0] == 'I' && tiff[1] == 'I';
    if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return std::nullopt;
    // These readers check no bounds, so each use below comes after a size check.
    auto u16 = [&](size_t at) -> uint32_t { return little ? (tiff[at] | (tiff[at + 1] << 8)) : be16(tiff + at); };
    auto u32 = [&](size_t at) -> uint32_t { return little ? (u16(at) | (u16(at + 2) << 16)) : be32(tiff + at); };
    const size_t ifd = u32(4);
    if (ifd + 2 > size) return std::nullopt;
    const size_t entries = u16(ifd);
    for (size_t i = 0; i < entries; ++i) {
        // A directory is a two-byte count followed by 12-byte entries: tag at 0, type at 2, count
        // at 4, value at 8. With the directory at 8, the second entry starts at 8 + 2 + 12 = 22.
        const size_t at = ifd + 2 + i * 12;
        if (at + 12 > size) break;
        // Type 3 is a 16-bit value, small enough to sit in the entry itself. It fills the first
        // two of the four value bytes in either byte order.
        if (u16(at) == 0x0112 && u16(at + 2) == 3) return static_cast<int>(u16(at + 8));
    }
    return std::nullopt;
}

struct JpegHeader {
    int width = 0, height = 0;
    std::optional<int> orientation;
};

// Walks the markers up to the frame header; nothing when the frame header has not arrived.
std::optional<JpegHeader> readJpegHeader(const uint8_t* p, size_t size) {
    JpegHeader header;
    size_t at = 2;
    while (at + 4 <= size) {
        if (p[at] != 0xFF) return std::nullopt;
        const uint8_t marker = p[at + 1];
        // Extra 0xFF bytes may pad the space before a marker, so move one byte and look again.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // The length counts its own two bytes but not the marker's. A length of 16 means 14 bytes
        // of content, and the next marker lies 18 bytes on.
        const size_t length = be16(p + at + 2);
        // A smaller length would make the subtraction below wrap round to a huge size.
        if (length < 2) return std::nullopt;
        const uint8_t* segment = p + at + 4;
        const size_t available = std::min(length - 2, size - (at + 4));
        if (marker == 0xE1 && available >= 6 && std::memcmp(segment, "Exif\0\0", 6) == 0 && available == length - 2)
            header.orientation = tiffOrientation(segment + 6, available - 6);
        // C4, C8 and CC lie inside the range of frame markers but don't start a frame: they are
        // Huffman tables, a reserved code and arithmetic coding conditions.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // One byte of sample precision, then two each for height and width, height first.
            if (available < 5) return std::nullopt;
            header.height = static_cast<int>(be16(segment + 1));
            header.width = static_cast<int>(be16(segment + 3));
            return header;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

// The read callback for giflib. UserData points to the bytes and the offset reached so far; at the
// end it returns fewer bytes than wanted, which giflib treats as a failed read.
int readFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* source = static_cast<std::pair<const std::vector<uint8_t>*, size_t>*>(gif->UserData);
    const size_t left = source->first->size() - source->second;
    const size_t n = std::min(static_cast<size_t>(std::max(wanted, 0)), left);
    std::memcpy(out, source->first->data() + source->second, n);
    source->second += n;
    return static_cast<int>(n);
}

}  // namespace

// Frames and delays run in parallel: the same index in both means the same frame. Width and height
// are those of the whole screen.
struct ImageSource::Gif {
    int width = 0, height = 0;
    std::vector<base::Ref<Image>> frames;
    std::vector<std::optional<double>> delays;  // seconds
};

ImageSource::ImageSource(std::vector<uint8_t> bytes, ImageFormat format) : _bytes(std::move(bytes)), _format(format) {}

ImageSource::~ImageSource() = default;

bool ImageSource::isWholeGIF(const uint8_t* bytes, size_t size) {
    return bytes && detail::gifReachesTrailer(bytes, size);
}

base::Ref<ImageSource> ImageSource::create(const uint8_t* bytes, size_t size) {
    if (!bytes || size == 0) return nullptr;
    // The signatures are checked on what has arrived, so a source can start from a few bytes.
    const ImageFormat format = Image::formatBegunBy(bytes, size);
    if (format == ImageFormat::Unknown) return nullptr;
    return base::make<ImageSource>(std::vector<uint8_t>(bytes, bytes + size), format);
}

const ImageSource::Gif* ImageSource::gif() const {
    // A parse that returns null is also remembered, so a refused file is not parsed again.
    std::call_once(_gifParsed, [this] { _gif = parseGif(); });
    return _gif.get();
}

std::unique_ptr<ImageSource::Gif> ImageSource::parseGif() const {
    // The library holds every frame's raster at once, as large as each frame declares itself.
    if (!detail::gifFramesWithinBounds(_bytes.data(), _bytes.size(), nullptr)) return nullptr;
    // giflib keeps the address of this pair and reads through it until the file is closed, so it
    // must outlive the closer below.
    std::pair<const std::vector<uint8_t>*, size_t> source{&_bytes, 0};
    int code = 0;
    GifFileType* file = DGifOpen(&source, readFromMemory, &code);
    if (!file) return nullptr;
    struct Closer {
        GifFileType* f;
        ~Closer() {
            int ignored = 0;
            DGifCloseFile(f, &ignored);
        }
    } closer{file};
    // A file cut short still yields the frames read before the cut; the frame being read when it
    // stopped may be half filled and is left out.
    const int frames = DGifSlurp(file) == GIF_OK ? file->ImageCount : std::max(0, file->ImageCount - 1);
    const int screenW = file->SWidth, screenH = file->SHeight;
    if (screenW <= 0 || screenH <= 0 || detail::rgbaByteCount(screenW, screenH) == 0) return nullptr;
    auto result = std::make_unique<Gif>();
    result->width = screenW;
    result->height = screenH;
    // A file damaged before its first frame declares a screen of up to the largest image but draws nothing on it.
    if (frames == 0) return result;
    // Starts fully transparent and carries over from frame to frame, since a GIF frame may redraw
    // only part of the screen.
    std::vector<uint8_t> canvas(static_cast<size_t>(screenW) * screenH * 4, 0);
    for (int i = 0; i < frames; ++i) {
        const SavedImage& saved = file->SavedImages[i];
        const GifImageDesc& desc = saved.ImageDesc;
        if (!saved.RasterBits) break;
        // These values stand for a frame without a control block: no disposal and no transparent
        // index.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        const bool hasControl = DGifSavedExtensionToGCB(file, i, &control) == GIF_OK &&
                                std::any_of(saved.ExtensionBlocks, saved.ExtensionBlocks + saved.ExtensionBlockCount,
                                            [](const ExtensionBlock& b) { return b.Function == GRAPHICS_EXT_FUNC_CODE; });
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : file->SColorMap;
        if (!map) break;
        // The copy must be taken before the frame is drawn, and costs a full canvas, so it is made
        // just for this disposal mode.
        const std::vector<uint8_t> before = control.DisposalMode == DISPOSE_PREVIOUS ? canvas : std::vector<uint8_t>();
        for (int y = 0; y < desc.Height; ++y) {
            const int cy = desc.Top + y;
            // A frame may stick out of the screen and is clipped. On a screen 8 wide, a frame at
            // Left 6 with Width 4 draws columns 6 and 7 and drops 8 and 9.
            if (cy < 0 || cy >= screenH) continue;
            for (int x = 0; x < desc.Width; ++x) {
                const int cx = desc.Left + x;
                if (cx < 0 || cx >= screenW) continue;
                const int index = saved.RasterBits[static_cast<size_t>(y) * desc.Width + x];
                // Skipped pixels keep what earlier frames left there. An index past the end of the
                // colour map is treated like the transparent one.
                if (index == control.TransparentColor || index >= map->ColorCount) continue;
                uint8_t* out = &canvas[(static_cast<size_t>(cy) * screenW + cx) * 4];
                const GifColorType& c = map->Colors[index];
                out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue, out[3] = 255;
            }
        }
        // Takes a copy of the canvas before disposal, which affects only what the next frame is
        // drawn over.
        result->frames.push_back(base::make<Image>(screenW, screenH, canvas, ImageAlphaInfo::Last, ImageColorSpace::RGB,
                                                   32, ImageFormat::GIF));
        // Delays are stored in hundredths of a second, so 5 becomes 0.05. A stored delay of 0
        // stays distinct from having no control block.
        result->delays.push_back(hasControl ? std::optional<double>(control.DelayTime / 100.0) : std::nullopt);
        // Clears the frame's own rectangle, clipped to the screen, to transparent and not to the
        // file's background colour.
        if (control.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = std::max(0, desc.Top); y < std::min(screenH, desc.Top + desc.Height); ++y)
                for (int x = std::max(0, desc.Left); x < std::min(screenW, desc.Left + desc.Width); ++x)
                    std::memset(&canvas[(static_cast<size_t>(y) * screenW + x) * 4], 0, 4);
        } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
            canvas = before;
        }
    }
    return result;
}

size_t ImageSource::count() const {
    if (_format == ImageFormat::GIF) {
        const Gif* g = gif();
        return g ? g->frames.size() : 0;
    }
    // Needs just a readable header, so a count of 1 doesn't promise that the pixels decode.
    return propertiesAtIndex(0) ? 1 : 0;
}

std::optional<ImageSourceProperties> ImageSource::propertiesAtIndex(size_t index) const {
    ImageSourceProperties properties;
    switch (_format) {
        case ImageFormat::PNG:
            // The IHDR chunk follows the signature: length, type, then width and height.
            if (index != 0 || _bytes.size() < 24) return std::nullopt;
            properties.pixelWidth = static_cast<int>(be32(&_bytes[16]));
            properties.pixelHeight = static_cast<int>(be32(&_bytes[20]));
            return properties;
        case ImageFormat::JPEG: {
            if (index != 0) return std::nullopt;
            const auto header = readJpegHeader(_bytes.data(), _bytes.size());
            if (!header) return std::nullopt;
            properties.pixelWidth = header->width;
            properties.pixelHeight = header->height;
            properties.orientation = header->orientation;
            return properties;
        }
        case ImageFormat::GIF: {
            const Gif* g = gif();
            if (!g || index >= g->frames.size()) return std::nullopt;
            // Each frame reports the screen size, matching its composed image, even if its own
            // rectangle is smaller.
            properties.pixelWidth = g->width;
            properties.pixelHeight = g->height;
            properties.gifDelayTime = g->delays[index];
            properties.gifUnclampedDelayTime = g->delays[index];
            return properties;
        }
        case ImageFormat::Unknown:
            break;
    }
    return std::nullopt;
}

base::Ref<Image> ImageSource::imageAtIndex(size_t index) const {
    if (_format == ImageFormat::GIF) {
        const Gif* g = gif();
        return g && index < g->frames.size() ? g->frames[index] : nullptr;
    }
    if (index != 0) return nullptr;
    // Nothing is kept for PNG and JPEG: each call decodes again and returns a new image.
    if (auto whole = Image::imageWithData(_bytes)) return whole;
    // Data still arriving: the rows that are here.
    if (_format == ImageFormat::PNG) return detail::decodePartialPNG(_bytes.data(), _bytes.size());
    if (_format == ImageFormat::JPEG) return detail::decodePartialJPEG(_bytes.data(), _bytes.size());
    return nullptr;
}

}  // namespace host
