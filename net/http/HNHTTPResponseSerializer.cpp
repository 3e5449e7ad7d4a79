/*
 * Checks a response's status code and MIME type, then turns its body into raw data or a decoded
 * object. The decoding serializers share one path: shouldDecode runs validateResponse, which may
 * write *error, and a refusal ends the call with a null value. JSON and property lists then put
 * their own error over the validation error with HNChainedError, so one Error reports both.
 * Validation has to come first, because that chaining reads what it left in *error. The compound
 * serializer lets its members take this path in order and falls back to the raw body.
 */
#include "net/http/HNHTTPResponseSerializer.h"

#include "base/value/JSONSerialization.h"
#include "host/DeviceProfile.h"
#include "net/http/HNImage.h"
#include "net/http/HNLocalizedString.h"
#include "net/http/HNXMLParser.h"

using base::Error;
using base::Ref;
using base::Value;

namespace {

// The two codes steer decoding as well as reporting: -1016 anywhere in an error chain stops it,
// while -1011 alone does not.
constexpr int64_t kCannotDecodeContentData = -1016;
constexpr int64_t kBadServerResponse = -1011;

// Either pointer may be null, and its entries are then left out: a JSON body decoded without a
// response gives an error with message and data but no URL.
Error responseError(int64_t code, std::string description, base::URLResponse* response, const base::Data* data) {
    Value info = Value::dictionary({{std::string(base::NSLocalizedDescriptionKey), std::move(description)}});
    if (response) {
        info.set(std::string(base::NSURLErrorFailingURLErrorKey), response->url().absoluteString());
        info.set(std::string(HNNetworkingOperationFailingURLResponseErrorKey), Value(response));
    }
    if (data) info.set(std::string(HNNetworkingOperationFailingURLResponseDataErrorKey), Value(*data));
    return Error(std::string(HNURLResponseSerializationErrorDomain), code, std::move(info));
}

std::set<int> successfulStatusCodes() {
    std::set<int> codes;
    // The bound is exclusive: 299 is the last code accepted, and a 304 is refused by default.
    for (int code = 200; code < 300; ++code) codes.insert(code);
    return codes;
}

}  // namespace

Error HNChainedError(const Error& error, const Error& underlying) {
    if (!error) return underlying;
    // There is room for one underlying error, so an existing one stays and `underlying` is
    // dropped. With 2 already under 1, chaining 3 returns the error unchanged.
    if (!underlying || error.userInfo().contains(base::NSUnderlyingErrorKey)) return error;
    Value info = error.userInfo().isDictionary() ? error.userInfo() : Value::dictionary();
    info.set(std::string(base::NSUnderlyingErrorKey), underlying.value());
    return Error(error.domain(), error.code(), std::move(info));
}

bool HNErrorIsCannotDecode(const Error& error) {
    // Walks down the underlying errors until an empty one. For a 500 with type text/html and a
    // body it passes -1011, finds -1016 beneath and answers true.
    for (Error e = error; e; e = e.underlyingError())
        if (e.domain() == HNURLResponseSerializationErrorDomain && e.code() == kCannotDecodeContentData) return true;
    return false;
}

// Rebuilds the value recursively and leaves the input alone.
// {"a":null,"b":[{"c":null,"d":1},null]} becomes {"b":[{"d":1},null]}; array items keep their
// positions. readingOptions is only passed down.
Value HNJSONObjectRemovingNulls(const Value& object, unsigned readingOptions) {
    if (object.isArray()) {
        Value::Array items;
        items.reserve(object.size());
        for (const auto& item : object.asArray()) items.push_back(HNJSONObjectRemovingNulls(item, readingOptions));
        return Value(std::move(items));
    }
    if (object.isDictionary()) {
        Value::Dictionary entries;
        for (const auto& [key, value] : object.asDictionary()) {
            if (value.isNull()) continue;
            entries.emplace(key, value.isArray() || value.isDictionary() ? HNJSONObjectRemovingNulls(value, readingOptions)
                                                                         : value);
        }
        return Value(std::move(entries));
    }
    return object;
}

Ref<HNHTTPResponseSerializer> HNHTTPResponseSerializer::serializer() {
    return base::make<HNHTTPResponseSerializer>();
}

// _contentTypes stays unset here, which accepts any MIME type; the decoding subclasses narrow it
// in their own constructors, which run after this one.
HNHTTPResponseSerializer::HNHTTPResponseSerializer() : _statusCodes(successfulStatusCodes()) {}

