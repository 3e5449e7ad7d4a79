/*
 * Turns a method, a URL string and a tree of parameters into a ready HTTP request, with the
 * parameters in the query string, a form body, a JSON or property list body, or a multipart body.
 * Parameters are first flattened into field and value pairs, then either percent-escaped and
 * joined into a query or appended as multipart parts. The serializer's stored headers fill the
 * gaps in each request before its parameters are placed. The JSON and property list serializers
 * hand methods that carry parameters in the URL back to the base class and write their own body
 * for the rest. A multipart body can also be streamed to a file in the background.
 */
#include "net/http/HNHTTPRequestSerializer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/fs/Bundle.h"
#include "base/net/URL.h"
#include "base/net/URLError.h"
#include "base/text/Base64.h"
#include "base/text/Format.h"
#include "base/text/StringUtils.h"
#include "base/value/JSONSerialization.h"
#include "host/DeviceProfile.h"
#include "base/thread/DispatchQueue.h"
#include "net/http/HNLocalizedString.h"
#include "net/http/HNMultipartFormData.h"
#include "net/http/HNOutputStream.h"
#include "net/http/HNPreferredLanguages.h"

using base::Error;
using base::Ref;
using base::URLRequest;
using base::Value;

namespace {

// Characters escaped in fields and values although URLs allow them.
constexpr std::string_view kGeneralAndSubDelimiters = ":/?&=;+!@#$()',*";

// The static is built on first use, which C++ makes thread-safe, and is then shared. Callers must
// copy it before changing it, as escaped() does.
const base::URLCharacterSet& valueAllowed() {
    static const base::URLCharacterSet set = base::URLCharacterSet::unreserved();
    return set;
}

// Brackets stay readable in field names because flatten() uses them to show nesting: the field
// user[name] is written as is, while the value x[1] becomes x%5B1%5D.
const base::URLCharacterSet& fieldAllowed() {
    static const base::URLCharacterSet set = base::URLCharacterSet(base::URLCharacterSet::unreserved()).add("[]");
    return set;
}

// Shared by the query and multipart paths, so a parameter that cannot be encoded is reported the
// same way in both.
Error unwritableParameterError() {
    return Error(std::string(HNURLRequestSerializationErrorDomain), base::NSURLErrorBadURL,
                 Value::dictionary({{std::string(base::NSLocalizedFailureReasonErrorKey),
                                     HNLocalizedString("A parameter cannot be written in the request's string encoding.")}}));
}

std::optional<std::string> escaped(std::string_view text, HNStringEncoding encoding, const base::URLCharacterSet& allowed) {
    // Escapes are written per byte of the text in the chosen encoding. Text without bytes in it (no UTF-8, or a
    // character the encoding lacks), written as nothing or as other bytes, would send another parameter than asked.
    auto bytes = HNEncodeString(text, encoding);
    // Nothing is distinct from an empty string here: empty text encodes to an empty result, while
    // nullopt makes the callers give up on the whole query.
    if (!bytes) return std::nullopt;
    base::URLCharacterSet set = allowed;
    set.remove(kGeneralAndSubDelimiters);
    return base::percentEncode(*bytes, set);
}

// Walks the tree depth first, building each field name from its parent's. For {a: {c: 1, b: [2,
// 3]}} the pairs are a[b][] = 2, a[b][] = 3, a[c] = 1. An empty dictionary or array adds no pair,
// so its name does not appear in the request at all.
void flatten(const Value& key, const Value& value, std::vector<HNQueryStringPair>& out) {
    if (value.isDictionary()) {
        std::vector<std::string> keys = value.keys();
        // Sorting makes the same parameters give the same query each time; array items keep their
        // given order.
        std::sort(keys.begin(), keys.end());
        for (const auto& k : keys) {
            // A null key marks the top level, where a name stands bare; deeper names are wrapped
            // in brackets after the parent's name.
            Value childKey = key.isNull() ? Value(k) : Value(HNDescription(key) + "[" + k + "]");
            flatten(childKey, value[k], out);
        }
    } else if (value.isArray()) {
        for (const auto& item : value.asArray()) flatten(Value(HNDescription(key) + "[]"), item, out);
    } else {
        // The value is kept as it is, not turned into text, so that the multipart path can still
        // recognize binary data and null.
        out.push_back({key, value});
    }
}

// "Name/1.0 (Phone; iOS 6.1.3; Scale/2.00)", transliterated to ASCII when needed.
std::optional<std::string> defaultUserAgent() {
    auto bundle = base::Bundle::mainBundle();
    // Without a main bundle there is no name or version to report, and the constructor then sets
    // no User-Agent.
    if (!bundle) return std::nullopt;
    std::string name = bundle->objectForInfoDictionaryKey("CFBundleExecutable").asString();
    // The executable name falls back to the bundle identifier, and below the short version falls
    // back to the build version, so a missing entry does not at once leave a gap in the header.
    if (name.empty()) name = bundle->bundleIdentifier();
    std::string version = bundle->objectForInfoDictionaryKey("CFBundleShortVersionString").asString();
    if (version.empty()) version = bundle->objectForInfoDictionaryKey("CFBundleVersion").asString();
    const host::DeviceProfile device = host::DeviceProfile::current();
    std::string agent = base::checkedFormat("%s/%s (%s; iOS %s; Scale/%0.2f)", name.c_str(), version.c_str(),
                                            device.model.c_str(), device.systemVersion.c_str(), device.scale);
    return HNASCIITransliteration(agent);
}

}  // namespace

