/*
 * Decodes TGA bytes into a record with one fixed layout, whatever row order the file uses. A file
 * is read whole, then handed to the in-memory entry, which runs one decoder over a bounds-checked
 * reader. The decoder goes strictly forward: header, image ID, colour map, pixels, and last the
 * row flip. Failures travel as status codes, and the in-memory entry clears the pixels for any
 * status but success.
 */
#include "engine/support/GXTGALoader.h"

#include <unistd.h>

#include <algorithm>
#include <new>

#include "engine/support/GXZipUtils.h"

namespace {

constexpr size_t kHeaderLength = 18;
constexpr uint8_t kTypeColourMapped = 1, kTypeTrueColour = 2, kTypeGrey = 3, kTypeRunLength = 10;
constexpr uint8_t kDescriptorTopDown = 0x20;

// The low byte comes first: 0x34, 0x12 gives 0x1234.
uint16_t littleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Reads the bytes in order; any read past the end fails and stays failed.
class ByteReader {
public:
    // Borrows the bytes, which must outlive the reader.
    ByteReader(const uint8_t* data, size_t length) : _data(data), _end(data + length) {}
    bool read(uint8_t* out, size_t n) {
        // Compares lengths before moving, so the position never passes the end; a refused read
        // leaves the output and the position as they were.
        if (remaining() < n) return false;
        std::copy_n(_data, n, out);
        _data += n;
        return true;
    }
    bool skip(size_t n) {
        if (remaining() < n) return false;
        _data += n;
        return true;
    }
    [[nodiscard]] size_t remaining() const { return static_cast<size_t>(_end - _data); }

private:
    const uint8_t* _data;
    const uint8_t* _end;
};

// The file stores blue first. An alpha byte at index 3 stays put, and pixels of one or two bytes
// are left alone.
void swapRedAndBlue(uint8_t* pixel, int bytesPerPixel) {
    if (bytesPerPixel >= 3) std::swap(pixel[0], pixel[2]);
}

bool readTgaPixels(ByteReader& in, sImageTGA& image) {
    if (!in.read(image.pixels.data(), image.pixels.size())) return false;
    const int bpp = image.bytesPerPixel();
    if (bpp < 3) return true;
    for (size_t i = 0; i < image.pixels.size(); i += static_cast<size_t>(bpp)) swapRedAndBlue(&image.pixels[i], bpp);
    return true;
}

// Packets hold 1 to 128 pixels: a header byte, then one pixel repeated (bit 7 set) or that many
// raw pixels. Packets may cross rows. A stream that ends before the last pixel is a read error.
bool readTgaRunLengthPixels(ByteReader& in, sImageTGA& image) {
    const int bpp = image.bytesPerPixel();
    // The divisor is kept at 1 or more so that a zero pixel size cannot divide by zero.
    const size_t total = image.pixels.size() / static_cast<size_t>(std::max(bpp, 1));
    uint8_t* out = image.pixels.data();
    size_t done = 0;
    while (done < total) {
        uint8_t header = 0;
        if (!in.read(&header, 1)) return false;
        // The low seven bits hold the count less one: 0x83 means 4 pixels. The cap keeps a last
        // packet that claims more than the image has left from writing past the buffer.
        const size_t count = std::min<size_t>((header & 0x7F) + 1u, total - done);
        if (header & 0x80) {
            // Four bytes are enough, as depths over 32 bits were refused before decoding.
            uint8_t pixel[4] = {};
            if (!in.read(pixel, static_cast<size_t>(bpp))) return false;
            swapRedAndBlue(pixel, bpp);
            for (size_t i = 0; i < count; ++i, out += bpp) std::copy_n(pixel, bpp, out);
        } else {
            for (size_t i = 0; i < count; ++i, out += bpp) {
                if (!in.read(out, static_cast<size_t>(bpp))) return false;
                swapRedAndBlue(out, bpp);
            }
        }
        done += count;
    }
    return true;
}

void flipTgaRows(sImageTGA& image) {
    const size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(image.bytesPerPixel());
    // Half the height is enough, as each step swaps a pair. With height 3 only rows 0 and 2 change
    // places; with height 0 or 1 nothing moves.
    for (int y = 0; y < image.height / 2; ++y) {
        uint8_t* top = image.pixels.data() + static_cast<size_t>(y) * rowBytes;
        uint8_t* bottom = image.pixels.data() + static_cast<size_t>(image.height - 1 - y) * rowBytes;
        std::swap_ranges(top, top + rowBytes, bottom);
    }
    image.rowsTopDown = false;
}

// The fewest bytes that can encode `pixels` pixels: raw data, or packets of 128 repeats.
size_t minimumPixelBytes(uint8_t type, size_t pixels, size_t bytesPerPixel) {
    if (type != kTypeRunLength) return pixels * bytesPerPixel;
    // Rounds up to whole packets: 300 pixels of 3 bytes need at least 3 packets of 4 bytes, so 12
    // bytes, against 900 raw.
    return (pixels + 127) / 128 * (1 + bytesPerPixel);
}

// Fills the record as it goes, so a refused image may still carry its type and depth. The checks
// must come before the allocation, and the flip after the last pixel is in.
int32_t load(ByteReader& in, sImageTGA& image) {
    uint8_t header[kHeaderLength];
    if (!in.read(header, kHeaderLength)) return kTgaReadError;
    const uint8_t idLength = header[0];
    const bool hasColourMap = header[1] == 1;
    const uint16_t colourMapEntries = littleEndian16(header + 5);
    const uint8_t colourMapEntryBits = header[7];
    image.imageType = header[2];
    const uint16_t width = littleEndian16(header + 12), height = littleEndian16(header + 14);
    image.bitsPerPixel = header[16];
    image.rowsTopDown = (header[17] & kDescriptorTopDown) != 0;
    if (image.imageType == kTypeColourMapped) return kTgaColourMapped;
    if (image.imageType != kTypeTrueColour && image.imageType != kTypeGrey && image.imageType != kTypeRunLength)
        return kTgaUnsupported;
    // The record keeps sizes as signed 16-bit values; a larger one would turn negative in the
    // casts below.
    if (width > INT16_MAX || height > INT16_MAX || image.bitsPerPixel < 8 || image.bitsPerPixel > 32)
        return kTgaUnsupported;
    image.width = static_cast<int16_t>(width);
    image.height = static_cast<int16_t>(height);
    // The image ID, then any colour map (of no use to these types), stand between the header and
    // the pixels.
    if (!in.skip(idLength)) return kTgaReadError;
    // Entry sizes round up to whole bytes: 3 entries of 15 bits take 3 * 2 = 6 bytes.
    if (hasColourMap && !in.skip(size_t{colourMapEntries} * ((colourMapEntryBits + 7u) / 8u))) return kTgaReadError;

    const size_t bpp = static_cast<size_t>(image.bytesPerPixel());
    const size_t pixelCount = size_t{width} * height;
    // A file too short for its pixels is refused before the buffer is made, so a small hostile
    // header cannot ask for gigabytes.
    if (in.remaining() < minimumPixelBytes(image.imageType, pixelCount, bpp)) return kTgaReadError;
    try {
        image.pixels.resize(pixelCount * bpp);
    } catch (const std::bad_alloc&) {
        return kTgaOutOfMemory;
    }
    // The length check above is only a lower bound for run-length data, so decoding can still run
    // out of bytes here.
    const bool read = image.imageType == kTypeRunLength ? readTgaRunLengthPixels(in, image) : readTgaPixels(in, image);
    if (!read) return kTgaReadError;
    if (image.rowsTopDown) flipTgaRows(image);
    return kTgaLoaded;
}

}  // namespace

