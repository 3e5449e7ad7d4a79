/*
 * Builds a multipart/form-data body out of parts and streams it while the request is sent. The
 * form wraps each appended item in a part carrying its boundary and encoding, and finalizing
 * attaches the body stream, its type and its length to the request. Reads go from the stream to
 * its current part, which walks through opening boundary, headers, body and closing boundary. The
 * boundary flags must be set before lengths are taken, since they change a part's size. The length
 * is announced up front, so a part that cannot deliver its byte count fails the whole stream.
 */
#include "net/http/HNMultipartFormData.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "base/fs/FileManager.h"
#include "base/text/Format.h"
#include "base/text/SecureRandom.h"
#include "base/text/StringUtils.h"
#include "net/http/HNHTTPRequestSerializer.h"
#include "net/http/HNLocalizedString.h"

using base::Data;
using base::Error;
using base::Ref;

namespace {

constexpr std::string_view kCRLF = "\r\n";

// Two random 32-bit words print as 16 hex digits, so a form's boundary is very unlikely to occur
// inside its data.
std::string makeBoundary() {
    uint32_t words[2];
    base::secureRandomBytes(std::span<uint8_t>(reinterpret_cast<uint8_t*>(words), sizeof words));
    return base::checkedFormat("Boundary+%08X%08X", words[0], words[1]);
}

// The reason is also the key of its translation, so a reworded one no longer finds the existing
// entry.
Error requestError(const std::string& reason, const base::URL& url) {
    return Error(std::string(HNURLRequestSerializationErrorDomain), -1000,
                 base::Value::dictionary({{std::string(base::NSLocalizedFailureReasonErrorKey), HNLocalizedString(reason)},
                                          {std::string(base::NSURLErrorFailingURLErrorKey), url.absoluteString()}}));
}

}  // namespace

std::string HNContentTypeForPathExtension(std::string_view extension) {
    // Allocated on first use and never destroyed, so a lookup while the program exits still finds
    // it.
    static const auto& types = *new const std::map<std::string, std::string, std::less<>>{
        {"bmp", "image/bmp"},        {"caf", "audio/x-caf"},       {"css", "text/css"},
        {"csv", "text/csv"},         {"gif", "image/gif"},         {"gz", "application/gzip"},
        {"htm", "text/html"},        {"html", "text/html"},        {"ico", "image/x-icon"},
        {"jpeg", "image/jpeg"},      {"jpg", "image/jpeg"},        {"js", "text/javascript"},
        {"json", "application/json"}, {"m4a", "audio/mp4"},        {"m4v", "video/x-m4v"},
        {"mov", "video/quicktime"},  {"mp3", "audio/mpeg"},        {"mp4", "video/mp4"},
        {"pdf", "application/pdf"},  {"plist", "application/x-plist"}, {"png", "image/png"},
        {"svg", "image/svg+xml"},    {"tif", "image/tiff"},        {"tiff", "image/tiff"},
        {"txt", "text/plain"},       {"wav", "audio/wav"},         {"webp", "image/webp"},
        {"xml", "application/xml"},  {"zip", "application/zip"},
    };
    // The keys are lower case, so "PNG" is looked up as "png".
    auto it = types.find(base::asciiLowercase(extension));
    return it != types.end() ? it->second : "application/octet-stream";
}

HNHTTPBodyPart::HNHTTPBodyPart(HNStringEncoding encoding, base::HTTPHeaders headers, std::string boundary, Body body,
                               uint64_t bodyContentLength)
    : _encoding(encoding),
      _headers(std::move(headers)),
      _boundary(std::move(boundary)),
      _body(std::move(body)),
      _bodyContentLength(bodyContentLength) {}

// The leading line break ends the previous part's body, so the first part goes without it. In
// UTF-8 with boundary "B" the first part opens with 5 bytes ("--B" and a line break), a later one
// with 7.
std::optional<std::string> HNHTTPBodyPart::openingBoundary() const {
    return HNEncodeString((hasInitialBoundary ? "" : std::string(kCRLF)) + "--" + _boundary + std::string(kCRLF), _encoding);
}

