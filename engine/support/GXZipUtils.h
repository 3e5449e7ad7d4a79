// Inflation of zlib/gzip buffers, gzip and ".gxz" files, and whole-file reads.
// Plain functions, any thread. Results are vectors owned by the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The largest output any of these functions produces; bigger streams (and GXZ headers that
// announce more) fail rather than exhaust memory.
inline constexpr uint32_t kGXInflateMaxLength = 256u * 1024 * 1024;
inline constexpr uint32_t kGXInflateDefaultHint = 256 * 1024;

// Inflates a zlib or gzip stream (the header is detected). The output grows as the stream fills it,
// doubling from `hint` bytes or 16 KiB, whichever is less, so a hint past the stream's length costs
// nothing. Answers the inflated length, 0 with `out` empty on any error.
int32_t inflateMemoryWithHint(const uint8_t* in, uint32_t inLength, std::vector<uint8_t>& out,
                              uint32_t hint, uint32_t maxLength = kGXInflateMaxLength);
int32_t inflateMemory(const uint8_t* in, uint32_t inLength, std::vector<uint8_t>& out);

// Reads a gzip file (or a plain one, which gzip reading passes through); -1 and `out` empty on error,
// a gzip stream that ends early included.
int32_t inflateGzipFile(const std::string& path, std::vector<uint8_t>& out);

// Reads a ".gxz" file: 16-byte big-endian header "GXZ!", type 0, version below 3, reserved,
// uncompressed length, then a zlib stream. -1 and `out` empty unless the stream inflates to
// exactly the announced length.
int32_t inflateGxzFile(const std::string& path, std::vector<uint8_t>& out);

// The most bytes the engine's loaders read from one file (maps, property lists, TGA images, plain
// PVR textures). Real files are far smaller; a larger one is refused by its size before any of it
// is read.
inline constexpr size_t kGXMaxLoadedFileLength = 64u * 1024 * 1024;
// What loadFileIntoMemory answers for a file longer than the limit it was given.
inline constexpr int32_t kGXFileTooLarge = -2;

// The whole file; -1 and `out` empty when it cannot be read whole, kGXFileTooLarge when it holds
// more than maxLength bytes (measured on the open file, before anything is read).
int32_t loadFileIntoMemory(const std::string& path, std::vector<uint8_t>& out, size_t maxLength = INT32_MAX);