// Strings and numbers are handled first so that they go out as their bare text; other kinds use
// the general description. Field names, query values and multipart text all pass through here and
// so agree on the form.
std::string HNDescription(const Value& value) {
    if (value.isString()) return value.asString();
    if (value.isNumber()) return value.stringValue();
    return value.description();
}

std::optional<std::string> HNPercentEscapedQueryStringKeyFromStringWithEncoding(std::string_view text,
                                                                               HNStringEncoding encoding) {
    return escaped(text, encoding, fieldAllowed());
}

std::optional<std::string> HNPercentEscapedQueryStringValueFromStringWithEncoding(std::string_view text,
                                                                                 HNStringEncoding encoding) {
    return escaped(text, encoding, valueAllowed());
}

std::optional<std::string> HNQueryStringPair::URLEncodedStringValueWithEncoding(HNStringEncoding encoding) const {
    auto key = HNPercentEscapedQueryStringKeyFromStringWithEncoding(HNDescription(field), encoding);
    // One return serves two cases: a key that failed to encode gives nullopt, and a null value
    // gives the key alone without an equals sign. An empty string differs from null, since it
    // gives "key=".
    if (!key || value.isNull()) return key;
    auto text = HNPercentEscapedQueryStringValueFromStringWithEncoding(HNDescription(value), encoding);
    if (!text) return std::nullopt;
    return *key + "=" + *text;
}

std::vector<HNQueryStringPair> HNQueryStringPairsFromDictionary(const Value& parameters) {
    std::vector<HNQueryStringPair> pairs;
    if (!parameters.isNull()) flatten(Value(), parameters, pairs);
    return pairs;
}

// Returns nullopt as soon as one pair cannot be encoded, so a query with a parameter missing is
// never produced. Null parameters give an empty string, which is a success.
std::optional<std::string> HNQueryStringFromParametersWithEncoding(const Value& parameters, HNStringEncoding encoding) {
    std::string out;
    for (const auto& pair : HNQueryStringPairsFromDictionary(parameters)) {
        auto encoded = pair.URLEncodedStringValueWithEncoding(encoding);
        if (!encoded) return std::nullopt;
        if (!out.empty()) out += '&';
        out += *encoded;
    }
    return out;
}

Ref<HNHTTPRequestSerializer> HNHTTPRequestSerializer::serializer() {
    return base::make<HNHTTPRequestSerializer>();
}

// The language list and the agent text are worked out once, at construction; a later change of the
// preferred languages does not reach an existing serializer.
HNHTTPRequestSerializer::HNHTTPRequestSerializer() {
    std::string languages;
    const auto preferred = HNPreferredLanguages();
    for (size_t i = 0; i < preferred.size(); ++i) {
        // Weights fall by 0.1 per place, so two languages en and fr give "en;q=1, fr;q=0.9".
        const float q = 1.0f + static_cast<float>(i) * -0.1f;
        if (!languages.empty()) languages += ", ";
        languages += base::checkedFormat("%s;q=%0.1g", preferred[i].c_str(), q);
        // Stops once 0.5 has been written, which limits the header to six languages. Without it a
        // twelfth language would get a negative weight.
        if (q <= 0.5f) break;
    }
    _headers.set("Accept-Language", languages);
    if (auto agent = defaultUserAgent()) _headers.set("User-Agent", *agent);
}

