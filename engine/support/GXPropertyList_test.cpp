#include "engine/support/GXPropertyList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/fs/testing/TemporaryDirectory.h"
#include "engine/support/GXZipUtils.h"

namespace {

// A binary property list {"a": "b"} of `length` bytes: its objects at the start, then a hole of
// zeros (sparse on disk), then the offset table and trailer at the end.
void writeSparseDictionary(const std::filesystem::path& path, size_t length) {
    const std::string objects = std::string("bplist00") + "\xD1\x01\x02" + "\x51\x61" + "\x51\x62";
    constexpr size_t kTableAndTrailer = 3 + 32;
    const size_t tableOffset = length - kTableAndTrailer;
    std::string tail = "\x08\x0B\x0D";
    tail += std::string(6, '\0') + "\x01\x01";  // unused, offset and reference sizes
    tail += std::string(7, '\0') + "\x03";      // objects
    tail += std::string(8, '\0');               // top object
    for (int shift = 56; shift >= 0; shift -= 8) tail += char(tableOffset >> shift & 0xFF);
    std::ofstream file(path, std::ios::binary);
    file << objects;
    file.seekp(std::streamoff(tableOffset));
    file << tail;
}

TEST(GXPropertyList, FilesPastTheLoadLimitAreRefusedUnread) {
    base::testing::TemporaryDirectory dir;
    const struct {
        const char* name;
        size_t length;
        bool read;
    } cases[] = {
        {"small", 64, true},
        {"at the limit", kGXMaxLoadedFileLength, true},
        {"one byte past it", kGXMaxLoadedFileLength + 1, false},
        {"3 GiB", size_t(3) << 30, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = dir / "sheet.plist";
        writeSparseDictionary(path, c.length);
        ASSERT_EQ(std::filesystem::file_size(path), c.length);
        const base::Value dictionary = gxDictionaryWithContentsOfFile(path.string());
        if (c.read) {
            EXPECT_EQ(dictionary["a"].stringValue(), "b");
        } else {
            EXPECT_TRUE(dictionary.isNull());
        }
    }
}

}  // namespace
