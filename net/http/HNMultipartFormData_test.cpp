/*
 * Checks multipart form bodies byte for byte, and at times read by read. A test gets its request
 * either from the serializer through multipart() or from a form it finalizes itself, then drains
 * the body stream with readAll(). Expected bytes are assembled around the boundary taken from the
 * request's Content-Type or from the form. Failure tests look at the last read count and the
 * stream's error, because readAll() also hands back the bytes that came before a failure. Reading
 * spends a stream, so tests that need the bytes more than once read copies.
 */
#include "net/http/HNMultipartFormData.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>

#include "base/net/testing/Spin.h"
#include "net/http/HNHTTPRequestSerializer.h"

using base::Data;
using base::Error;
using base::Ref;
using base::Value;

namespace {

// Opens the stream, reads it in pieces of at most bufferSize bytes and closes it. With counts
// given, each return value of read() is kept, so a caller can tell a body that ended (0) from one
// that failed (-1); the returned string looks the same for both.
std::string readAll(base::InputStream* stream, size_t bufferSize = 4096, std::vector<ssize_t>* counts = nullptr) {
    stream->open();
    std::string out;
    std::vector<uint8_t> buffer(bufferSize);
    for (;;) {
        const ssize_t n = stream->read(buffer.data(), buffer.size());
        // Recorded before the check below, so the last entry is the 0 or negative value that ended
        // the loop.
        if (counts) counts->push_back(n);
        if (n <= 0) break;
        out.append(buffer.begin(), buffer.begin() + n);
    }
    stream->close();
    return out;
}

// Takes everything after "boundary=", whose length is the 9 added here. This needs a request with
// a multipart Content-Type in which the boundary comes last and without quotes.
std::string boundaryOf(const base::URLRequest& request) {
    const std::string type = request.valueForHTTPHeaderField("Content-Type").value_or("");
    return type.substr(type.find("boundary=") + 9);
}

// Meant for parameters that must succeed. Tests of failing parameters call the serializer
// themselves and look at the optional it returns.
base::URLRequest multipart(const Value& parameters, HNHTTPRequestSerializer::ConstructingBody block = nullptr) {
    auto request = HNHTTPRequestSerializer::serializer()->multipartFormRequestWithMethod("POST", "http://h/u", parameters, block);
    EXPECT_TRUE(request);
    return *request;
}

TEST(HNMultipartFormData, OneFieldHasTheExactLayoutAndLength) {
    auto request = multipart(Value::dictionary({{"a", 1}}));
    const std::string b = boundaryOf(request);
    // "Boundary+" is 9 characters and 16 uppercase hex digits follow, which makes 25.
    ASSERT_EQ(b.size(), 25u);
    EXPECT_TRUE(b.starts_with("Boundary+"));
    // The search starts at index 9, past the prefix, whose letters are not all hex digits.
    EXPECT_EQ(b.find_first_not_of("0123456789ABCDEF", 9), std::string::npos);
    const std::string body = readAll(request.HTTPBodyStream().get());
    EXPECT_EQ(body, "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b + "--\r\n");
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(body.size()));
    // The stream has been read to its end by now; its length is still that of the whole body, not
    // of what is left.
    EXPECT_EQ(request.HTTPBodyStream()->length(), static_cast<int64_t>(body.size()));
}

// Parameters come first, ordered by key, so "d" goes out before "n" although it was given second;
// the block's parts follow in the order they were appended. A null value gives a part with an
// empty body, and Data goes out as raw bytes.
TEST(HNMultipartFormData, PartsOfEveryKind) {
    namespace fs = std::filesystem;
    // The process id keeps test runs side by side from sharing the file. The extension is one with
    // no known content type, which is why application/octet-stream is expected for this part.
    const fs::path file = fs::temp_directory_path() / ("hn-part-" + std::to_string(::getpid()) + ".weird");
    // The temporary ofstream is destroyed at the end of this statement, so the text is on disk
    // before the form looks at the file.
    std::ofstream(file) << "file body";
    auto request = multipart(Value::dictionary({{"n", nullptr}, {"d", Value(Data{0, 1, 2})}}), [&](HNMultipartFormData* form) {
        Error error;
        EXPECT_TRUE(form->appendPartWithFileURL(base::URL::fileURLWithPath(file.string()), "file", &error));
        // The length 2 is declared by the caller and has to match what the stream yields; a stream
        // that gives less fails the body.
        form->appendPartWithInputStream(base::InputStream::withData(Data{'s', 't'}), "s", "s.txt", 2, "text/plain");
        form->appendPartWithHeaders(base::HTTPHeaders{{"X-Part", "yes"}}, Data{'h'});
    });
    const std::string b = boundaryOf(request);
    // The binary value starts with a zero byte, which would end a C string at once, so its length
    // 3 is passed explicitly.
    const std::string expected =
        "--" + b + "\r\nContent-Disposition: form-data; name=\"d\"\r\n\r\n" + std::string("\0\1\2", 3) +
        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\n" +
        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + file.filename().string() +
        "\"\r\nContent-Type: application/octet-stream\r\n\r\nfile body" +
        "\r\n--" + b + "\r\nContent-Disposition: form-data; name=\"s\"; filename=\"s.txt\"\r\nContent-Type: text/plain\r\n\r\nst" +
        "\r\n--" + b + "\r\nX-Part: yes\r\n\r\nh\r\n--" + b + "--\r\n";
    // Tiny buffers cross boundaries and headers without losing a byte.
    for (size_t bufferSize : {4096, 7, 1}) {
        // Each buffer size reads a fresh copy, since one full reading leaves nothing for the next.
        Ref<base::InputStream> copy = request.HTTPBodyStream()->copy();
        EXPECT_EQ(readAll(copy.get(), bufferSize), expected) << bufferSize;
    }
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(expected.size()));
    fs::remove(file);
}

