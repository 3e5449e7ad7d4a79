/*
 * Checks both directions of the conversion against fixed pairs and a round trip of the 256 byte
 * values, then how each decoding mode treats stray characters. Decoded bytes are mostly compared
 * as strings, which keeps failure messages readable.
 */
#include "base/text/Base64.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// A failed decode becomes "<failed>", so it can't pass for a successful decode of nothing, which
// gives "".
std::string text(const std::optional<std::vector<uint8_t>>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<failed>";
}

TEST(Base64, KnownVectorsBothWays) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(std::string_view(plain)), encoded);
        EXPECT_EQ(text(base64Decode(encoded)), plain);
    }
}

TEST(Base64, EveryByteValueRoundTrips) {
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    const std::string encoded = base64Encode(all);
    EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(base64Decode(encoded), all);
}

TEST(Base64, StrictSkipsLineBreaksAndRejectsTheRest) {
    EXPECT_EQ(text(base64Decode("Zm9v\r\nYmFy\n")), "foobar");
    EXPECT_EQ(text(base64Decode("Zm9vYg=\n=")), "foob");
    // "Zg==Zg==" has data after the padding, "Zm=v" has padding inside a group, and the space
    // shows that only CR and LF are skipped.
    const char* invalid[] = {"Zm9", "Zg=", "Zg===", "Z===", "Zm9v!", "Zm9v YmFy", "Zg==Zg==", "Zm=v", "\xC3\xA9"};
    for (const char* bad : invalid) EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(Base64, LenientModeSkipsUnknownCharacters) {
    const auto lenient = [](const char* s) { return text(base64Decode(s, Base64Decoding::IgnoreUnknownCharacters)); };
    EXPECT_EQ(lenient("Zm9v YmFy\t*"), "foobar");
    // The "=" is dropped wherever it stands, so this reads as "Zm9v".
    EXPECT_EQ(lenient("Zm9=v"), "foo");
    EXPECT_EQ(lenient("Zg"), "f");  // unpadded tail
    EXPECT_EQ(lenient("Zm9vZ"), "foo");  // a lone final character gives nothing
    EXPECT_EQ(lenient("\xFF\x80"), "");
}

}  // namespace
}  // namespace base