std::optional<std::string> HNHTTPBodyPart::closingBoundary() const {
    // An empty string, not an empty optional: having nothing to write is no encoding failure. The
    // part still passes through the final phase, which readData leaves at once.
    if (!hasFinalBoundary) return std::string();
    return HNEncodeString(std::string(kCRLF) + "--" + _boundary + "--" + std::string(kCRLF), _encoding);
}

std::optional<std::string> HNHTTPBodyPart::stringForHeaders() const {
    std::string text;
    for (const auto& [field, value] : _headers.fields()) text += field + ": " + value + std::string(kCRLF);
    // This makes the empty line that separates headers from body; a part without headers sends it
    // too.
    text += kCRLF;
    return HNEncodeString(text, _encoding);
}

uint64_t HNHTTPBodyPart::contentLength() const {
    // A part that cannot be written counts what it sends before failing: nothing.
    const auto opening = openingBoundary(), headers = stringForHeaders(), closing = closingBoundary();
    if (!opening || !headers || !closing) return 0;
    // Sizes are counted after encoding. A lone UTF-8 part with boundary "B", no headers and 3 body
    // bytes takes 5 + 2 + 3 + 9 = 19.
    return opening->size() + headers->size() + _bodyContentLength + closing->size();
}

// False for a failed part as well as a finished one, so a caller has to look at error() to tell
// them apart.
bool HNHTTPBodyPart::hasBytesAvailable() const { return !_error && !_done; }

void HNHTTPBodyPart::fail(std::string reason) {
    _error = Error::withDescription(std::string(base::POSIXErrorDomain), EIO, std::move(reason));
}

// The offset counts into data, so a phase must pass the same string on each call. With 7 bytes of
// data and room for 5, the first call copies 5 and stays in the phase; the next copies 2 and moves
// on.
size_t HNHTTPBodyPart::readData(std::string_view data, uint8_t* buffer, size_t length) {
    const size_t count = std::min<uint64_t>(data.size() - _phaseReadOffset, length);
    std::memcpy(buffer, data.data() + _phaseReadOffset, count);
    _phaseReadOffset += count;
    if (_phaseReadOffset >= data.size()) transitionToNextPhase();
    return count;
}

ssize_t HNHTTPBodyPart::readBody(uint8_t* buffer, size_t length) {
    // Never more than the length announced, and never less: either would corrupt the body.
    const uint64_t remaining = _bodyContentLength - _phaseReadOffset;
    // Only an announced length of 0 gets here, as a longer body moves on with its last byte.
    // Without this step the empty body would be taken for a stream that ended early.
    if (remaining == 0) {
        transitionToNextPhase();
        return 0;
    }
    // A part without a stream failed as its body phase began, in this same read: there is nothing to read.
    if (!_inputStream) return -1;
    // A stream longer than announced is cut: with 10 bytes announced, 8 read and room for 100,
    // this asks for 2.
    const ssize_t n = _inputStream->read(buffer, static_cast<size_t>(std::min<uint64_t>(remaining, length)));
    if (n < 0) {
        const std::string reason = _inputStream->streamError();
        fail(reason.empty() ? "The part's stream could not be read." : reason);
        return -1;
    }
    // At least one byte was asked for, since some remain and read() calls this only with room in
    // the buffer. So 0 means the stream ended too soon.
    if (n == 0) {
        fail(base::checkedFormat("The part's stream ended after %llu of %llu bytes.",
                                 static_cast<unsigned long long>(_phaseReadOffset),
                                 static_cast<unsigned long long>(_bodyContentLength)));
        return -1;
    }
    _phaseReadOffset += static_cast<uint64_t>(n);
    if (_phaseReadOffset == _bodyContentLength) transitionToNextPhase();
    return n;
}

