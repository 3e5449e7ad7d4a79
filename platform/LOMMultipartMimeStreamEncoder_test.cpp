/*
 * Checks the encoder by reading its output back. A small strict parser splits a body into headers
 * and contents, and the tests compare these with what was added, along with the byte count and the
 * request headers. Other cases cover an encoding without parts, a device that refuses writes, a
 * file that does not exist, and names that try to break out of their quotes.
 */
#include "platform/LOMMultipartMimeStreamEncoder.h"

#include <gtest/gtest.h>

#include <map>

#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"

using base::Value;

namespace {

struct Part {
    // Keyed by header name, so an injected header would show up as a key of its own.
    std::map<std::string, std::string> headers;
    std::string body;
};

// Splits a body made by the encoder back into its parts; fails the test on anything malformed.
std::vector<Part> parse(const std::string& body, const std::string& boundary) {
    std::vector<Part> parts;
    const std::string header = "MIME-Version: 1.0\r\n";
    EXPECT_EQ(0u, body.find(header));
    const std::string closing = "--" + boundary + "--\r\n";
    EXPECT_TRUE(body.size() >= closing.size() && body.compare(body.size() - closing.size(), closing.size(), closing) == 0);
    size_t at = header.size();
    const std::string delimiter = "--" + boundary + "\r\n";
    // The closing line has "--" where the delimiter has a line break, so it does not match and
    // ends the loop.
    while (body.compare(at, delimiter.size(), delimiter) == 0) {
        at += delimiter.size();
        Part part;
        for (;;) {
            size_t end = body.find("\r\n", at);
            std::string line = body.substr(at, end - at);
            at = end + 2;
            // An empty line ends the headers; the position already stands on the first byte of the
            // contents.
            if (line.empty()) break;
            // Splits at the first ": " only, so a value that holds another one stays whole.
            size_t colon = line.find(": ");
            part.headers[line.substr(0, colon)] = line.substr(colon + 2);
        }
        // Searches for the line break together with the boundary, so line breaks inside the
        // contents do not cut them short.
        size_t next = body.find("\r\n--" + boundary, at);
        part.body = body.substr(at, next - at);
        // Skips just the line break, leaving the position on the hyphens of the next boundary
        // line.
        at = next + 2;
        parts.push_back(part);
    }
    // The parts must end exactly where the closing line starts. For an empty body with the
    // boundary "B" that is 26 - 7 = 19, the length of the first line.
    EXPECT_EQ(body.size() - closing.size(), at);
    return parts;
}

// Copies by range, so a zero byte does not end the text.
std::string text(const base::Data& data) { return std::string(data.begin(), data.end()); }

}  // namespace

TEST(LOMMultipartMimeStreamEncoder, EncodedPartsParseBackAndLengthMatches) {
    auto stream = LOMOutputStream::outputStreamToMemory();
    auto encoder = LOMMultipartMimeStreamEncoder::encoderWithStream(stream, "BOUNDARY-1");
    // Holds a zero byte, a line break and a byte outside ASCII, which must all come through
    // unchanged.
    base::Data binary = {0x00, 0x0D, 0x0A, 0xFF};
    encoder->encode([&] {
        encoder->addValue(Value("party"), "app[name]");
        encoder->addValue(Value(4), "app[source]");
        encoder->addValue(Value(), "skipped");
        encoder->addValue(Value("no field"), "");
        encoder->addFileData(binary, "icon.png", "image/png", "app[icon][data]");
        encoder->addFileData(binary, "blob.bin", "", "raw");
        encoder->addFileData(binary, "", "image/png", "no file name");
    });
    std::string body = text(stream->dataWrittenToMemory());
    EXPECT_EQ(body.size(), encoder->length());
    EXPECT_EQ(std::to_string(body.size()), encoder->contentLengthHTTPHeaderValue());
    EXPECT_EQ("multipart/form-data; boundary=BOUNDARY-1", encoder->contentTypeHTTPHeaderValue());
    EXPECT_FALSE(encoder->hasFailed());

    auto parts = parse(body, "BOUNDARY-1");
    // Seven parts are added, but the null value, the empty field name and the empty file name
    // write nothing.
    ASSERT_EQ(4u, parts.size());
    EXPECT_EQ("form-data; name=\"app[name]\"", parts[0].headers["Content-Disposition"]);
    EXPECT_EQ("text/plain", parts[0].headers["Content-Type"]);
    EXPECT_EQ("party", parts[0].body);
    EXPECT_EQ("4", parts[1].body);
    EXPECT_EQ("form-data; name=\"app[icon][data]\"; filename=\"icon.png\"", parts[2].headers["Content-Disposition"]);
    EXPECT_EQ("image/png", parts[2].headers["Content-Type"]);
    EXPECT_EQ("binary", parts[2].headers["Content-Transfer-Encoding"]);
    EXPECT_EQ(text(binary), parts[2].body);
    EXPECT_EQ("application/octet-stream", parts[3].headers["Content-Type"]);
    // The transfer encoding is sent only along with a MIME type given by the caller.
    EXPECT_EQ(0u, parts[3].headers.count("Content-Transfer-Encoding"));
}