// The name given here and in the setters below is a key: requestWithMethod compares the entries of
// _changedKeyPaths with the same spellings, so a name must be changed in both places.
void HNHTTPRequestSerializer::setAllowsCellularAccess(bool on) {
    setChanged(_allowsCellularAccess, on, "allowsCellularAccess");
}
void HNHTTPRequestSerializer::setCachePolicy(base::URLRequestCachePolicy policy) {
    setChanged(_cachePolicy, policy, "cachePolicy");
}
void HNHTTPRequestSerializer::setHTTPShouldHandleCookies(bool on) {
    setChanged(_handleCookies, on, "HTTPShouldHandleCookies");
}
void HNHTTPRequestSerializer::setHTTPShouldUsePipelining(bool on) {
    setChanged(_pipelining, on, "HTTPShouldUsePipelining");
}
void HNHTTPRequestSerializer::setNetworkServiceType(unsigned type) {
    setChanged(_networkServiceType, type, "networkServiceType");
}
void HNHTTPRequestSerializer::setTimeoutInterval(double seconds) {
    setChanged(_timeoutInterval, seconds, "timeoutInterval");
}

// Joins the two with a colon before encoding, so "user" and "pass" give "Basic dXNlcjpwYXNz".
// Basic authentication splits at the first colon, so a username must not contain one. A request
// that already has an Authorization field keeps its own.
void HNHTTPRequestSerializer::setAuthorizationHeaderFieldWithUsername(std::string_view username, std::string_view password) {
    const std::string credentials = std::string(username) + ":" + std::string(password);
    _headers.set("Authorization", "Basic " + base::base64Encode(std::string_view(credentials)));
}

void HNHTTPRequestSerializer::setAuthorizationHeaderFieldWithToken(std::string_view token) {
    _headers.set("Authorization", "Token token=\"" + std::string(token) + "\"");
}

void HNHTTPRequestSerializer::setQueryStringSerializationWithStyle(HNHTTPRequestQueryStringSerializationStyle style) {
    _style = style;
    // A custom serializer takes precedence whenever one is set, so it has to be cleared for the
    // built-in query writing to take effect again.
    _queryStringSerialization = nullptr;
}

std::optional<URLRequest> HNHTTPRequestSerializer::requestWithMethod(std::string_view method, std::string_view URLString,
                                                                     const Value& parameters, Error* error) {
    URLRequest request(base::URL::fromString(URLString));
    request.setHTTPMethod(std::string(method));
    // The two settings without a place on our requests (cellular access, service type) stay here.
    for (const auto& key : _changedKeyPaths) {
        // Only settings recorded as changed are copied; for the others the new request keeps the
        // values it was created with.
        if (key == "cachePolicy") request.setCachePolicy(_cachePolicy);
        else if (key == "HTTPShouldHandleCookies") request.setHTTPShouldHandleCookies(_handleCookies);
        else if (key == "HTTPShouldUsePipelining") request.setHTTPShouldUsePipelining(_pipelining);
        else if (key == "timeoutInterval") request.setTimeoutInterval(_timeoutInterval);
    }
    return requestBySerializingRequest(request, parameters, error);
}

// Works on a copy and fills in only the fields the request lacks, so a header set on the request
// itself wins over the serializer's.
URLRequest HNHTTPRequestSerializer::requestWithDefaultHeaders(const URLRequest& request) const {
    URLRequest copy = request;
    for (const auto& [field, value] : _headers.fields())
        if (!copy.valueForHTTPHeaderField(field)) copy.setValue(value, field);
    return copy;
}

std::optional<URLRequest> HNHTTPRequestSerializer::requestBySerializingRequest(const URLRequest& request,
                                                                               const Value& parameters, Error* error) {
    URLRequest mutableRequest = requestWithDefaultHeaders(request);
    // Null parameters mean that only headers are added: the URL, the body and the Content-Type are
    // not touched, whatever the method.
    if (parameters.isNull()) return mutableRequest;

    std::string query;
    if (_queryStringSerialization) {
        Error serializationError;
        // The custom serializer sees the request as passed in, before the default headers were
        // added. Its failure is judged by the error it fills in, not by the text it returns.
        query = _queryStringSerialization(request, parameters, &serializationError);
        if (serializationError) {
            base::setError(error, serializationError);
            return std::nullopt;
        }
    } else if (auto encoded = HNQueryStringFromParametersWithEncoding(parameters, _stringEncoding)) {
        query = std::move(*encoded);
    } else {
        base::setError(error, unwritableParameterError());
        return std::nullopt;
    }

    // The method is uppercased for the lookup only, so "get" is treated like "GET" while the
    // request keeps its own spelling.
    if (_methodsInURI.count(base::asciiUppercase(request.HTTPMethod()))) {
        // Joins with & when the URL already has a query and with ? when it has none. With the
        // query a=2, /p?x=1#top becomes /p?x=1&a=2#top.
        if (const auto& url = mutableRequest.url()) {
            // Before any fragment: parameters after it would never be sent.
            std::string text = url->absoluteStringWithoutFragment() + (url->query() ? "&" : "?") + query;
            if (url->fragment()) text += "#" + *url->fragment();
            mutableRequest.setURL(base::URL::fromString(text));
        }
    } else {
        // Set only when absent, so a type chosen by the caller or stored in the serializer's
        // headers stays.
        if (!mutableRequest.valueForHTTPHeaderField("Content-Type"))
            mutableRequest.setValue("application/x-www-form-urlencoded", "Content-Type");
        auto body = HNEncodeString(query, _stringEncoding);
        // If the text has no form in the chosen encoding, its bytes are used unchanged. The
        // built-in query is already percent-escaped at this point, so this matters mainly for text
        // from a custom serializer.
        mutableRequest.setHTTPBody(base::Data(body ? body->begin() : query.begin(), body ? body->end() : query.end()));
    }
    return mutableRequest;
}

