// Inflation of zlib/gzip buffers, gzip and ".gxz" files, and whole-file reads.
// Plain functions, any thread. Results are vectors owned by the caller.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest output any of these functions produces; bigger streams (and GXZ headers that
// announce more) fail rather than exhaust memory.
inline constexpr uint32_t kGXInflateMaxLength = 256u * 1024 * 1024;
inline constexpr uint32_t kGXInflateDefaultHint = 256 * 1024;

// Inflates a zlib or gzip stream (the header is detected). The output starts at `hint` bytes and
// doubles while needed. Answers the inflated length, 0 with `out` empty on any error.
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

// The whole file; -1 and `out` empty when it cannot be read whole.
int32_t loadFileIntoMemory(const std::string& path, std::vector<uint8_t>& out);
