// Multipart form bodies streamed part by part while they are sent: the parts a caller adds, the
// body stream that produces "multipart/form-data" from them, and the form that finishes a request.
// A form is filled on one thread; its body stream is read by one thread at a time. Shared by Ref.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/HTTPHeaders.h"
#include "base/net/InputStream.h"
#include "base/net/URL.h"
#include "base/net/URLRequest.h"
#include "base/value/Error.h"
#include "net/http/HNStringEncoding.h"

// The registered MIME type of a file name's extension, else "application/octet-stream".
[[nodiscard]] std::string HNContentTypeForPathExtension(std::string_view extension);

class HNMultipartFormData {
public:
    virtual ~HNMultipartFormData() = default;
    // A file part named after the URL's last path component, typed by its extension. False with an
    // error for a URL that is not a file URL, a file that cannot be reached or read.
    virtual bool appendPartWithFileURL(const base::URL& fileURL, std::string_view name, base::Error* error = nullptr) = 0;
    virtual bool appendPartWithFileURL(const base::URL& fileURL, std::string_view name, std::string_view fileName,
                                       std::string_view mimeType, base::Error* error = nullptr) = 0;
    // `length` bytes read from the stream while sending.
    virtual void appendPartWithInputStream(base::Ref<base::InputStream> stream, std::string_view name,
                                           std::string_view fileName, uint64_t length, std::string_view mimeType) = 0;
    virtual void appendPartWithFileData(base::Data data, std::string_view name, std::string_view fileName,
                                        std::string_view mimeType) = 0;
    virtual void appendPartWithFormData(base::Data data, std::string_view name) = 0;
    virtual void appendPartWithHeaders(base::HTTPHeaders headers, base::Data body) = 0;
    // One read of the body gathers about `numberOfBytes` at most (0 counts as 1: one part read) and waits `delay`
    // seconds after each part read.
    virtual void throttleBandwidthWithPacketSize(size_t numberOfBytes, double delay) = 0;
};

class HNHTTPBodyPart : public base::Object {
public:
    using Body = std::variant<base::Data, std::string /* file path */, base::Ref<base::InputStream>>;
    enum Phase : int { EncapsulationBoundaryPhase = 1, HeaderPhase = 2, BodyPhase = 3, FinalBoundaryPhase = 4 };

    // Starts in the encapsulation boundary phase.
    HNHTTPBodyPart(HNStringEncoding encoding, base::HTTPHeaders headers, std::string boundary, Body body,
                   uint64_t bodyContentLength);

    bool hasInitialBoundary = false;
    bool hasFinalBoundary = false;

    [[nodiscard]] HNStringEncoding stringEncoding() const { return _encoding; }
    [[nodiscard]] const base::HTTPHeaders& headers() const { return _headers; }
    [[nodiscard]] const std::string& boundary() const { return _boundary; }
    // Data, a file path or a stream.
    [[nodiscard]] const Body& body() const { return _body; }
    [[nodiscard]] uint64_t bodyContentLength() const { return _bodyContentLength; }
    [[nodiscard]] Phase phase() const { return _phase; }
    // Bytes of the current phase already read.
    [[nodiscard]] uint64_t phaseReadOffset() const { return _phaseReadOffset; }
    // The body as a stream, made on first use; null for a stream body given as null.
    const base::Ref<base::InputStream>& inputStream();

    // The header lines in the part's encoding; none when they are no UTF-8 or the encoding cannot write them
    // (the part then fails when read).
    [[nodiscard]] std::optional<std::string> stringForHeaders() const;
    // Boundary, headers, body and (on the last part) the closing boundary.
    [[nodiscard]] uint64_t contentLength() const;
    [[nodiscard]] bool hasBytesAvailable() const;
    // Bytes placed into the buffer, crossing phases as needed; -1 on an error (error() says which).
    ssize_t read(uint8_t* buffer, size_t length);
    // Copies what is left of the current phase's data from phaseReadOffset, at most length bytes, and
    // moves to the next phase once all of it is read (at once for empty data).
    size_t readData(std::string_view data, uint8_t* buffer, size_t length);
    // Boundary → headers → body (its stream opened) → final boundary (closed) → boundary again, done.
    void transitionToNextPhase();
    [[nodiscard]] const base::Error& error() const { return _error; }
    [[nodiscard]] base::Ref<HNHTTPBodyPart> copy() const;

private:
    std::optional<std::string> openingBoundary() const;
    std::optional<std::string> closingBoundary() const;
    ssize_t readBody(uint8_t* buffer, size_t length);
    void fail(std::string reason);