std::unique_ptr<sImageTGA> loadTgaData(const uint8_t* data, size_t length) {
    auto image = std::make_unique<sImageTGA>();
    ByteReader in(data, length);
    image->status = load(in, *image);
    // A failed decode may have filled part of the buffer; callers must not see half an image.
    if (image->status != kTgaLoaded) image->pixels = {};
    return image;
}

std::unique_ptr<sImageTGA> loadTgaFile(const char* path) {
    const auto failed = [](int32_t status) {
        auto image = std::make_unique<sImageTGA>();
        image->status = status;
        return image;
    };
    // Asked first because the file read answers -1 both for a file it cannot open and for one it
    // cannot read whole.
    if (!path || access(path, R_OK) != 0) return failed(kTgaCannotOpen);
    std::vector<uint8_t> bytes;
    const int32_t length = loadFileIntoMemory(path, bytes, kGXMaxLoadedFileLength);
    if (length == kGXFileTooLarge) return failed(kTgaFileTooLarge);
    if (length < 0) return failed(kTgaReadError);
    // An empty file gets this far and fails on its header. The file bytes can go on return, since
    // the pixels are in a buffer of their own.
    return loadTgaData(bytes.data(), bytes.size());
}

// The record must have left its unique_ptr first, or it would be deleted twice.
void freeTgaImage(sImageTGA* image) { delete image; }
