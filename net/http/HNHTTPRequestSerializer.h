// Request serializers: default headers, request settings and parameters encoded into the query
// string (form), or into a JSON or property-list body. Configured on the owner's thread, then each
// call builds a new request without changing the serializer. Owned by its manager.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/URLRequest.h"
#include "base/value/Error.h"
#include "base/value/PropertyListSerialization.h"
#include "base/value/Value.h"
#include "net/http/HNStringEncoding.h"

class HNMultipartFormData;

inline constexpr std::string_view HNURLRequestSerializationErrorDomain = "com.hnnetworking.error.serialization.request";

// One leaf of a parameter tree: its key path and its value (null encodes as the field alone).
struct HNQueryStringPair {
    base::Value field;
    base::Value value;
    // Empty when the field or value is no UTF-8 text or cannot be written in the encoding.
    [[nodiscard]] std::optional<std::string> URLEncodedStringValueWithEncoding(HNStringEncoding encoding) const;
};

// Parameters flattened to leaves: dictionary keys sorted, array order kept.
[[nodiscard]] std::vector<HNQueryStringPair> HNQueryStringPairsFromDictionary(const base::Value& parameters);
// The default form encoding: the escaped pairs joined with "&"; empty when a pair cannot be written.
[[nodiscard]] std::optional<std::string> HNQueryStringFromParametersWithEncoding(const base::Value& parameters,
                                                                                 HNStringEncoding encoding);
// Percent-escaping of a form field (brackets and periods kept) and of a form value; empty when the text is no
// UTF-8 or has a character the encoding cannot write.
[[nodiscard]] std::optional<std::string> HNPercentEscapedQueryStringKeyFromStringWithEncoding(std::string_view text,
                                                                                            HNStringEncoding encoding);
[[nodiscard]] std::optional<std::string> HNPercentEscapedQueryStringValueFromStringWithEncoding(std::string_view text,
                                                                                              HNStringEncoding encoding);
// How a value is written in a form: strings as they are, numbers in decimal, anything else its description.
[[nodiscard]] std::string HNDescription(const base::Value& value);

// The one operation every request serializer answers.
class HNURLRequestSerialization {
public:
    virtual ~HNURLRequestSerialization() = default;
    // A new request built from `request` with the parameters (null: none), or empty with an error.
    [[nodiscard]] virtual std::optional<base::URLRequest> requestBySerializingRequest(const base::URLRequest& request,
                                                                                      const base::Value& parameters,
                                                                                      base::Error* error) = 0;
};

enum class HNHTTPRequestQueryStringSerializationStyle : unsigned { Default = 0 };

class HNHTTPRequestSerializer : public base::Object, public HNURLRequestSerialization {
public:
    using QueryStringSerialization =
        std::function<std::string(const base::URLRequest&, const base::Value& parameters, base::Error* error)>;
    using ConstructingBody = std::function<void(HNMultipartFormData* formData)>;
    using WriteCompletion = std::function<void(const base::Error& error)>;

    [[nodiscard]] static base::Ref<HNHTTPRequestSerializer> serializer();
    HNHTTPRequestSerializer();

    HNStringEncoding stringEncoding() const { return _stringEncoding; }
    void setStringEncoding(HNStringEncoding encoding) { _stringEncoding = encoding; }

    // Request settings: each is copied onto built requests once it has been set.
    bool allowsCellularAccess() const { return _allowsCellularAccess; }
    void setAllowsCellularAccess(bool on);
    base::URLRequestCachePolicy cachePolicy() const { return _cachePolicy; }
    void setCachePolicy(base::URLRequestCachePolicy policy);
    bool HTTPShouldHandleCookies() const { return _handleCookies; }
    void setHTTPShouldHandleCookies(bool on);
    bool HTTPShouldUsePipelining() const { return _pipelining; }
    void setHTTPShouldUsePipelining(bool on);
    unsigned networkServiceType() const { return _networkServiceType; }
    void setNetworkServiceType(unsigned type);
    double timeoutInterval() const { return _timeoutInterval; }  // seconds
    void setTimeoutInterval(double seconds);
    // The names of the settings set so far ("timeoutInterval", ...).
    const std::set<std::string>& mutableObservedChangedKeyPaths() const { return _changedKeyPaths; }

    // Default headers; an empty value removes the field. Names compare without regard to case.
    const base::HTTPHeaders& HTTPRequestHeaders() const { return _headers; }
    void setValue(std::optional<std::string> value, std::string_view field) { _headers.set(field, std::move(value)); }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const { return _headers.value(field); }
    void setAuthorizationHeaderFieldWithUsername(std::string_view username, std::string_view password);
    void setAuthorizationHeaderFieldWithToken(std::string_view token);
    void clearAuthorizationHeader() { _headers.remove("Authorization"); }