bool HNHTTPResponseSerializer::validateResponse(base::URLResponse* response, const base::Data* data, Error* error) const {
    // The cast gives null for a null response as well as for a non-HTTP one, so both pass.
    auto* http = dynamic_cast<base::HTTPURLResponse*>(response);
    if (!http) return true;
    bool valid = true;
    Error validationError;
    const bool hasURL = http->url().isValid();
    if (_contentTypes && !_contentTypes->count(http->MIMEType())) {
        // An empty or missing body fails the verdict but leaves validationError empty.
        // shouldDecode then finds no -1016 and goes on, so a 200 with text/html and no bytes ends
        // as a null JSON value without an error.
        if (data && !data->empty() && hasURL) {
            validationError = responseError(
                kCannotDecodeContentData,
                HNFillFormat(HNLocalizedString("Request failed: unacceptable content-type: %@"), {http->MIMEType()}),
                http, data);
        }
        valid = false;
    }
    if (_statusCodes && !_statusCodes->count(http->statusCode()) && hasURL) {
        const std::string status = std::to_string(http->statusCode());
        Error statusError = responseError(
            kBadServerResponse,
            HNFillFormat(HNLocalizedString("Request failed: %@ (%ld)"),
                         {base::HTTPURLResponse::localizedStringForStatusCode(http->statusCode()), status}),
            http, data);
        // The status error goes outside, so its code is the one a caller sees first. If the type
        // was acceptable, validationError is empty and the status error stands alone.
        validationError = HNChainedError(statusError, validationError);
        valid = false;
    }
    // A valid response leaves *error as it was, and the decoders chain onto whatever it holds, so
    // callers should pass in an empty Error.
    if (error && !valid) *error = validationError;
    return valid;
}

Value HNHTTPResponseSerializer::responseObjectForResponse(base::URLResponse* response, const base::Data* data,
                                                          Error* error) {
    validateResponse(response, data, error);
    return data ? Value(*data) : Value();
}

// After a failed verdict, a 404 with a JSON type decodes on, while a chain holding -1016 stops. A
// null `error` stops too, because without it those two cases cannot be told apart.
bool HNHTTPResponseSerializer::shouldDecode(base::URLResponse* response, const base::Data* data, Error* error) const {
    if (validateResponse(response, data, error)) return true;
    // A bad status code alone still lets the body decode, so callers get both.
    return error && !HNErrorIsCannotDecode(*error);
}

HNStringEncoding HNHTTPResponseSerializer::encodingFor(base::URLResponse* response) const {
    // An unknown charset name gives 0, which counts as false, so it falls back to the configured
    // encoding just as a missing name does.
    if (response && response->textEncodingName())
        if (auto named = HNStringEncodingFromIANAName(*response->textEncodingName())) return named;
    return _stringEncoding;
}

void HNHTTPResponseSerializer::copyAcceptableValuesTo(HNHTTPResponseSerializer& other) const {
    other._statusCodes = _statusCodes;
    other._contentTypes = _contentTypes;
}

Ref<HNHTTPResponseSerializer> HNHTTPResponseSerializer::copy() const {
    auto other = base::make<HNHTTPResponseSerializer>();
    copyAcceptableValuesTo(*other);
    return other;
}

Ref<HNJSONResponseSerializer> HNJSONResponseSerializer::serializerWithReadingOptions(unsigned options) {
    auto serializer = base::make<HNJSONResponseSerializer>();
    serializer->setReadingOptions(options);
    return serializer;
}

HNJSONResponseSerializer::HNJSONResponseSerializer() {
    setAcceptableContentTypes(std::set<std::string>{"application/json", "text/json", "text/javascript"});
}

Value HNJSONResponseSerializer::responseObjectForResponse(base::URLResponse* response, const base::Data* data,
                                                          Error* error) {
    if (!shouldDecode(response, data, error)) return Value();
    Value object;
    Error decodingError;
    // Unset means no body or undecodable bytes; set but empty means an empty body. The steps below
    // treat these differently.
    std::optional<std::string> text;
    if (data) text = HNDecodeString(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()),
                                    encodingFor(response));
    if (data && !text) {
        // Bytes that are no text in their encoding are no JSON either: a failure, not an empty success.
        decodingError = responseError(kCannotDecodeContentData,
                                      HNLocalizedString("Data failed decoding as a UTF-8 string"), response, data);
    }
    // Some servers answer an empty result with a single blank.
    if (text && *text != " ") {
        // An empty body leaves here with *error as validation set it. A single blank skips the
        // parser instead and reaches the chaining below, also with a null object.
        if (text->empty()) return Value();
        object = base::JSONSerialization::JSONObjectWithData(*text, _readingOptions, &decodingError);
    }
    if (!object.isNull() && _removesNulls) object = HNJSONObjectRemovingNulls(object, _readingOptions);
    // Runs on success too: for a 404 with good JSON decodingError is empty, so the -1011 is kept
    // and accompanies the object. With broken JSON the parse error goes over the -1011.
    if (error) *error = HNChainedError(decodingError, *error);
    return object;
}

Ref<HNHTTPResponseSerializer> HNJSONResponseSerializer::copy() const {
    auto other = base::make<HNJSONResponseSerializer>();
    other->_readingOptions = _readingOptions;
    other->_removesNulls = _removesNulls;
    return other;
}

