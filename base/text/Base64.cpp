/*
 * Converts bytes to Base64 text and back, using one alphabet string and a reverse table computed
 * from it at compile time. Decoding first turns characters into 6-bit values, under strict or
 * lenient rules, and then packs those values into bytes in a shared helper. The strict mode
 * reports bad text as nullopt, while the lenient one always returns a result.
 */
#include "base/text/Base64.h"

#include <array>

namespace base {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeValues() {
    std::array<int8_t, 256> values{};
    // Zero is the value of 'A', so characters outside the alphabet need -1 to be told apart; '='
    // is among them.
    for (auto& v : values) v = -1;
    for (int i = 0; i < 64; ++i) values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return values;
}
constexpr std::array<int8_t, 256> kValues = makeValues();

// Decodes groups of alphabet values; a final group of n < 4 gives n - 1 bytes.
std::vector<uint8_t> decodeValues(const std::vector<uint8_t>& v) {
    std::vector<uint8_t> out;
    // The extra 2 covers a partial last group: 7 values reserve 3 + 2 = 5 bytes, exactly what they
    // yield.
    out.reserve(v.size() / 4 * 3 + 2);
    size_t i = 0;
    for (; i + 4 <= v.size(); i += 4) {
        const uint32_t n = v[i] << 18 | v[i + 1] << 12 | v[i + 2] << 6 | v[i + 3];
        out.push_back(static_cast<uint8_t>(n >> 16));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(n));
    }
    const size_t rest = v.size() - i;
    // A single leftover value carries 6 bits, too few for a byte, and is dropped. Only the lenient
    // mode can get here with one.
    if (rest >= 2) {
        const uint32_t n = v[i] << 18 | v[i + 1] << 12 | (rest == 3 ? v[i + 2] << 6 : 0);
        out.push_back(static_cast<uint8_t>(n >> 16));
        if (rest == 3) out.push_back(static_cast<uint8_t>(n >> 8));
    }
    return out;
}

}  // namespace

std::string base64Encode(std::span<const uint8_t> bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t n = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits. The single byte 0x4D gives n = 0x4D0000, whose top two
        // 6-bit values are 19 and 16, so the output is "TQ==".
        const uint32_t n = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64Encode(std::string_view bytes) {
    return base64Encode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text, Base64Decoding mode) {
    std::vector<uint8_t> values;
    values.reserve(text.size());
    if (mode == Base64Decoding::IgnoreUnknownCharacters) {
        for (const char c : text) {
            // The cast matters where char is signed: a byte above 127 would otherwise be a
            // negative index.
            const int8_t v = kValues[static_cast<uint8_t>(c)];
            if (v >= 0) values.push_back(static_cast<uint8_t>(v));
        }
        return decodeValues(values);
    }
    size_t padding = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int8_t v = kValues[static_cast<uint8_t>(c)];
        if (v < 0 || padding > 0) return std::nullopt;  // unknown, or data after padding
        values.push_back(static_cast<uint8_t>(v));
    }
    // Exactly the padding that completes the last group of four.
    const size_t tail = values.size() % 4;
    // Two leftover values need two '=' and three need one; the outer % 4 makes a full last group
    // need none. "TQ==" passes, "TQ" and "TQ=" fail, and empty text gives an empty vector.
    if (tail == 1 || padding != (4 - tail) % 4) return std::nullopt;
    return decodeValues(values);
}

}  // namespace base
