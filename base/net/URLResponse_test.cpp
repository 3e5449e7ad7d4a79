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

}  // namespace
}  // namespace base