// A text value goes out in the serializer's string encoding; one the encoding cannot write (or that is no UTF-8)
// fails the request, as the form encoding does, instead of going out in UTF-8 under another charset.
TEST(HNMultipartFormData, TextPartsAreWrittenInTheStringEncodingOrFailTheRequest) {
    struct Case {
        HNStringEncoding encoding;
        Value parameters;
        std::optional<std::string> partBody;  // none: the request fails
    };
    // "é" is the single byte E9 in Latin-1 and two bytes in UTF-8. "日" has no Latin-1 form and "ü"
    // no ASCII form; the latter sits inside an array beside a good field, so one bad nested value
    // is enough to fail the request. The bytes FF FE are never valid UTF-8.
    const Case cases[] = {
        {HNISOLatin1StringEncoding, Value::dictionary({{"k", "é"}}), "\xE9"},
        {HNUTF8StringEncoding, Value::dictionary({{"k", "é"}}), "é"},
        {HNISOLatin1StringEncoding, Value::dictionary({{"k", "日"}}), std::nullopt},
        {HNASCIIStringEncoding, Value::dictionary({{"a", "x"}, {"b", Value::array({"ü"})}}), std::nullopt},
        {HNUTF8StringEncoding, Value::dictionary({{"k", "\xff\xfe"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parameters.description());
        auto serializer = HNHTTPRequestSerializer::serializer();
        serializer->setStringEncoding(c.encoding);
        bool built = false;
        Error error;
        auto request = serializer->multipartFormRequestWithMethod("POST", "http://h/u", c.parameters,
                                                                  [&](HNMultipartFormData*) { built = true; }, &error);
        // Fatal on a mismatch, because the branches below dereference one optional or the other on
        // the strength of it.
        ASSERT_EQ(request.has_value(), c.partBody.has_value());
        if (request) {
            const std::string b = boundaryOf(*request);
            EXPECT_EQ(readAll(request->HTTPBodyStream().get()),
                      "--" + b + "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\n" + *c.partBody + "\r\n--" + b + "--\r\n");
        } else {
            EXPECT_EQ(error.domain(), HNURLRequestSerializationErrorDomain);
            EXPECT_EQ(error.code(), -1000);
            EXPECT_FALSE(built) << "the caller's block is not run for a request that fails";
        }
    }
}

// Boundaries and part headers go out in the form's string encoding. A part whose headers it cannot write (or
// that are no UTF-8) fails the body before any of its bytes, instead of going out in UTF-8 among the form's text.
TEST(HNMultipartFormData, PartHeadersAreWrittenInTheFormsEncodingOrFailTheBody) {
    const struct {
        HNStringEncoding encoding;
        const char* name;
        std::optional<std::string> header;  // none: the body fails
    } cases[] = {
        {HNISOLatin1StringEncoding, "é", "Content-Disposition: form-data; name=\"\xE9\"\r\n\r\n"},
        {HNUTF8StringEncoding, "é", "Content-Disposition: form-data; name=\"é\"\r\n\r\n"},
        {HNISOLatin1StringEncoding, "日", std::nullopt},
        {HNASCIIStringEncoding, "ü", std::nullopt},
        {HNUTF8StringEncoding, "\xff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = base::make<HNStreamingMultipartFormData>(base::URLRequest(), c.encoding);
        // A good part goes first so that the test shows where a failure lands: its bytes must
        // still come out, and nothing after them.
        form->appendPartWithFormData(Data{'a'}, "first");
        form->appendPartWithFormData(Data{'v'}, c.name);
        auto request = form->requestByFinalizingMultipartFormData();
        const std::string b = form->boundary();
        // Stops right after the first part's body "a". The line break and boundary that would
        // introduce the second part belong to that part, so they must be missing when its headers
        // cannot be written.
        const std::string first = "--" + b + "\r\nContent-Disposition: form-data; name=\"first\"\r\n\r\na";
        std::vector<ssize_t> counts;
        const std::string body = readAll(request.HTTPBodyStream().get(), 4096, &counts);
        if (c.header) {
            EXPECT_EQ(body, first + "\r\n--" + b + "\r\n" + *c.header + "v\r\n--" + b + "--\r\n");
            // The length counts encoded bytes, so the name "é" adds one byte in Latin-1 and two in
            // UTF-8.
            EXPECT_EQ(request.valueForHTTPHeaderField("Content-Length"), std::to_string(body.size()));
        } else {
            EXPECT_EQ(body, first) << "nothing of the failing part goes out";
            // A body that merely ended would finish with 0; the -1 is what tells the reader that
            // the request is incomplete.
            EXPECT_EQ(counts.back(), -1);
            EXPECT_EQ(form->bodyStream()->streamErrorObject().domain(), HNURLRequestSerializationErrorDomain);
            EXPECT_EQ(form->bodyStream()->streamErrorObject().code(), -1000);
        }
    }
}

TEST(HNMultipartFormData, APartWalksItsPhasesAsItIsRead) {
    auto stream = base::make<HNMultipartBodyStream>(HNUTF8StringEncoding);
    // The declared length 4 matches the four bytes of "body". The short boundary "B" keeps the
    // byte counts below easy to follow.
    auto part = base::make<HNHTTPBodyPart>(HNUTF8StringEncoding, base::HTTPHeaders{{"X", "y"}}, "B", Data{'b', 'o', 'd', 'y'}, 4);
    stream->appendHTTPBodyPart(part);
    stream->open();
    ASSERT_EQ(stream->HTTPBodyParts().size(), 1u);
    EXPECT_EQ(stream->HTTPBodyParts()[0], part);
    // As the only part it is both the first and the last, so it carries the opening and the
    // closing boundary.
    EXPECT_TRUE(part->hasInitialBoundary && part->hasFinalBoundary);
    EXPECT_FALSE(part->inputStream()->hasBytesAvailable());  // made, not yet opened by the body phase
    // "--B\r\n" (5), "X: y\r\n\r\n" (8), "body" (4), "\r\n--B--\r\n" (9), read 3 bytes at a time.
    struct Step {
        HNHTTPBodyPart::Phase phase;
        uint64_t offset;
    };
    // One read runs on into the next phase when the current one is used up. Read 2 takes the last
    // 2 boundary bytes and 1 header byte, giving header offset 1. Read 5 takes the last header
    // byte and 2 body bytes. Read 6 takes the other 2 body bytes and 1 of the final boundary.
    const Step after[] = {{HNHTTPBodyPart::EncapsulationBoundaryPhase, 3}, {HNHTTPBodyPart::HeaderPhase, 1},
                          {HNHTTPBodyPart::HeaderPhase, 4},  {HNHTTPBodyPart::HeaderPhase, 7},
                          {HNHTTPBodyPart::BodyPhase, 2},    {HNHTTPBodyPart::FinalBoundaryPhase, 1}};
    uint8_t buffer[3];
    for (const Step& step : after) {
        ASSERT_EQ(stream->read(buffer, sizeof buffer), 3);
        EXPECT_EQ(stream->currentHTTPBodyPart(), part);
        EXPECT_EQ(part->phase(), step.phase);
        EXPECT_EQ(part->phaseReadOffset(), step.offset);
    }
    std::string rest;
    // The six reads took 18 of the 26 bytes. The 8 left are the final boundary without its leading
    // "\r", which read 6 already delivered.
    for (ssize_t n; (n = stream->read(buffer, sizeof buffer)) > 0;) rest.append(buffer, buffer + n);
    EXPECT_EQ(rest, "\n--B--\r\n");
    EXPECT_EQ(part->phase(), HNHTTPBodyPart::EncapsulationBoundaryPhase);  // over again, with nothing more to give
    EXPECT_FALSE(part->hasBytesAvailable());
}

// A null parameter value and no block add no parts. The request then gets neither a body stream
// nor the headers that describe one.
TEST(HNMultipartFormData, NoPartsLeavesTheRequestPlain) {
    auto request = multipart(Value());
    EXPECT_FALSE(request.HTTPBodyStream());
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Type"));
    EXPECT_FALSE(request.valueForHTTPHeaderField("Content-Length"));
}

TEST(HNMultipartFormData, FileURLErrors) {
    auto form = base::make<HNStreamingMultipartFormData>(base::URLRequest(), HNUTF8StringEncoding);
    Error error;
    EXPECT_FALSE(form->appendPartWithFileURL(*base::URL::fromString("http://h/x.png"), "f", &error));
    // The domain is spelled out instead of using the constant, so a change to the constant's value
    // fails here.
    EXPECT_EQ(error.domain(), "com.hnnetworking.error.serialization.request");
    EXPECT_EQ(error.code(), -1000);
    EXPECT_EQ(error.localizedFailureReason(), "Expected URL to be a file URL");
    EXPECT_FALSE(form->appendPartWithFileURL(base::URL::fileURLWithPath("/no/such/file.png"), "f", &error));
    EXPECT_EQ(error.localizedFailureReason(), "File URL not reachable.");
    // A folder is no file: it would go out as an empty one.
    error = Error();
    EXPECT_FALSE(form->appendPartWithFileURL(base::URL::fileURLWithPath(::testing::TempDir()), "f", &error));
    // The folder case reports a POSIX error, unlike the two above, whose reasons are texts of the
    // serializer's own.
    EXPECT_EQ(error.domain(), base::POSIXErrorDomain);
    EXPECT_EQ(error.code(), EISDIR);
    // None of the three refused files left a part behind, so the form can still be used after a
    // failed append.
    EXPECT_TRUE(form->bodyStream()->isEmpty());
    // The type lookup ignores the case of the extension.
    EXPECT_EQ(HNContentTypeForPathExtension("PNG"), "image/png");
}

// The body fits in the 1024-byte buffer, so without the cap a single read would take all of it.
TEST(HNMultipartFormData, PacketSizeCapsWhatOneReadGathers) {
    auto form = base::make<HNStreamingMultipartFormData>(base::URLRequest(), HNUTF8StringEncoding);
    form->appendPartWithFormData(Data(10, 'x'), "a");
    form->appendPartWithFormData(Data(10, 'y'), "b");
    form->throttleBandwidthWithPacketSize(16, 0);
    auto request = form->requestByFinalizingMultipartFormData();
    std::vector<ssize_t> counts;
    const std::string body = readAll(request.HTTPBodyStream().get(), 1024, &counts);
    EXPECT_EQ(body.size(), form->bodyStream()->contentLength());
    // An uncapped body would give two entries, the whole size and the closing 0. A third entry
    // proves that it was split.
    ASSERT_GE(counts.size(), 3u);
    // A single part read may fill more than the packet, but gathering stops once 16 bytes are placed.
    EXPECT_GE(counts[0], 16);
    EXPECT_LT(static_cast<uint64_t>(counts[0]), form->bodyStream()->contentLength());
}

TEST(HNMultipartFormData, APacketSizeOfZeroStillSendsTheWholeBody) {
    auto form = base::make<HNStreamingMultipartFormData>(base::URLRequest(), HNUTF8StringEncoding);
    form->appendPartWithFormData(Data(10, 'x'), "a");
    form->appendPartWithFormData(Data(10, 'y'), "b");
    // Read from a copy before the cap is set, as the reference for what must still go out with it.
    const std::string whole = readAll(form->bodyStream()->copy().get());
    // With a cap of 0 the limit is met before any byte is placed. A read that therefore returned 0
    // would look like the end of the body and cut it off, so each read has to deliver something
    // first.
    form->throttleBandwidthWithPacketSize(0, 0);
    auto request = form->requestByFinalizingMultipartFormData();
    std::vector<ssize_t> counts;
    EXPECT_EQ(readAll(request.HTTPBodyStream().get(), 1024, &counts), whole);
    EXPECT_GE(counts.size(), 3u);  // still throttled: one part read per stream read
}

// A stream that fails after its first bytes.
class FailingStream : public base::InputStream {
public:
    void open() override { _status = Status::Open; }
    // The first call gives one byte whatever length is asked for, so the buffer needs room for at
    // least one. The second call sets the error status before it returns -1, so a caller that
    // looks at status() after the failure finds it.
    ssize_t read(uint8_t* buffer, size_t length) override {
        if (_sent) {
            _status = Status::Error;
            return -1;
        }
        _sent = true;
        buffer[0] = 'z';
        return 1;
    }
    // Leaves the status alone, so an error can still be seen after the stream has been closed.
    void close() override {}
    // Stays true after the first byte, so the body comes back for the second read and meets the
    // failure.
    bool hasBytesAvailable() const override { return _status == Status::Open; }
    Status status() const override { return _status; }
    // The same text is expected from the completion handler in BodyIsWrittenToAFile.
    std::string streamError() const override { return "disk gone"; }

private:
    Status _status = Status::NotOpen;
    bool _sent = false;
};

// Each part declares 100 bytes that its stream does not deliver. Ending normally would send fewer
// bytes than Content-Length promises, so the body has to end in an error.
TEST(HNMultipartFormData, AFailingShortOrMissingPartStreamFailsTheBody) {
    const struct {
        const char* name;
        Ref<base::InputStream> stream;
        bool bufferEndsWithTheHeaders = false;
    } cases[] = {
        {"failing", base::make<FailingStream>()},
        {"short", base::InputStream::withData(Data{'a'})},
        // No stream at all: the body cannot begin, with room left in the buffer after the part's headers.
        {"missing", nullptr},
        // ... or with the buffer full at the headers' end: the read after it fails rather than ends.
        {"missing after a full buffer", nullptr, true},
    };
    for (const auto& c : cases) {
        auto form = base::make<HNStreamingMultipartFormData>(base::URLRequest(), HNUTF8StringEncoding);
        form->appendPartWithInputStream(c.stream, "f", "f", 100, "text/plain");
        auto request = form->requestByFinalizingMultipartFormData();
        // Everything that precedes the part's body: the opening boundary line and the headers. Its
        // size is used below as a buffer size.
        const std::string head = "--" + form->boundary() + "\r\n" + form->bodyStream()->HTTPBodyParts()[0]->stringForHeaders().value();
        std::vector<ssize_t> counts;
        // With a buffer of exactly head.size() bytes, the first read is full before the body phase
        // needs its stream, so the missing stream only shows in the second read.
        readAll(request.HTTPBodyStream().get(), c.bufferEndsWithTheHeaders ? head.size() : 4096, &counts);
        if (c.bufferEndsWithTheHeaders) {
            // The headers count as a good read; the next one must give -1, as a 0 would pass for a
            // complete body.
            EXPECT_EQ(counts, (std::vector<ssize_t>{ssize_t(head.size()), -1}));
        }
        EXPECT_EQ(counts.back(), -1) << c.name;
        EXPECT_EQ(request.HTTPBodyStream()->status(), base::InputStream::Status::Error) << c.name;
        EXPECT_FALSE(form->bodyStream()->streamError().empty()) << c.name;
    }
}

TEST(HNMultipartFormData, BodyIsWrittenToAFile) {
    namespace fs = std::filesystem;
    auto request = multipart(Value::dictionary({{"a", "b"}}));
    // Read from a copy, so that the request's own stream is still unread when it is handed to the
    // serializer.
    const std::string expected = readAll(request.HTTPBodyStream()->copy().get());
    const fs::path path = fs::temp_directory_path() / ("hn-body-" + std::to_string(::getpid()));
    bool done = false;
    Error error;
    // Written twice: the second write reads the body from its start again, not the stream the first spent.
    for (int time = 1; time <= 2; ++time) {
        // Reset so that the wait below is for this round's handler, not the last one's.
        done = false;
        auto plain = HNHTTPRequestSerializer::serializer()->requestWithMultipartFormRequest(request, path.string(), [&](const Error& e) {
            error = e;
            done = true;
        });
        // The returned request has no body stream, and that holds as soon as the call returns,
        // before the handler has reported.
        EXPECT_FALSE(plain.HTTPBodyStream());
        // The error and the file mean something only after the handler has run, so a timeout ends
        // the test here.
        ASSERT_TRUE(base::testing::spinUntil([&] { return done; }));
        EXPECT_FALSE(error) << time;
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), expected) << time;
        // Removed after each round, so the second round cannot pass by reading the first round's
        // file.
        fs::remove(path);
    }

    // Still true from the loop above; without the reset the wait would end at once and the old
    // error would be checked.
    done = false;
    auto failing = base::make<HNStreamingMultipartFormData>(base::URLRequest(), HNUTF8StringEncoding);
    failing->appendPartWithInputStream(base::make<FailingStream>(), "f", "f", 100, "text/plain");
    (void)HNHTTPRequestSerializer::serializer()->requestWithMultipartFormRequest(
        failing->requestByFinalizingMultipartFormData(), path.string(), [&](const Error& e) {
            error = e;
            done = true;
        });
    ASSERT_TRUE(base::testing::spinUntil([&] { return done; }));
    // The words of the part's own stream come through the form and the file writer to the handler.
    EXPECT_EQ(error.localizedDescription(), "disk gone");
    fs::remove(path);
}

}  // namespace
