// MD5, SHA-1 and SHA-256 digests of bytes, raw or as lower-case hex. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace base {

std::array<uint8_t, 16> md5(std::span<const uint8_t> bytes);
std::array<uint8_t, 16> md5(std::string_view bytes);
std::array<uint8_t, 20> sha1(std::span<const uint8_t> bytes);
std::array<uint8_t, 20> sha1(std::string_view bytes);
std::array<uint8_t, 32> sha256(std::span<const uint8_t> bytes);
std::array<uint8_t, 32> sha256(std::string_view bytes);

// Lower-case hexadecimal of the digest (32, 40 and 64 digits).
std::string md5Hex(std::span<const uint8_t> bytes);
std::string md5Hex(std::string_view bytes);
std::string sha1Hex(std::span<const uint8_t> bytes);
std::string sha1Hex(std::string_view bytes);
std::string sha256Hex(std::span<const uint8_t> bytes);
std::string sha256Hex(std::string_view bytes);

}  // namespace base