TEST(LOMMultipartMimeStreamEncoder, EmptyEncodingIsHeaderAndClosingLine) {
    auto stream = LOMOutputStream::outputStreamToMemory();
    auto encoder = LOMMultipartMimeStreamEncoder::encoderWithStream(stream, "B");
    encoder->encode(nullptr);
    EXPECT_EQ("MIME-Version: 1.0\r\n--B--\r\n", text(stream->dataWrittenToMemory()));
    EXPECT_EQ(26u, encoder->length());
    // A fresh encoding starts counting again.
    encoder->encode(nullptr);
    // Without the reset in beginEncoding() this would be 52.
    EXPECT_EQ(26u, encoder->length());
}

TEST(LOMMultipartMimeStreamEncoder, PopulatesARequestWithAGeneratedBoundary) {
    base::URLRequest request(base::URL::fromString("https://example.invalid/apps"));
    ASSERT_TRUE(LOMMultipartMimeStreamEncoder::populateRequest(
        request, [](LOMMultipartMimeStreamEncoder* e) { e->addValue(Value("v"), "k"); }));
    auto type = request.valueForHTTPHeaderField("Content-Type");
    ASSERT_TRUE(type);
    // 9 is the length of "boundary=".
    std::string boundary = type->substr(type->find("boundary=") + 9);
    // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
    EXPECT_EQ(36u, boundary.size());
    std::string body(request.HTTPBody()->begin(), request.HTTPBody()->end());
    EXPECT_EQ(std::to_string(body.size()), request.valueForHTTPHeaderField("Content-Length"));
    auto parts = parse(body, boundary);
    ASSERT_EQ(1u, parts.size());
    EXPECT_EQ("v", parts[0].body);
}

TEST(LOMMultipartMimeStreamEncoder, ShortWritesAreLoggedCountedAndMarkTheBodyIncomplete) {
    // /dev/full refuses every byte, as a full disk would.
    auto encoder = LOMMultipartMimeStreamEncoder::encoderWithStream(LOMOutputStream::outputStreamToFileAtPath("/dev/full"));
    // Must exist before the encoding starts, since the first line written already fails.
    base::LogCapture logs;
    encoder->encode([&] { encoder->addFileData({1, 2, 3}, "f", "", "field"); });
    EXPECT_TRUE(encoder->hasFailed());
    // The count covers accepted bytes only, and none were.
    EXPECT_EQ(0u, encoder->length());
    EXPECT_TRUE(logs.contains("[Loom] Failed to write bytes to stream"));
    // Headers and file contents take separate write paths with a message each, so both messages
    // show that both paths noticed the failure.
    EXPECT_TRUE(logs.contains("[Loom] Failed to write data to stream"));

    base::URLRequest request(base::URL::fromString("https://example.invalid/"));
    base::testing::TemporaryDirectory dir;
    // Here no write fails: the unreadable file alone marks the encoding failed, and the request
    // must stay without a body or a content type.
    EXPECT_FALSE(LOMMultipartMimeStreamEncoder::populateRequest(
        request, [&](LOMMultipartMimeStreamEncoder* e) { e->addFile(dir / "missing", "m", "", "field"); }));
    EXPECT_FALSE(request.HTTPBody());
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Type"));
}

TEST(LOMMultipartMimeStreamEncoder, QuotesAndLineBreaksInNamesCannotAddHeadersOrParts) {
    auto stream = LOMOutputStream::outputStreamToMemory();
    auto encoder = LOMMultipartMimeStreamEncoder::encoderWithStream(stream, "B");
    encoder->encode([&] {
        // Unescaped, the quote would end the name and the line break would start a header called
        // X-Injected.
        encoder->addValue(Value("v"), "k\"\r\nX-Injected: 1");
        // This file name carries a whole boundary line and the header of a further part.
        encoder->addFileData({1}, "a\".gz\r\n\r\n--B\r\nContent-Disposition: form-data; name=\"evil\"", "", "f\r\n");
    });
    auto parts = parse(text(stream->dataWrittenToMemory()), "B");
    // Still two parts: with its line breaks escaped, the "--B" in the file name does not begin a
    // line.
    ASSERT_EQ(2u, parts.size());
    EXPECT_EQ(0u, parts[0].headers.count("X-Injected"));
    EXPECT_EQ("form-data; name=\"k%22%0D%0AX-Injected: 1\"", parts[0].headers["Content-Disposition"]);
    EXPECT_EQ("form-data; name=\"f%0D%0A\"; filename=\"a%22.gz%0D%0A%0D%0A--B%0D%0AContent-Disposition: form-data; "
              "name=%22evil%22\"",
              parts[1].headers["Content-Disposition"]);
    EXPECT_EQ("\x01", parts[1].body);
}
