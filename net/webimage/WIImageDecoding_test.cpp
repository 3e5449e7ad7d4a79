#include "net/webimage/WIImageDecoding.h"

#include <gtest/gtest.h>

TEST(WIImageDecoding, ContentTypeFromFirstByte) {
    struct Case {
        std::string bytes;
        std::optional<std::string> type;
    } cases[] = {
        {"\xFF\xD8", "image/jpeg"},
        {"\x89PNG", "image/png"},
        {"GIF89a", "image/gif"},
        {"II*", "image/tiff"},
        {"MM", "image/tiff"},
        {"RIFF\x01\x02\x03\x04WEBP", "image/webp"},
        {"RIFF\x01\x02\x03\x04WE", std::nullopt},
        {"RIFF\x01\x02\x03\x04WAVE", std::nullopt},
        {"hello", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(wi_contentTypeForImageData(data), c.type) << c.bytes;
    }
}