void HNHTTPRequestSerializer::copySettingsTo(HNHTTPRequestSerializer& other) const {
    other._headers = _headers;
    other._style = _style;
    other._queryStringSerialization = _queryStringSerialization;
}

Ref<HNHTTPRequestSerializer> HNHTTPRequestSerializer::copy() const {
    auto other = base::make<HNHTTPRequestSerializer>();
    copySettingsTo(*other);
    return other;
}

Ref<HNJSONRequestSerializer> HNJSONRequestSerializer::serializerWithWritingOptions(unsigned options) {
    auto serializer = base::make<HNJSONRequestSerializer>();
    serializer->setWritingOptions(options);
    return serializer;
}

std::optional<URLRequest> HNJSONRequestSerializer::requestBySerializingRequest(const URLRequest& request,
                                                                               const Value& parameters, Error* error) {
    // Methods that carry parameters in the URL get no JSON body; the base class writes the query
    // string and adds the default headers itself.
    if (HTTPMethodsEncodingParametersInURI().count(base::asciiUppercase(request.HTTPMethod())))
        return HNHTTPRequestSerializer::requestBySerializingRequest(request, parameters, error);

    URLRequest mutableRequest = requestWithDefaultHeaders(request);
    // With null parameters neither a body nor a JSON Content-Type is added. An empty dictionary is
    // not null and is still written as JSON.
    if (!parameters.isNull()) {
        if (!mutableRequest.valueForHTTPHeaderField("Content-Type"))
            mutableRequest.setValue("application/json", "Content-Type");
        Error writeError;
        const std::string json = base::JSONSerialization::dataWithJSONObject(parameters, _writingOptions, &writeError);
        if (writeError)
            base::setError(error, writeError);
        else
            mutableRequest.setHTTPBody(base::Data(json.begin(), json.end()));
    }
    return mutableRequest;
}

// Creates the JSON type itself, since the base copy would give a plain serializer that writes form
// bodies. The shared settings come from copySettingsTo; a new field of this class has to be added
// here by hand.
Ref<HNHTTPRequestSerializer> HNJSONRequestSerializer::copy() const {
    auto other = base::make<HNJSONRequestSerializer>();
    copySettingsTo(*other);
    other->_writingOptions = _writingOptions;
    return other;
}

Ref<HNPropertyListRequestSerializer> HNPropertyListRequestSerializer::serializerWithFormat(base::PropertyListFormat format,
                                                                                        unsigned writeOptions) {
    auto serializer = base::make<HNPropertyListRequestSerializer>();
    serializer->setFormat(format);
    serializer->setWriteOptions(writeOptions);
    return serializer;
}

std::optional<URLRequest> HNPropertyListRequestSerializer::requestBySerializingRequest(const URLRequest& request,
                                                                                       const Value& parameters,
                                                                                       Error* error) {
    // As with JSON, parameters for these methods go into the query string and no property list is
    // written.
    if (HTTPMethodsEncodingParametersInURI().count(base::asciiUppercase(request.HTTPMethod())))
        return HNHTTPRequestSerializer::requestBySerializingRequest(request, parameters, error);

    URLRequest mutableRequest = requestWithDefaultHeaders(request);
    if (!parameters.isNull()) {
        if (!mutableRequest.valueForHTTPHeaderField("Content-Type"))
            mutableRequest.setValue("application/x-plist", "Content-Type");
        Error writeError;
        base::Data body = base::PropertyListSerialization::dataWithPropertyList(parameters, _format, &writeError);
        if (writeError)
            base::setError(error, writeError);
        else
            mutableRequest.setHTTPBody(std::move(body));
    }
    return mutableRequest;
}