// The steps below are consecutive tests, not a loop: each sees the phase the one before left
// behind. A large buffer can thus take a whole part in one call, while a short read from the
// body's stream ends the call and the next one resumes in the body phase.
ssize_t HNHTTPBodyPart::read(uint8_t* buffer, size_t length) {
    if (_error) return -1;
    if (_done) return 0;
    // Checked before the part's first byte: a boundary or header written in another encoding than the form's
    // would name another field than asked, and one cut short would corrupt the body.
    if (_phase == EncapsulationBoundaryPhase && _phaseReadOffset == 0 &&
        (!openingBoundary() || !stringForHeaders() || !closingBoundary())) {
        _error = Error::withDescription(std::string(HNURLRequestSerializationErrorDomain), -1000,
                                        "A part's boundary or headers cannot be written in the form's string encoding.");
        return -1;
    }
    size_t placed = 0;
    // The boundary and header strings are built anew on each call. Dereferencing them relies on
    // the check above, made before the first byte, and the read offset is only valid if the
    // boundary flags do not change while the part is being read.
    if (_phase == EncapsulationBoundaryPhase) placed += readData(*openingBoundary(), buffer + placed, length - placed);
    if (_phase == HeaderPhase) placed += readData(*stringForHeaders(), buffer + placed, length - placed);
    // With no room left, readBody would ask the stream for 0 bytes and take a 0 answer for an
    // early end.
    if (_phase == BodyPhase && placed < length) {
        const ssize_t n = readBody(buffer + placed, length - placed);
        if (n < 0) return -1;
        placed += static_cast<size_t>(n);
    }
    // Runs even when the buffer is full: a part without a closing boundary has an empty string
    // here and becomes done in this same call.
    if (_phase == FinalBoundaryPhase) placed += readData(*closingBoundary(), buffer + placed, length - placed);
    return static_cast<ssize_t>(placed);
}

const Ref<base::InputStream>& HNHTTPBodyPart::inputStream() {
    // A flag, not a null test, records that the stream was made, so a null stream body stays null.
    // Later calls return the same stream, which keeps its read position.
    if (!_inputStreamMade) {
        _inputStreamMade = true;
        if (const auto* data = std::get_if<Data>(&_body))
            _inputStream = base::InputStream::withData(*data);
        else if (const auto* path = std::get_if<std::string>(&_body))
            _inputStream = base::InputStream::withFile(*path);
        else
            _inputStream = std::get<Ref<base::InputStream>>(_body);
    }
    return _inputStream;
}

void HNHTTPBodyPart::transitionToNextPhase() {
    switch (_phase) {
        case EncapsulationBoundaryPhase: _phase = HeaderPhase; break;
        case HeaderPhase:
            _phase = BodyPhase;
            // The stream is opened only once the headers are used up, so a form with many files
            // does not open them all at the start.
            if (inputStream()) _inputStream->open();
            else fail("The part has no body.");
            break;
        case BodyPhase:
            _phase = FinalBoundaryPhase;
            if (_inputStream) _inputStream->close();
            break;
        default:
            // After the closing boundary the part starts over, with its stream closed: it is done.
            if (_phase == FinalBoundaryPhase) _done = true;
            _phase = EncapsulationBoundaryPhase;
            break;
    }
    // Each phase counts from 0; in the body phase the offset is measured against the announced
    // length.
    _phaseReadOffset = 0;
}

// The copy starts at its first phase without an error, however far this part was read. Its
// boundary flags are false until a body stream sets them.
Ref<HNHTTPBodyPart> HNHTTPBodyPart::copy() const {
    Body body = _body;
    // A stream that can be replayed is; one that cannot is shared and fails if read twice.
    if (const auto* stream = std::get_if<Ref<base::InputStream>>(&_body))
        if (*stream)
            if (Ref<base::InputStream> fresh = (*stream)->copy()) body = fresh;
    return base::make<HNHTTPBodyPart>(_encoding, _headers, _boundary, std::move(body), _bodyContentLength);
}

void HNMultipartBodyStream::appendHTTPBodyPart(Ref<HNHTTPBodyPart> part) { _parts.push_back(std::move(part)); }

void HNMultipartBodyStream::setInitialAndFinalBoundaries() {
    if (_parts.empty()) return;
    // Cleared on every part first, because appending moves the end: when C joins A and B, B must
    // lose its closing boundary. A lone part gets both flags.
    for (auto& part : _parts) part->hasInitialBoundary = part->hasFinalBoundary = false;
    _parts.front()->hasInitialBoundary = true;
    _parts.back()->hasFinalBoundary = true;
}