Ref<HNXMLParserResponseSerializer> HNXMLParserResponseSerializer::serializer() {
    return base::make<HNXMLParserResponseSerializer>();
}

HNXMLParserResponseSerializer::HNXMLParserResponseSerializer() {
    setAcceptableContentTypes(std::set<std::string>{"application/xml", "text/xml"});
}

Value HNXMLParserResponseSerializer::responseObjectForResponse(base::URLResponse* response, const base::Data* data,
                                                               Error* error) {
    // shouldDecode is asked before the null check so that a response without a body is still
    // validated. Malformed markup goes unnoticed here and shows when the caller runs parse().
    if (!shouldDecode(response, data, error) || !data) return Value();
    return Value(base::make<HNXMLParser>(*data));
}

Ref<HNHTTPResponseSerializer> HNXMLParserResponseSerializer::copy() const {
    return base::make<HNXMLParserResponseSerializer>();
}

Ref<HNPropertyListResponseSerializer> HNPropertyListResponseSerializer::serializerWithFormat(base::PropertyListFormat format,
                                                                                          unsigned readOptions) {
    auto serializer = base::make<HNPropertyListResponseSerializer>();
    serializer->setFormat(format);
    serializer->setReadOptions(readOptions);
    return serializer;
}

HNPropertyListResponseSerializer::HNPropertyListResponseSerializer() {
    setAcceptableContentTypes(std::set<std::string>{"application/x-plist"});
}

Value HNPropertyListResponseSerializer::responseObjectForResponse(base::URLResponse* response, const base::Data* data,
                                                                  Error* error) {
    if (!shouldDecode(response, data, error) || !data) return Value();
    Error readError;
    Value object = base::PropertyListSerialization::propertyListWithData(*data, nullptr, &readError);
    if (error) *error = HNChainedError(readError, *error);
    return object;
}

Ref<HNHTTPResponseSerializer> HNPropertyListResponseSerializer::copy() const {
    auto other = base::make<HNPropertyListResponseSerializer>();
    other->_format = _format;
    other->_readOptions = _readOptions;
    return other;
}

Ref<HNImageResponseSerializer> HNImageResponseSerializer::serializer() {
    return base::make<HNImageResponseSerializer>();
}

HNImageResponseSerializer::HNImageResponseSerializer() : _imageScale(host::DeviceProfile::current().scale) {
    setAcceptableContentTypes(std::set<std::string>{"image/tiff", "image/jpeg", "image/gif", "image/png", "image/ico",
                                                    "image/x-icon", "image/bmp", "image/x-bmp", "image/x-xbitmap",
                                                    "image/x-win-bitmap"});
}

Value HNImageResponseSerializer::responseObjectForResponse(base::URLResponse* response, const base::Data* data,
                                                           Error* error) {
    if (!shouldDecode(response, data, error)) return Value();
    if (_inflates) return Value(HNInflatedImageFromResponse(response, data, _imageScale));
    // shouldDecode can succeed without a body, so data must be checked before it is dereferenced.
    return data ? Value(HNImageFromDataAtScale(*data, _imageScale)) : Value();
}

Ref<HNHTTPResponseSerializer> HNImageResponseSerializer::copy() const {
    auto other = base::make<HNImageResponseSerializer>();
    other->_imageScale = _imageScale;
    other->_inflates = _inflates;
    return other;
}

Ref<HNCompoundResponseSerializer> HNCompoundResponseSerializer::compoundSerializerWithResponseSerializers(
    std::vector<Ref<HNHTTPResponseSerializer>> serializers) {
    auto serializer = base::make<HNCompoundResponseSerializer>();
    serializer->setResponseSerializers(std::move(serializers));
    return serializer;
}

Value HNCompoundResponseSerializer::responseObjectForResponse(base::URLResponse* response, const base::Data* data,
                                                              Error* error) {
    // Members validate with their own codes and types, so one that refuses the type leaves the
    // body to the next. Order decides when several could answer.
    for (const auto& serializer : _serializers) {
        if (!serializer) continue;
        // A fresh error for each member keeps failed attempts out of *error; only the winner's
        // error is passed on, such as the -1011 beside a decoded 404 body.
        Error memberError;
        Value object = serializer->responseObjectForResponse(response, data, &memberError);
        if (!object.isNull()) {
            if (error) *error = HNChainedError(memberError, *error);
            return object;
        }
    }
    // The compound's own limits apply now, by default 200 to 299 and any MIME type, so a 200 with
    // text/html gives back its bytes without an error.
    return HNHTTPResponseSerializer::responseObjectForResponse(response, data, error);
}

Ref<HNHTTPResponseSerializer> HNCompoundResponseSerializer::copy() const {
    auto other = base::make<HNCompoundResponseSerializer>();
    other->_serializers = _serializers;
    return other;
}
