// Multipart bodies of the input's parts (form fields, file data, streams, raw headers, files on disk;
// a stream or file may hold fewer or more bytes than it announced, a stream may be missing) in one
// of the text encodings, read in the input's chunk sizes. Every body must come out as long as
// "Content-Length" says, the same as a copy read in one go; a part that lies, or whose headers the
// encoding cannot write, must fail the read rather than send a body of another length or text.
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/net/InputStream.h"
#include "fuzz/FuzzSupport.h"
#include "net/http/HNMultipartFormData.h"

namespace {

base::Data bytes(std::string_view text) { return base::Data(text.begin(), text.end()); }

void writeFile(const std::string& path, const base::Data& body) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
}

constexpr HNStringEncoding kEncodings[] = {HNUTF8StringEncoding, HNASCIIStringEncoding, HNISOLatin1StringEncoding,
                                           HNUTF16StringEncoding, HNWindowsCP1252StringEncoding};

// The whole body read through the stream in chunks of the given sizes (cycled); nothing on a failure.
std::optional<base::Data> readAll(base::InputStream& stream, const std::vector<size_t>& chunks) {
    base::Data body;
    std::vector<uint8_t> buffer(256);
    stream.open();
    for (size_t i = 0;; ++i) {
        const size_t chunk = chunks.empty() ? buffer.size() : chunks[i % chunks.size()];
        const ssize_t n = stream.read(buffer.data(), chunk);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        if (static_cast<size_t>(n) > chunk) fuzz::fail("a read placed more than it was given room for");
        body.insert(body.end(), buffer.begin(), buffer.begin() + n);
        if (body.size() > (1u << 20)) fuzz::fail("the body never ends");
    }
    stream.close();
    return body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    const uint8_t first = in.byte();
    const HNStringEncoding encoding = kEncodings[first / 6 % std::size(kEncodings)];
    auto form = base::make<HNStreamingMultipartFormData>(base::URLRequest(base::URL::fromString("http://example.com/u")),
                                                         encoding);
    bool streamLies = false;
    std::vector<std::string> files;
    for (int parts = first % 6; parts > 0; --parts) {
        const uint8_t kind = in.byte();
        const std::string name(in.piece()), fileName(in.piece());
        const base::Data body = bytes(in.piece());
        // Announced length off by -1, 0 or +1.
        const int off = static_cast<int>(kind / 8 % 3) - 1;
        switch (kind % 8) {
            case 0: form->appendPartWithFormData(body, name); break;
            case 1: form->appendPartWithFileData(body, name, fileName, "application/octet-stream"); break;
            case 2: {
                const uint64_t announced = off < 0 && body.empty() ? 0 : body.size() + off;
                streamLies = streamLies || announced != body.size();
                form->appendPartWithInputStream(base::InputStream::withData(body), name, fileName, announced, "text/plain");
                break;
            }
            case 3: {
                base::HTTPHeaders headers;
                headers.set(name.empty() ? "X" : name, fileName);
                form->appendPartWithHeaders(headers, body);
                break;
            }
            case 4: {
                // A file that grows or shrinks between the form's making and its sending.
                const std::string path = (fuzz::scratchFolder() / ("part" + std::to_string(files.size()) + ".txt")).string();
                files.push_back(path);
                writeFile(path, body);
                base::Error error;
                if (!form->appendPartWithFileURL(base::URL::fileURLWithPath(path), name, &error)) fuzz::fail("a file part refused");
                if (off != 0 && !(off < 0 && body.empty())) {
                    streamLies = true;
                    base::Data changed = body;
                    if (off < 0) changed.pop_back();
                    else changed.push_back('+');
                    writeFile(path, changed);
                }
                break;
            }
            case 5:
                form->appendPartWithInputStream(nullptr, name, fileName, body.size(), "text/plain");
                streamLies = true;
                break;
            default:
                form->appendPartWithFormData(body, name);
                break;
        }
    }
    if (in.byte() % 2) form->throttleBandwidthWithPacketSize(in.byte(), 0);
    std::vector<size_t> chunks;
    for (std::string_view sizes = in.piece(); char c : sizes) chunks.push_back(1 + static_cast<uint8_t>(c));

    const base::URLRequest request = form->requestByFinalizingMultipartFormData();
    const auto& stream = form->bodyStream();
    if (stream->isEmpty()) return 0;
    const auto copy = stream->copy();
    const auto body = readAll(*stream, chunks);
    for (const auto& part : stream->HTTPBodyParts()) {
        if (part->stringForHeaders()) continue;
        if (body) fuzz::fail("a part whose headers the encoding cannot write was sent");
        return 0;
    }
    if (streamLies) {
        if (body && body->size() != stream->contentLength()) fuzz::fail("a lying stream sent a body of another length");
        return 0;
    }
    if (!body) fuzz::fail("an honest body failed to read");
    if (request.valueForHTTPHeaderField("Content-Length") != std::to_string(body->size()))
        fuzz::fail("the body is not as long as Content-Length says");
    if (!copy || readAll(*copy, {}) != body) fuzz::fail("a copy of the body reads otherwise");
    for (const auto& path : files) std::filesystem::remove(path);
    return 0;
}
