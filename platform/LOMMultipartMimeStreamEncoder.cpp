/*
 * Builds a form body by writing text lines and raw data to a stream while adding up the bytes that
 * were accepted. Encoding opens the stream and resets the count and the failure flag, the add
 * methods append parts, and ending writes the closing line and closes the stream. Text goes
 * through writeBytes and file contents through writeData; a short write in either sets the flag,
 * which stays set until the next encoding begins.
 */
#include "platform/LOMMultipartMimeStreamEncoder.h"

#include "base/fs/FileManager.h"
#include "base/text/Log.h"
#include "platform/LOMApplication.h"

namespace {

// A name goes inside a quoted header parameter: a quote or a line break in it would end the parameter or the
// header and let the name write headers or parts of its own. They are percent-escaped, as forms do.
std::string quotedParameter(const std::string& name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '"') out += "%22";
        else if (c == '\r') out += "%0D";
        else if (c == '\n') out += "%0A";
        else out += c;
    }
    return out;
}

}  // namespace

std::string LOMMultipartMimeStreamEncoder::generateBoundary() { return LOMGenerateUUIDString(); }

std::string LOMMultipartMimeStreamEncoder::contentTypeHTTPHeaderValueWithBoundary(const std::string& boundary) {
    return "multipart/form-data; boundary=" + boundary;
}

base::Ref<LOMMultipartMimeStreamEncoder> LOMMultipartMimeStreamEncoder::encoderWithStream(
    base::Ref<LOMOutputStream> stream, std::string boundary) {
    if (!stream) return nullptr;
    return base::make<LOMMultipartMimeStreamEncoder>(std::move(stream), std::move(boundary));
}

LOMMultipartMimeStreamEncoder::LOMMultipartMimeStreamEncoder(base::Ref<LOMOutputStream> stream, std::string boundary)
    : _boundary(boundary.empty() ? generateBoundary() : std::move(boundary)), _outputStream(std::move(stream)) {}

// The block must be callable: unlike encode(), which skips an empty function, this calls it
// regardless, and an empty std::function throws.
bool LOMMultipartMimeStreamEncoder::populateRequest(base::URLRequest& request,
                                                    const std::function<void(LOMMultipartMimeStreamEncoder*)>& block) {
    auto stream = LOMOutputStream::outputStreamToMemory();
    auto encoder = encoderWithStream(stream, generateBoundary());
    encoder->encode([&] { block(encoder.get()); });
    // Checked before the request is touched, so a failure leaves its headers and body alone.
    if (encoder->hasFailed()) return false;
    request.setValue(encoder->contentTypeHTTPHeaderValue(), "Content-Type");
    // Read only after encode() has returned, because the closing line counts towards the length
    // too.
    request.setValue(encoder->contentLengthHTTPHeaderValue(), "Content-Length");
    request.setHTTPBody(stream->dataWrittenToMemory());
    return true;
}

std::string LOMMultipartMimeStreamEncoder::contentTypeHTTPHeaderValue() const {
    return contentTypeHTTPHeaderValueWithBoundary(_boundary);
}

std::string LOMMultipartMimeStreamEncoder::contentLengthHTTPHeaderValue() const { return std::to_string(_length); }

void LOMMultipartMimeStreamEncoder::encode(const std::function<void()>& block) {
    beginEncoding();
    if (block) block();
    endEncoding();
}

void LOMMultipartMimeStreamEncoder::beginEncoding() {
    _length = 0;
    _failed = false;
    _outputStream->open();
    // This line is part of the body, so its 19 bytes are counted. With the boundary "B" the
    // closing line adds 7, and an encoding with no parts is 26 bytes long.
    writeString("MIME-Version: 1.0\r\n");
}

void LOMMultipartMimeStreamEncoder::endEncoding() {
    // The two hyphens after the boundary tell the end of the body from the start of another part.
    writeString("--" + _boundary + "--\r\n");
    _outputStream->close();
}

void LOMMultipartMimeStreamEncoder::addValue(const base::Value& value, const std::string& fieldName) {
    if (value.isNull() || fieldName.empty()) return;
    writeString("--" + _boundary + "\r\nContent-Disposition: form-data; name=\"" + quotedParameter(fieldName) + "\"\r\n");
    writeString("Content-Type: text/plain\r\n\r\n");
    // The line break after the value belongs to the next boundary line, not to the value; a reader
    // strips it.
    writeString(value.stringValue() + "\r\n");
}

void LOMMultipartMimeStreamEncoder::addFileData(const base::Data& data, const std::string& fileName,
                                                const std::string& mimeType, const std::string& fieldName) {
    if (fileName.empty() || fieldName.empty()) return;
    writeString("--" + _boundary + "\r\nContent-Disposition: form-data; name=\"" + quotedParameter(fieldName) +
                "\"; filename=\"" + quotedParameter(fileName) + "\"\r\n");
    if (!mimeType.empty()) {
        writeString("Content-Type: " + mimeType + "\r\n");
        writeString("Content-Transfer-Encoding: binary\r\n\r\n");
    } else {
        // The blank line that ends the headers is written in both branches, here and after the
        // transfer encoding above. Without it the data would be read as headers.
        writeString("Content-Type: application/octet-stream\r\n\r\n");
    }
    writeData(data);
    writeString("\r\n");
}

void LOMMultipartMimeStreamEncoder::addFile(const std::filesystem::path& file, const std::string& fileName,
                                            const std::string& mimeType, const std::string& fieldName) {
    auto data = base::FileManager::readFile(file);
    if (!data) {
        // Only the flag records the failure, so the caller must look at hasFailed() before using
        // the body.
        _failed = true;
        return;
    }
    addFileData(*data, fileName, mimeType, fieldName);
}

bool LOMMultipartMimeStreamEncoder::writeData(const base::Data& data) {
    bool ok = true;
    // The data may come in several ranges, each written and counted on its own. Empty ranges are
    // skipped, so empty data succeeds without a write.
    LOMEnumerateByteRangesInData(data, [&](const uint8_t* bytes, size_t, size_t length, bool& stop) {
        if (length == 0) return;
        ssize_t written = _outputStream->write(bytes, length);
        if (written != static_cast<ssize_t>(length)) {
            base::checkedLog("[Loom] Failed to write data to stream");
            // Bytes that did get out are still counted: if 4 of 10 are written, the length grows
            // by 4 and the encoding is marked failed. A negative result adds nothing.
            if (written > 0) _length += static_cast<uint64_t>(written);
            ok = false;
            // Ends the enumeration, so no later range is written after a gap.
            stop = true;
            return;
        }
        _length += length;
    });
    if (!ok) _failed = true;
    return ok;
}

bool LOMMultipartMimeStreamEncoder::writeBytes(const uint8_t* bytes, size_t length) {
    ssize_t written = _outputStream->write(bytes, length);
    if (written != static_cast<ssize_t>(length)) {
        base::checkedLog("[Loom] Failed to write bytes to stream");
        if (written > 0) _length += static_cast<uint64_t>(written);
        _failed = true;
        return false;
    }
    _length += length;
    return true;
}

bool LOMMultipartMimeStreamEncoder::writeString(const std::string& text) {
    return writeBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}
