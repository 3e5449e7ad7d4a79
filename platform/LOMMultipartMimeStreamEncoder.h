// Writes a multipart/form-data body straight into an output stream, counting its bytes for "Content-Length".
// One thread at a time. The caller owns the encoder; the encoder keeps its stream.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URLRequest.h"
#include "base/value/Value.h"
#include "platform/LOMOutputStream.h"

class LOMMultipartMimeStreamEncoder : public base::Object {
public:
    // A new upper-case UUID.
    [[nodiscard]] static std::string generateBoundary();
    [[nodiscard]] static std::string contentTypeHTTPHeaderValueWithBoundary(const std::string& boundary);
    // Null for a null stream; an empty boundary gets a generated one.
    [[nodiscard]] static base::Ref<LOMMultipartMimeStreamEncoder> encoderWithStream(base::Ref<LOMOutputStream> stream,
                                                                                   std::string boundary = {});
    // Encodes the body built by `block` into memory and sets the request's "Content-Type",
    // "Content-Length" and body. False, with the request left as it was, when a write failed.
    static bool populateRequest(base::URLRequest& request,
                                const std::function<void(LOMMultipartMimeStreamEncoder*)>& block);

    [[nodiscard]] std::string contentTypeHTTPHeaderValue() const;
    [[nodiscard]] std::string contentLengthHTTPHeaderValue() const;

    // beginEncoding, block, endEncoding.
    void encode(const std::function<void()>& block);
    void beginEncoding();
    void endEncoding();

    // Nothing is written for a null value or an empty field name. Numbers are written as decimal text,
    // other values through their string value.
    void addValue(const base::Value& value, const std::string& fieldName);
    // Nothing is written unless the file name and field name are given. An empty MIME type is sent as
    // "application/octet-stream".
    void addFileData(const base::Data& data, const std::string& fileName, const std::string& mimeType,
                     const std::string& fieldName);
    // Reads the file; an unreadable file writes nothing and marks the encoding failed.
    void addFile(const std::filesystem::path& file, const std::string& fileName, const std::string& mimeType,
                 const std::string& fieldName);

    bool writeData(const base::Data& data);
    bool writeBytes(const uint8_t* bytes, size_t length);

    [[nodiscard]] uint64_t length() const { return _length; }
    [[nodiscard]] const std::string& boundary() const { return _boundary; }
    [[nodiscard]] const base::Ref<LOMOutputStream>& outputStream() const { return _outputStream; }
    // True once any write since beginEncoding came up short: the body is incomplete and must not be sent.
    [[nodiscard]] bool hasFailed() const { return _failed; }

    LOMMultipartMimeStreamEncoder(base::Ref<LOMOutputStream> stream, std::string boundary);

private:
    bool writeString(const std::string& text);

    uint64_t _length = 0;
    std::string _boundary;
    base::Ref<LOMOutputStream> _outputStream;
    bool _failed = false;
};