// Creates its own type for the same reason as the JSON copy, then carries over the fields the base
// class does not know.
Ref<HNHTTPRequestSerializer> HNPropertyListRequestSerializer::copy() const {
    auto other = base::make<HNPropertyListRequestSerializer>();
    copySettingsTo(*other);
    other->_format = _format;
    other->_writeOptions = _writeOptions;
    return other;
}

std::optional<URLRequest> HNHTTPRequestSerializer::multipartFormRequestWithMethod(std::string_view method,
                                                                                  std::string_view URLString,
                                                                                  const Value& parameters,
                                                                                  const ConstructingBody& block,
                                                                                  Error* error) {
    // Null is passed in place of the parameters so that they do not end up in the URL or a form
    // body; they are added as parts below. The call still applies the default headers and the
    // changed settings.
    auto request = requestWithMethod(method, URLString, Value(), error);
    if (!request) return std::nullopt;
    auto form = base::make<HNStreamingMultipartFormData>(*request, HNUTF8StringEncoding);
    for (const auto& pair : HNQueryStringPairsFromDictionary(parameters)) {
        base::Data data;
        // Binary values go in byte for byte, since turning them into text would alter them. A null
        // value leaves the data empty, so its part is still sent, with a name and no content.
        if (pair.value.isData()) {
            data = pair.value.asData();
        } else if (!pair.value.isNull()) {
            const auto bytes = HNEncodeString(HNDescription(pair.value), _stringEncoding);
            if (!bytes) {
                base::setError(error, unwritableParameterError());
                return std::nullopt;
            }
            data.assign(bytes->begin(), bytes->end());
        }
        form->appendPartWithFormData(std::move(data), HNDescription(pair.field));
    }
    // Runs after the parameters, so parts the caller adds follow them, and before finalizing,
    // which must come last because it builds the request from the collected parts.
    if (block) block(form.get());
    return form->requestByFinalizingMultipartFormData();
}

URLRequest HNHTTPRequestSerializer::requestWithMultipartFormRequest(const URLRequest& request, const std::string& path,
                                                                   WriteCompletion handler) {
    // A stream already read (the request was sent, or its body written before) would give an empty file,
    // reported as written.
    Ref<base::InputStream> input = base::InputStream::unread(request.HTTPBodyStream());
    Ref<HNOutputStream> output = HNOutputStream::outputStreamToFileAtPath(path, false);
    // The copying runs in the background and this method returns at once, so the file must not be
    // used before the handler is called. The lambda holds references to both streams, which keeps
    // them alive until it ends.
    base::DispatchQueue::globalQueue()->async([input, output, handler] {
        Error error;
        output->open();
        // No space right after opening is taken as a failed open, and the input is then left
        // unread.
        if (!output->hasSpaceAvailable()) error = output->streamError();
        if (input && !error) {
            input->open();
            // A multipart stream may hold a full error object, which is preferred; for other
            // streams the error text is wrapped as a POSIX EIO error.
            auto inputError = [&input] {
                const auto* multipart = dynamic_cast<HNMultipartBodyStream*>(input.get());
                if (multipart && multipart->streamErrorObject()) return multipart->streamErrorObject();
                return Error::withDescription(std::string(base::POSIXErrorDomain), EIO, input->streamError());
            };
            // A small fixed buffer keeps memory use the same for a body of any size; 2,500 bytes
            // need at least three reads.
            uint8_t buffer[1024];
            while (input->hasBytesAvailable() && output->hasSpaceAvailable()) {
                const ssize_t read = input->read(buffer, sizeof buffer);
                // A failed read only leaves the loop; the status check after it turns the failure
                // into an error for the handler.
                if (read < 0) break;
                if (read == 0) break;
                if (output->write(buffer, static_cast<size_t>(read)) < 0) {
                    error = output->streamError();
                    break;
                }
            }
            // A stream that failed part-way is an error even when its last read still gave bytes.
            if (!error && input->status() == base::InputStream::Status::Error) error = inputError();
        }
        // Closed before the handler is queued, so the handler finds the output no longer open for
        // writing.
        output->close();
        if (input) input->close();
        // The handler runs on the main queue after failure as well as success; an empty error
        // means that none was recorded.
        if (handler) base::DispatchQueue::main()->async([handler, error] { handler(error); });
    });
    URLRequest copy = request;
    // The caller's request is left alone; the returned copy has no body stream, because the body
    // is now meant to come from the file.
    copy.setHTTPBodyStream(nullptr);
    return copy;
}
