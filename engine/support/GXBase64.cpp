/*
 * Filters the text before the first "=" down to alphabet characters, settles the last unfinished
 * group by whether an "=" was seen, and hands the rest to the shared decoder; base64DecodeAlloc
 * wraps this and turns a failure into length 0.
 */
#include "engine/support/GXBase64.h"

#include <cstdio>
#include <string>

#include "base/text/Base64.h"

namespace {

bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

int base64DecodeInto(std::string_view in, std::vector<uint8_t>& out) {
    out.clear();
    const size_t pad = in.find('=');
    std::string symbols;
    symbols.reserve(in.size());
    for (const char c : in.substr(0, pad))
        if (inAlphabet(c)) symbols += c;
    const size_t rest = symbols.size() % 4;
    // A lone symbol holds 6 bits, too few for a byte.
    if (pad != std::string_view::npos && rest == 1) {
        std::fputs("base64Decode: encoding incomplete: at least 2 bits missing\n", stderr);
        return 1;
    }
    // Six symbols without "=" are cut to four and give 3 bytes; with "=" all six stay and give 4.
    if (pad == std::string_view::npos) symbols.resize(symbols.size() - rest);
    // The shared decoder turns a final group of two or three into one or two bytes.
    out = *base::base64Decode(symbols, base::Base64Decoding::IgnoreUnknownCharacters);
    return 0;
}

int32_t base64DecodeAlloc(std::string_view in, std::vector<uint8_t>& out) {
    if (base64DecodeInto(in, out) != 0) {
        std::fputs("Base64Utils: error decoding\n", stdout);
        std::fflush(stdout);
        out = {};
        return 0;
    }
    return static_cast<int32_t>(out.size());
}