// Only right after setInitialAndFinalBoundaries: before it, the closing boundary is missing from
// the sum and the first part counts a leading line break.
uint64_t HNMultipartBodyStream::contentLength() const {
    uint64_t length = 0;
    for (const auto& part : _parts) length += part->contentLength();
    return length;
}

void HNMultipartBodyStream::open() {
    // Opening again in the middle of a read must not send the position back to the first part.
    if (_status.load() == Status::Open) return;
    _status.store(Status::Open);
    setInitialAndFinalBoundaries();
    _nextPart = 0;
    _currentPart = nullptr;
}

ssize_t HNMultipartBodyStream::read(uint8_t* buffer, size_t length) {
    const Status status = _status.load();
    if (status == Status::Error) return -1;
    // A stream not yet opened, or closed, reads as ended rather than failed.
    if (status != Status::Open) return 0;
    size_t placed = 0;
    // A packet of 0 bytes still takes one part read: a read placing nothing would end the body at once.
    const size_t limit = std::min(length, std::max<size_t>(numberOfBytesInPacket, 1));
    const auto failed = [&] {
        {
            std::lock_guard<std::mutex> lock(_errorMutex);
            _error = _currentPart->error();
        }
        // Set after the error is stored, so a thread that sees the Error status also finds its
        // reason.
        _status.store(Status::Error);
        // What was placed still goes out; the next read reports the failure.
        return placed > 0 ? static_cast<ssize_t>(placed) : -1;
    };
    while (placed < limit) {
        // A part can fail as it moves on to its body, after its headers filled the last read: it fails
        // the body now instead of ending it short.
        if (_currentPart && _currentPart->error()) return failed();
        // Moves on to the next part, or leaves the loop when none is left. What was placed goes
        // out, and a later read that places nothing returns 0 as the end.
        if (!_currentPart || !_currentPart->hasBytesAvailable()) {
            if (_nextPart >= _parts.size()) break;
            _currentPart = _parts[_nextPart++];
            continue;
        }
        // The part is offered the whole rest of the buffer, not just the rest of the limit. With a
        // limit of 100, a buffer of 1000 and 60 bytes placed, this read may add up to 940; the
        // limit only decides whether another read follows.
        const ssize_t n = _currentPart->read(buffer + placed, length - placed);
        if (n < 0) return failed();
        placed += static_cast<size_t>(n);
        // Blocks the reading thread, after the last part read as well.
        if (delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(delay));
    }
    return static_cast<ssize_t>(placed);
}

void HNMultipartBodyStream::close() {
    // A failed stream stays failed through close, so later reads still return -1 and not a normal
    // end.
    if (_status.load() != Status::Error) _status.store(Status::Closed);
}

// Stays true after the last part until the stream is closed; only a read of 0 tells the end.
bool HNMultipartBodyStream::hasBytesAvailable() const { return _status.load() == Status::Open; }
base::InputStream::Status HNMultipartBodyStream::status() const { return _status.load(); }

std::string HNMultipartBodyStream::streamError() const {
    std::lock_guard<std::mutex> lock(_errorMutex);
    return _error ? _error.localizedDescription() : std::string();
}

Error HNMultipartBodyStream::streamErrorObject() const {
    std::lock_guard<std::mutex> lock(_errorMutex);
    return _error;
}

Ref<base::InputStream> HNMultipartBodyStream::copy() const {
    auto other = base::make<HNMultipartBodyStream>(_encoding);
    for (const auto& part : _parts) other->appendHTTPBodyPart(part->copy());
    // Copied parts start with both flags false, and length() may be asked before open() sets them.
    other->setInitialAndFinalBoundaries();
    return other;
}

HNStreamingMultipartFormData::HNStreamingMultipartFormData(base::URLRequest request, HNStringEncoding encoding)
    : _request(std::move(request)),
      _encoding(encoding),
      _boundary(makeBoundary()),
      _bodyStream(base::make<HNMultipartBodyStream>(encoding)) {}

// Every append method ends here, which gives all parts the same boundary and encoding. The length
// must be what the body really yields: readBody cuts a longer body and fails on a shorter one.
void HNStreamingMultipartFormData::append(base::HTTPHeaders headers, HNHTTPBodyPart::Body body, uint64_t length) {
    _bodyStream->appendHTTPBodyPart(
        base::make<HNHTTPBodyPart>(_encoding, std::move(headers), _boundary, std::move(body), length));
}

