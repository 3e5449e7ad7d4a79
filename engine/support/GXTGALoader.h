// Reads Truevision TGA images (uncompressed or run-length, true-colour or grey) into memory,
// rows bottom-up and channels in R, G, B(, A) order. Plain functions, any thread; the caller owns
// the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// What a load ended with.
enum : int32_t {
    kTgaLoaded = 0,
    kTgaCannotOpen = 1,
    kTgaReadError = 2,     // a header or pixel read failed, or the file ends before its pixels do
    kTgaColourMapped = 3,  // type 1: not supported
    kTgaOutOfMemory = 4,
    kTgaUnsupported = 5,   // any type but 2, 3 and 10, or a size or depth the record cannot hold
    kTgaFileTooLarge = 6,  // over kGXMaxLoadedFileLength bytes: refused by its size, unread
};

struct sImageTGA {
    int32_t status = kTgaLoaded;
    uint8_t imageType = 0;
    uint8_t bitsPerPixel = 0;  // bytes per pixel = bitsPerPixel / 8
    int16_t width = 0;
    int16_t height = 0;
    // width * height * bytesPerPixel bytes, rows bottom-up; empty unless the load succeeded.
    std::vector<uint8_t> pixels;
    // Set while the rows still stand in the file's top-down order; the flip clears it.
    bool rowsTopDown = false;

    [[nodiscard]] int bytesPerPixel() const { return bitsPerPixel / 8; }
};

// Loads the file at `path`. Never null: a failure shows in `status` with no pixels.
[[nodiscard]] std::unique_ptr<sImageTGA> loadTgaFile(const char* path);
// The same from bytes already in memory.
[[nodiscard]] std::unique_ptr<sImageTGA> loadTgaData(const uint8_t* data, size_t length);
// Frees a record taken out of its owner with `release()`; null is ignored.
void freeTgaImage(sImageTGA* image);
