// Response bodies through the JSON, XML, property-list and image serializers; the first byte picks
// the serializer and the content type it is told.
#include "base/net/URLResponse.h"
#include "fuzz/FuzzSupport.h"
#include "net/http/HNHTTPResponseSerializer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t pick = data[0] % 4;
    static const char* const types[] = {"application/json", "application/xml", "application/x-plist", "image/png"};
    base::HTTPHeaders headers;
    headers.set("Content-Type", types[pick]);
    auto response = base::make<base::HTTPURLResponse>(*base::URL::fromString("http://example.com/r"), 200, "HTTP/1.1", headers);
    const base::Data body(data + 1, data + size);
    base::Ref<HNHTTPResponseSerializer> serializer;
    switch (pick) {
        case 0: serializer = HNJSONResponseSerializer::serializer(); break;
        case 1: serializer = HNXMLParserResponseSerializer::serializer(); break;
        case 2: serializer = HNPropertyListResponseSerializer::serializer(); break;
        default: serializer = HNImageResponseSerializer::serializer(); break;
    }
    base::Error error;
    (void)serializer->responseObjectForResponse(response.get(), &body, &error);
    return 0;
}