static base::HTTPHeaders fileHeaders(std::string_view name, std::string_view fileName, std::string_view mimeType) {
    base::HTTPHeaders headers;
    headers.set("Content-Disposition",
                "form-data; name=\"" + std::string(name) + "\"; filename=\"" + std::string(fileName) + "\"");
    headers.set("Content-Type", std::string(mimeType));
    return headers;
}

bool HNStreamingMultipartFormData::appendPartWithFileURL(const base::URL& fileURL, std::string_view name, Error* error) {
    const std::string fileName = fileURL.lastPathComponent();
    const std::string mimeType = HNContentTypeForPathExtension(fileURL.pathExtension());
    return appendPartWithFileURL(fileURL, name, fileName, mimeType, error);
}

// Every check comes before the append, so a false result leaves the form as it was.
bool HNStreamingMultipartFormData::appendPartWithFileURL(const base::URL& fileURL, std::string_view name,
                                                         std::string_view fileName, std::string_view mimeType,
                                                         Error* error) {
    if (!fileURL.isFileURL()) {
        base::setError(error, requestError("Expected URL to be a file URL", fileURL));
        return false;
    }
    const std::string path = fileURL.path();
    std::error_code ec;
    // The error_code overload returns false when the lookup itself fails, instead of throwing.
    if (!std::filesystem::exists(path, ec)) {
        base::setError(error, requestError("File URL not reachable.", fileURL));
        return false;
    }
    auto attributes = base::FileManager::attributesOfItem(path, error);
    if (!attributes) return false;
    if (attributes->isDirectory) {
        // A folder has no bytes to send: it would go out as an empty file.
        base::setError(error, Error::withDescription(std::string(base::POSIXErrorDomain), EISDIR,
                                                     "\u201c" + path + "\u201d is a folder, not a file."));
        return false;
    }
    // The string becomes the file path alternative of the body. The size is taken now but the file
    // is read while sending, so one that shrinks in between makes the body fail.
    append(fileHeaders(name, fileName, mimeType), path, attributes->size);
    return true;
}

void HNStreamingMultipartFormData::appendPartWithInputStream(Ref<base::InputStream> stream, std::string_view name,
                                                             std::string_view fileName, uint64_t length,
                                                             std::string_view mimeType) {
    append(fileHeaders(name, fileName, mimeType), std::move(stream), length);
}

void HNStreamingMultipartFormData::appendPartWithFileData(Data data, std::string_view name, std::string_view fileName,
                                                          std::string_view mimeType) {
    // Taken before the move: within one call the order of arguments is not fixed, and the size
    // could be read from data already moved away.
    const uint64_t length = data.size();
    append(fileHeaders(name, fileName, mimeType), std::move(data), length);
}

void HNStreamingMultipartFormData::appendPartWithFormData(Data data, std::string_view name) {
    const uint64_t length = data.size();
    append(base::HTTPHeaders{{"Content-Disposition", "form-data; name=\"" + std::string(name) + "\""}}, std::move(data),
           length);
}

void HNStreamingMultipartFormData::appendPartWithHeaders(base::HTTPHeaders headers, Data body) {
    const uint64_t length = body.size();
    append(std::move(headers), std::move(body), length);
}

void HNStreamingMultipartFormData::throttleBandwidthWithPacketSize(size_t numberOfBytes, double delay) {
    _bodyStream->numberOfBytesInPacket = numberOfBytes;
    _bodyStream->delay = delay;
}

base::URLRequest HNStreamingMultipartFormData::requestByFinalizingMultipartFormData() {
    if (_bodyStream->isEmpty()) return _request;
    // Must come before contentLength below, which counts the boundaries these flags select. Append
    // all parts before finalizing, as the announced length is computed once here.
    _bodyStream->setInitialAndFinalBoundaries();
    _request.setHTTPBodyStream(_bodyStream);
    // The receiver splits the body at this boundary, so it must be the one handed to the parts.
    _request.setValue("multipart/form-data; boundary=" + _boundary, "Content-Type");
    _request.setValue(std::to_string(_bodyStream->contentLength()), "Content-Length");
    return _request;
}
