// Parameters (JSON after the first two bytes and the URL's query) sent through the plain, JSON and
// property-list request serializers as GET, HEAD, POST and multipart requests, in the text encoding the
// second byte picks. A request made for a URL that parses must keep a URL once its parameters are in its
// query (one that does not parse gives a request without a URL).
#include <iterator>

#include "base/net/URL.h"
#include "base/value/JSONSerialization.h"
#include "fuzz/FuzzSupport.h"
#include "net/http/HNHTTPRequestSerializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    const uint8_t pick = in.byte();
    static constexpr HNStringEncoding kEncodings[] = {HNUTF8StringEncoding, HNASCIIStringEncoding, HNISOLatin1StringEncoding,
                                                      HNUTF16StringEncoding, HNWindowsCP1252StringEncoding};
    const HNStringEncoding encoding = kEncodings[in.byte() % std::size(kEncodings)];
    const std::string url = "http://example.com/p?" + std::string(in.piece());
    const base::Value parameters =
        base::JSONSerialization::JSONObjectWithData(in.rest(), base::JSONSerialization::ReadingFragmentsAllowed);
    base::Ref<HNHTTPRequestSerializer> serializer;
    switch (pick % 3) {
        case 0: serializer = HNHTTPRequestSerializer::serializer(); break;
        case 1: serializer = HNJSONRequestSerializer::serializer(); break;
        default: serializer = HNPropertyListRequestSerializer::serializer(); break;
    }
    serializer->setStringEncoding(encoding);
    static const char* const methods[] = {"GET", "HEAD", "POST", "DELETE"};
    base::Error error;
    const bool urlParses = base::URL::fromString(url).has_value();
    if (auto request = serializer->requestWithMethod(methods[pick / 3 % 4], url, parameters, &error))
        if (urlParses && !request->url()) fuzz::fail("parameters in the query lost the URL");
    if (pick & 0x80) {
        if (auto request = serializer->multipartFormRequestWithMethod("POST", url, parameters, nullptr, &error)) {
            if (const auto& body = request->HTTPBodyStream()) {
                std::vector<uint8_t> buffer(4096);
                body->open();
                while (body->read(buffer.data(), buffer.size()) > 0) {
                }
                body->close();
            }
        }
    }
    (void)HNQueryStringFromParametersWithEncoding(parameters, encoding);
    return 0;
}
