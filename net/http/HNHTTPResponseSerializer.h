// Response serializers: validate a response's status code and MIME type, then turn its body into
// raw data, a JSON value, an XML parser, a property list or an image; a compound one tries several.
// Configured by the owner, then only read: any thread. Owned by the manager or operation using it.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URLResponse.h"
#include "base/value/Error.h"
#include "base/value/PropertyListSerialization.h"
#include "base/value/Value.h"
#include "net/http/HNStringEncoding.h"

inline constexpr std::string_view HNURLResponseSerializationErrorDomain = "com.hnnetworking.error.serialization.response";
inline constexpr std::string_view HNNetworkingOperationFailingURLResponseErrorKey =
    "com.hnnetworking.serialization.response.error.response";
inline constexpr std::string_view HNNetworkingOperationFailingURLResponseDataErrorKey =
    "com.hnnetworking.serialization.response.error.data";

// `error` with `underlying` under its underlying-error key, unless it has one already; either one
// alone when the other is empty.
[[nodiscard]] base::Error HNChainedError(const base::Error& error, const base::Error& underlying);
// Whether the error, or one under it, is this layer's cannot-decode (-1016) error.
[[nodiscard]] bool HNErrorIsCannotDecode(const base::Error& error);
// The value with the null entries of every dictionary removed, at any depth; nulls inside arrays stay.
[[nodiscard]] base::Value HNJSONObjectRemovingNulls(const base::Value& object, unsigned readingOptions);

class HNURLResponseSerialization {
public:
    virtual ~HNURLResponseSerialization() = default;
    // The body as an object (null for none) for the response; `data` null means no body.
    // Validation and decoding failures go to *error; an object may come with an error.
    [[nodiscard]] virtual base::Value responseObjectForResponse(base::URLResponse* response, const base::Data* data,
                                                                base::Error* error) = 0;
};

class HNHTTPResponseSerializer : public base::Object, public HNURLResponseSerialization {
public:
    [[nodiscard]] static base::Ref<HNHTTPResponseSerializer> serializer();
    HNHTTPResponseSerializer();

    HNStringEncoding stringEncoding() const { return _stringEncoding; }
    void setStringEncoding(HNStringEncoding encoding) { _stringEncoding = encoding; }
    // Empty: any status code. 200 to 299 by default.
    const std::optional<std::set<int>>& acceptableStatusCodes() const { return _statusCodes; }
    void setAcceptableStatusCodes(std::optional<std::set<int>> codes) { _statusCodes = std::move(codes); }
    // Empty: any MIME type.
    const std::optional<std::set<std::string>>& acceptableContentTypes() const { return _contentTypes; }
    void setAcceptableContentTypes(std::optional<std::set<std::string>> types) { _contentTypes = std::move(types); }

    // True for an acceptable HTTP response (and any other response). When false, *error gets the
    // reason, which may be empty (an unacceptable type without a body makes no error).
    bool validateResponse(base::URLResponse* response, const base::Data* data, base::Error* error) const;

    // Validates, then answers the body as data whatever the verdict.
    base::Value responseObjectForResponse(base::URLResponse* response, const base::Data* data, base::Error* error) override;

    // A fresh serializer of the same class carrying this one's settings.
    [[nodiscard]] virtual base::Ref<HNHTTPResponseSerializer> copy() const;

protected:
    // Validation for the decoding serializers: false when decoding must not go on.
    bool shouldDecode(base::URLResponse* response, const base::Data* data, base::Error* error) const;
    // The encoding the response names, else stringEncoding().
    HNStringEncoding encodingFor(base::URLResponse* response) const;
    void copyAcceptableValuesTo(HNHTTPResponseSerializer& other) const;

private:
    HNStringEncoding _stringEncoding = HNUTF8StringEncoding;
    std::optional<std::set<int>> _statusCodes;
    std::optional<std::set<std::string>> _contentTypes;
};