    const HNStringEncoding _encoding;
    const base::HTTPHeaders _headers;
    const std::string _boundary;
    const Body _body;
    const uint64_t _bodyContentLength;

    Phase _phase = EncapsulationBoundaryPhase;
    uint64_t _phaseReadOffset = 0;
    base::Ref<base::InputStream> _inputStream;
    bool _inputStreamMade = false;
    base::Error _error;
    bool _done = false;
};

class HNMultipartBodyStream : public base::InputStream {
public:
    explicit HNMultipartBodyStream(HNStringEncoding encoding) : _encoding(encoding) {}

    [[nodiscard]] HNStringEncoding stringEncoding() const { return _encoding; }
    // The parts in body order.
    [[nodiscard]] const std::vector<base::Ref<HNHTTPBodyPart>>& HTTPBodyParts() const { return _parts; }
    // The part being read; null before the first read and after a copy.
    [[nodiscard]] const base::Ref<HNHTTPBodyPart>& currentHTTPBodyPart() const { return _currentPart; }
    void appendHTTPBodyPart(base::Ref<HNHTTPBodyPart> part);
    void setInitialAndFinalBoundaries();
    [[nodiscard]] bool isEmpty() const { return _parts.empty(); }
    [[nodiscard]] uint64_t contentLength() const;

    size_t numberOfBytesInPacket = static_cast<size_t>(INT64_MAX);
    double delay = 0;  // seconds

    // Reading ends with 0 once every part is read; a part's read error makes the stream fail
    // (-1 at once, or on the next read when bytes were already placed).
    void open() override;
    ssize_t read(uint8_t* buffer, size_t length) override;
    void close() override;
    [[nodiscard]] bool hasBytesAvailable() const override;
    [[nodiscard]] Status status() const override;
    [[nodiscard]] std::string streamError() const override;
    [[nodiscard]] base::Error streamErrorObject() const;
    [[nodiscard]] int64_t length() const override { return static_cast<int64_t>(contentLength()); }
    // The same parts, unread, without the throttling.
    [[nodiscard]] base::Ref<base::InputStream> copy() const override;

private:
    const HNStringEncoding _encoding;
    std::vector<base::Ref<HNHTTPBodyPart>> _parts;
    size_t _nextPart = 0;
    base::Ref<HNHTTPBodyPart> _currentPart;
    std::atomic<Status> _status{Status::NotOpen};
    mutable std::mutex _errorMutex;
    base::Error _error;  // Guarded by _errorMutex: read from any thread.
};

class HNStreamingMultipartFormData : public base::Object, public HNMultipartFormData {
public:
    HNStreamingMultipartFormData(base::URLRequest request, HNStringEncoding encoding);

    [[nodiscard]] const std::string& boundary() const { return _boundary; }
    [[nodiscard]] const base::Ref<HNMultipartBodyStream>& bodyStream() const { return _bodyStream; }

    bool appendPartWithFileURL(const base::URL& fileURL, std::string_view name, base::Error* error = nullptr) override;
    bool appendPartWithFileURL(const base::URL& fileURL, std::string_view name, std::string_view fileName,
                               std::string_view mimeType, base::Error* error = nullptr) override;
    void appendPartWithInputStream(base::Ref<base::InputStream> stream, std::string_view name, std::string_view fileName,
                                   uint64_t length, std::string_view mimeType) override;
    void appendPartWithFileData(base::Data data, std::string_view name, std::string_view fileName,
                                std::string_view mimeType) override;
    void appendPartWithFormData(base::Data data, std::string_view name) override;
    void appendPartWithHeaders(base::HTTPHeaders headers, base::Data body) override;
    void throttleBandwidthWithPacketSize(size_t numberOfBytes, double delay) override;

    // The request with the body stream, "Content-Type" and "Content-Length"; unchanged without parts.
    [[nodiscard]] base::URLRequest requestByFinalizingMultipartFormData();

private:
    void append(base::HTTPHeaders headers, HNHTTPBodyPart::Body body, uint64_t length);

    base::URLRequest _request;
    const HNStringEncoding _encoding;
    const std::string _boundary;
    base::Ref<HNMultipartBodyStream> _bodyStream;
};