    // Upper-case methods whose parameters go into the URL: GET, HEAD and DELETE by default.
    const std::set<std::string>& HTTPMethodsEncodingParametersInURI() const { return _methodsInURI; }
    void setHTTPMethodsEncodingParametersInURI(std::set<std::string> methods) { _methodsInURI = std::move(methods); }

    HNHTTPRequestQueryStringSerializationStyle queryStringSerializationStyle() const { return _style; }
    void setQueryStringSerializationWithStyle(HNHTTPRequestQueryStringSerializationStyle style);
    void setQueryStringSerializationWithBlock(QueryStringSerialization block) { _queryStringSerialization = std::move(block); }

    // A request for the method and URL with the parameters encoded; empty with an error.
    [[nodiscard]] std::optional<base::URLRequest> requestWithMethod(std::string_view method, std::string_view URLString,
                                                                    const base::Value& parameters,
                                                                    base::Error* error = nullptr);
    // A multipart/form-data request whose body stream carries the parameters as parts, then what
    // `block` appends. Fails (as the form encoding does) when a text value is no UTF-8 or the string encoding
    // cannot write it.
    [[nodiscard]] std::optional<base::URLRequest> multipartFormRequestWithMethod(std::string_view method,
                                                                                 std::string_view URLString,
                                                                                 const base::Value& parameters,
                                                                                 const ConstructingBody& block,
                                                                                 base::Error* error = nullptr);
    // Writes the body stream of a multipart request to `path` on a background queue and calls the
    // handler on the main queue; returns the request without body stream at once.
    [[nodiscard]] base::URLRequest requestWithMultipartFormRequest(const base::URLRequest& request,
                                                                   const std::string& path, WriteCompletion handler);

    std::optional<base::URLRequest> requestBySerializingRequest(const base::URLRequest& request,
                                                                const base::Value& parameters,
                                                                base::Error* error) override;

    // A new serializer of the same class with the same headers, style, block and options.
    [[nodiscard]] virtual base::Ref<HNHTTPRequestSerializer> copy() const;

protected:
    // The request with the serializer's headers that it lacks (headers already on it win).
    base::URLRequest requestWithDefaultHeaders(const base::URLRequest& request) const;
    void copySettingsTo(HNHTTPRequestSerializer& other) const;

private:
    // Stores value and records that the setting under key was changed (copies take the changed ones).
    template <class T>
    void setChanged(T& field, T value, const char* key) {
        field = value;
        _changedKeyPaths.insert(key);
    }

    HNStringEncoding _stringEncoding = HNUTF8StringEncoding;
    bool _allowsCellularAccess = false;
    base::URLRequestCachePolicy _cachePolicy = base::URLRequestCachePolicy::UseProtocolCachePolicy;
    bool _handleCookies = false;
    bool _pipelining = false;
    unsigned _networkServiceType = 0;
    double _timeoutInterval = 0;
    std::set<std::string> _changedKeyPaths;
    base::HTTPHeaders _headers;
    std::set<std::string> _methodsInURI{"GET", "HEAD", "DELETE"};
    HNHTTPRequestQueryStringSerializationStyle _style = HNHTTPRequestQueryStringSerializationStyle::Default;
    QueryStringSerialization _queryStringSerialization;
};

class HNJSONRequestSerializer : public HNHTTPRequestSerializer {
public:
    [[nodiscard]] static base::Ref<HNJSONRequestSerializer> serializer() { return serializerWithWritingOptions(0); }
    [[nodiscard]] static base::Ref<HNJSONRequestSerializer> serializerWithWritingOptions(unsigned options);

    unsigned writingOptions() const { return _writingOptions; }
    void setWritingOptions(unsigned options) { _writingOptions = options; }

    std::optional<base::URLRequest> requestBySerializingRequest(const base::URLRequest& request,
                                                                const base::Value& parameters,
                                                                base::Error* error) override;
    base::Ref<HNHTTPRequestSerializer> copy() const override;

private:
    unsigned _writingOptions = 0;
};

class HNPropertyListRequestSerializer : public HNHTTPRequestSerializer {
public:
    [[nodiscard]] static base::Ref<HNPropertyListRequestSerializer> serializer() {
        return serializerWithFormat(base::PropertyListFormat::XML, 0);
    }
    [[nodiscard]] static base::Ref<HNPropertyListRequestSerializer> serializerWithFormat(base::PropertyListFormat format,
                                                                                       unsigned writeOptions);

    base::PropertyListFormat format() const { return _format; }
    void setFormat(base::PropertyListFormat format) { _format = format; }
    unsigned writeOptions() const { return _writeOptions; }
    void setWriteOptions(unsigned options) { _writeOptions = options; }

    std::optional<base::URLRequest> requestBySerializingRequest(const base::URLRequest& request,
                                                                const base::Value& parameters,
                                                                base::Error* error) override;
    base::Ref<HNHTTPRequestSerializer> copy() const override;

private:
    base::PropertyListFormat _format = base::PropertyListFormat::XML;
    unsigned _writeOptions = 0;
};