class HNJSONResponseSerializer : public HNHTTPResponseSerializer {
public:
    [[nodiscard]] static base::Ref<HNJSONResponseSerializer> serializer() { return serializerWithReadingOptions(0); }
    [[nodiscard]] static base::Ref<HNJSONResponseSerializer> serializerWithReadingOptions(unsigned options);
    HNJSONResponseSerializer();

    unsigned readingOptions() const { return _readingOptions; }
    void setReadingOptions(unsigned options) { _readingOptions = options; }
    bool removesKeysWithNullValues() const { return _removesNulls; }
    void setRemovesKeysWithNullValues(bool on) { _removesNulls = on; }

    base::Value responseObjectForResponse(base::URLResponse* response, const base::Data* data, base::Error* error) override;
    base::Ref<HNHTTPResponseSerializer> copy() const override;

private:
    unsigned _readingOptions = 0;
    bool _removesNulls = false;
};

// Answers an HNXMLParser over the body, not yet parsed.
class HNXMLParserResponseSerializer : public HNHTTPResponseSerializer {
public:
    [[nodiscard]] static base::Ref<HNXMLParserResponseSerializer> serializer();
    HNXMLParserResponseSerializer();
    base::Value responseObjectForResponse(base::URLResponse* response, const base::Data* data, base::Error* error) override;
    base::Ref<HNHTTPResponseSerializer> copy() const override;
};

class HNPropertyListResponseSerializer : public HNHTTPResponseSerializer {
public:
    [[nodiscard]] static base::Ref<HNPropertyListResponseSerializer> serializer() {
        return serializerWithFormat(base::PropertyListFormat::XML, 0);
    }
    [[nodiscard]] static base::Ref<HNPropertyListResponseSerializer> serializerWithFormat(base::PropertyListFormat format,
                                                                                        unsigned readOptions);
    HNPropertyListResponseSerializer();

    // Kept for the owner; reading detects the format itself.
    base::PropertyListFormat format() const { return _format; }
    void setFormat(base::PropertyListFormat format) { _format = format; }
    unsigned readOptions() const { return _readOptions; }
    void setReadOptions(unsigned options) { _readOptions = options; }

    base::Value responseObjectForResponse(base::URLResponse* response, const base::Data* data, base::Error* error) override;
    base::Ref<HNHTTPResponseSerializer> copy() const override;

private:
    base::PropertyListFormat _format = base::PropertyListFormat::XML;
    unsigned _readOptions = 0;
};

// Answers an HNImage (decoded, and inflated unless turned off).
class HNImageResponseSerializer : public HNHTTPResponseSerializer {
public:
    [[nodiscard]] static base::Ref<HNImageResponseSerializer> serializer();
    HNImageResponseSerializer();

    float imageScale() const { return _imageScale; }
    void setImageScale(float scale) { _imageScale = scale; }
    bool automaticallyInflatesResponseImage() const { return _inflates; }
    void setAutomaticallyInflatesResponseImage(bool on) { _inflates = on; }

    base::Value responseObjectForResponse(base::URLResponse* response, const base::Data* data, base::Error* error) override;
    base::Ref<HNHTTPResponseSerializer> copy() const override;

private:
    float _imageScale;
    bool _inflates = true;
};

// Asks each member in turn; the first object wins, else the body as data.
class HNCompoundResponseSerializer : public HNHTTPResponseSerializer {
public:
    [[nodiscard]] static base::Ref<HNCompoundResponseSerializer> compoundSerializerWithResponseSerializers(
        std::vector<base::Ref<HNHTTPResponseSerializer>> serializers);

    const std::vector<base::Ref<HNHTTPResponseSerializer>>& responseSerializers() const { return _serializers; }
    void setResponseSerializers(std::vector<base::Ref<HNHTTPResponseSerializer>> serializers) {
        _serializers = std::move(serializers);
    }

    base::Value responseObjectForResponse(base::URLResponse* response, const base::Data* data, base::Error* error) override;
    base::Ref<HNHTTPResponseSerializer> copy() const override;

private:
    std::vector<base::Ref<HNHTTPResponseSerializer>> _serializers;
};
