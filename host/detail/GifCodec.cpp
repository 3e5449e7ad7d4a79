// GIF through giflib: the first frame only, placed on the logical screen, transparent elsewhere.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/detail/ImageCodecs.h"

namespace host::detail {

namespace {

struct Source {
    const uint8_t* bytes;
    size_t size;
    size_t offset = 0;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
    auto* source = static_cast<Source*>(gif->UserData);
    const size_t n = std::min(static_cast<size_t>(std::max(wanted, 0)), source->size - source->offset);
    std::memcpy(out, source->bytes + source->offset, n);
    source->offset += n;
    return static_cast<int>(n);
}

struct GifCloser {
    void operator()(GifFileType* gif) const {
        int ignored = 0;
        DGifCloseFile(gif, &ignored);
    }
};

std::string gifError(int code) {
    const char* text = GifErrorString(code);
    return std::string("corrupt GIF: ") + (text ? text : "unknown error");
}

size_t le16(const uint8_t* p) { return p[0] | (static_cast<size_t>(p[1]) << 8); }

// Past a chain of data sub-blocks (length byte, bytes, ..., zero).
size_t skipSubBlocks(const uint8_t* bytes, size_t size, size_t at) {
    while (at < size) {
        const size_t n = bytes[at++];
        if (n == 0) break;
        at += n;
    }
    return at;
}

// How the blocks are read: as the file format lays them out, or as giflib's whole-file reader (DGifSlurp)
// reads them. That reader takes the chain of sub-blocks after an extension whose first sub-block is empty
// for the extension's too, so it finds frames where the format has none.
enum class Reading { AsLaidOut, AsWholeFileReader };

// Walks the blocks after the header and the global colour table, calling extension() for each extension
// block and frame(width, height) for each frame; one answering false ends the walk. Answers whether the
// walk ended at the trailer.
template <class Extension, class Frame>
bool walkBlocks(const uint8_t* bytes, size_t size, Reading reading, Extension&& extension, Frame&& frame) {
    if (size < 13) return false;
    size_t at = 13;
    if (bytes[10] & 0x80) at += size_t(3) << ((bytes[10] & 7) + 1);
    while (at < size) {
        const uint8_t kind = bytes[at++];
        if (kind == 0x21) {
            const size_t firstSubBlock = at + 1;
            at = skipSubBlocks(bytes, size, firstSubBlock);
            if (reading == Reading::AsWholeFileReader && at == firstSubBlock + 1) at = skipSubBlocks(bytes, size, at);
            if (!extension()) return false;
        } else if (kind == 0x2C) {
            if (at + 9 > size) return false;
            const size_t w = le16(bytes + at + 4), h = le16(bytes + at + 6);
            const uint8_t packed = bytes[at + 8];
            at += 9;
            if (packed & 0x80) at += size_t(3) << ((packed & 7) + 1);
            at = skipSubBlocks(bytes, size, at + 1);
            if (!frame(w, h)) return false;
        } else {
            return kind == 0x3B;  // the trailer, or damage the decoder reports
        }
    }
    return false;
}

}  // namespace

bool gifFramesWithinBounds(const uint8_t* bytes, size_t size, std::string* error) {
    if (size < 13) return true;
    const size_t screenW = le16(bytes + 6), screenH = le16(bytes + 8);
    const size_t budget = 4 * Image::MaximumBytes;
    size_t cost = 0, blocks = 0;
    bool within = true;
    const auto counted = [&] {
        if (++blocks <= MaximumGIFBlocks) return true;
        if (error) *error = "GIF of more than " + std::to_string(MaximumGIFBlocks) + " frames and extension blocks";
        return within = false;
    };
    // Read as the reader that holds every frame's raster reads them, so that no frame it reads goes unchecked.
    walkBlocks(bytes, size, Reading::AsWholeFileReader, counted, [&](size_t w, size_t h) {
        if (!counted()) return false;
        if (!Image::isAllowedSize(static_cast<double>(w), static_cast<double>(h))) {
            if (error) *error = sizeError("GIF frame", static_cast<long>(w), static_cast<long>(h));
            return within = false;
        }
        cost += w * h + screenW * screenH * 4;
        if (cost > budget) {
            if (error) *error = "GIF frames take more than " + std::to_string(budget >> 20) + " MiB";
            return within = false;
        }
        return true;
    });
    return within;
}

bool gifReachesTrailer(const uint8_t* bytes, size_t size) {
    return size >= 6 && std::memcmp(bytes, "GIF8", 4) == 0 &&
           walkBlocks(bytes, size, Reading::AsLaidOut, [] { return true; }, [](size_t, size_t) { return true; });
}

base::Ref<Image> decodeGIF(const uint8_t* bytes, size_t size, std::string* error) {
    Source source{bytes, size};
    int code = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&source, readFromMemory, &code));
    if (!gif) {
        if (error) *error = gifError(code);
        return nullptr;
    }
    int transparent = -1;
    for (;;) {
        GifRecordType record;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) break;
        if (record == TERMINATE_RECORD_TYPE) {
            if (error) *error = "GIF without a frame";
            return nullptr;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            int function = 0;
            GifByteType* data = nullptr;
            if (DGifGetExtension(gif.get(), &function, &data) == GIF_ERROR) break;
            while (data) {
                if (function == GRAPHICS_EXT_FUNC_CODE && data[0] >= 4) {
                    GraphicsControlBlock block;
                    if (DGifExtensionToGCB(data[0], data + 1, &block) == GIF_OK) transparent = block.TransparentColor;
                }
                if (DGifGetExtensionNext(gif.get(), &data) == GIF_ERROR) {
                    if (error) *error = gifError(gif->Error);
                    return nullptr;
                }
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) break;

        const GifImageDesc& frame = gif->Image;
        const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!map) {
            if (error) *error = "corrupt GIF: no colour table";
            return nullptr;
        }
        // Some files put the first frame beyond a zero logical screen: the frame then defines it.
        const long screenW = std::max<long>(gif->SWidth, frame.Left + frame.Width);
        const long screenH = std::max<long>(gif->SHeight, frame.Top + frame.Height);
        const size_t count = rgbaByteCount(screenW, screenH);
        if (count == 0 || frame.Width <= 0 || frame.Height <= 0 || frame.Left < 0 || frame.Top < 0) {
            if (error) *error = sizeError("GIF", screenW, screenH);
            return nullptr;
        }
        std::vector<uint8_t> pixels(count, 0);
        std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
        // Interlaced frames arrive in four passes.
        static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        std::vector<int> order;
        if (frame.Interlace) {
            for (int pass = 0; pass < 4; ++pass)
                for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) order.push_back(y);
        } else {
            for (int y = 0; y < frame.Height; ++y) order.push_back(y);
        }
        for (int y : order) {
            if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR) {
                if (error) *error = gifError(gif->Error);
                return nullptr;
            }
            uint8_t* out = &pixels[((static_cast<size_t>(frame.Top) + y) * screenW + frame.Left) * 4];
            for (int x = 0; x < frame.Width; ++x, out += 4) {
                const int index = line[static_cast<size_t>(x)];
                if (index == transparent || index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue, out[3] = 255;
            }
        }
        const bool covers = frame.Left == 0 && frame.Top == 0 && frame.Width == screenW && frame.Height == screenH;
        const bool alpha = transparent >= 0 || !covers;
        return base::make<Image>(static_cast<int>(screenW), static_cast<int>(screenH), std::move(pixels),
                                 alpha ? ImageAlphaInfo::Last : ImageAlphaInfo::None, ImageColorSpace::RGB,
                                 alpha ? 32 : 24, ImageFormat::GIF);
    }
    if (error) *error = gifError(gif->Error);
    return nullptr;
}

}  // namespace host::detail
