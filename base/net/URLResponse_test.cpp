#include "base/net/URLResponse.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// A suggested name is one file name inside the folder it is saved in, whichever source it comes from.
TEST(URLResponse, SuggestsOnlySafeFileNames) {
    const struct {
        const char* url;
        const char* disposition;  // null: none
        const char* expected;
    } cases[] = {
        {"http://h/files/report.pdf", nullptr, "report.pdf"},
        {"http://h/files/report.pdf", "attachment; filename=\"mine.txt\"", "mine.txt"},
        {"http://h/files/report.pdf", "attachment; filename=../../up.txt", "up.txt"},
        {"http://h/files/report.pdf", "attachment; filename=\"..\"", "report.pdf"},
        {"http://h/", nullptr, "Unknown"},
        {"http://h", nullptr, "Unknown"},
        {"http://h/files/%2E%2E", nullptr, "Unknown"},
        {"http://h/files/%2e", nullptr, "Unknown"},
        {"http://h/files/%2e%2e/", nullptr, "Unknown"},
        {"http://h/files/%2E%2E", "attachment; filename=\".\"", "Unknown"},
        {"http://h/files/a%5C..", nullptr, "Unknown"},
        {"http://h/files/a%5Cb", nullptr, "b"},
        {"http://h/files/..%2Fup", nullptr, "up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + (c.disposition ? c.disposition : ""));
        const URL url = *URL::fromString(c.url);
        HTTPHeaders headers;
        if (c.disposition) headers.set("Content-Disposition", c.disposition);
        EXPECT_EQ(HTTPURLResponse(url, 200, "HTTP/1.1", headers).suggestedFilename(), c.expected);
        if (!c.disposition) {
            EXPECT_EQ(URLResponse(url, "", kURLResponseUnknownLength, std::nullopt).suggestedFilename(), c.expected);
        }
    }
}

// A resumed transfer reads where a part begins and ends, and a 416 names the whole length with no part. A part
// that ends before it starts or past the whole's end is invalid: neither its end nor the whole's length is read.
TEST(URLResponse, ReadsTheContentRange) {
    const struct {
        const char* field;  // null: none
        int64_t first, last, length;
    } cases[] = {
        {"bytes 500-999/4000", 500, 999, 4000},
        {"bytes 0-0/*", 0, 0, -1},
        {"bytes */4000", -1, -1, 4000},
        {"bytes 500-/4000", 500, -1, -1},
        {"bytes 9-5/10", 9, -1, -1},
        {"bytes 0-99/50", 0, -1, -1},
        {"bytes 0-50/50", 0, -1, -1},
        {"bytes 0-49/50", 0, 49, 50},
        {"bytes 0-0/0", 0, -1, -1},
        {"bytes -5-9/10", -1, -1, -1},
        {"items 0-9/10", -1, -1, -1},
        {"bytes 0-9/ten", 0, 9, -1},
        {nullptr, -1, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field ? c.field : "(none)");
        HTTPHeaders headers;
        if (c.field) headers.set("Content-Range", c.field);
        const HTTPURLResponse response(*URL::fromString("http://h/a"), 206, "HTTP/1.1", headers);
        const auto range = response.contentRange();
        EXPECT_EQ(range.first, c.first);
        EXPECT_EQ(range.last, c.last);
        EXPECT_EQ(range.length, c.length);
        EXPECT_EQ(response.contentRangeStart(), c.first);
    }
}

}  // namespace
}  // namespace base
