// Response bodies through the JSON, XML, property-list and image serializers; the first byte picks
// the serializer and the content type it is told, and its upper bits a charset the type names (the
// JSON serializer decodes the body in it). The XML serializer answers a parser that has not
// read the body yet: it is run here with every handler set, as a caller would.
#include <iterator>
#include <string>

#include "base/net/URLResponse.h"
#include "fuzz/FuzzSupport.h"
#include "net/http/HNHTTPResponseSerializer.h"
#include "net/http/HNXMLParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t pick = data[0] % 4;
    static const char* const types[] = {"application/json", "application/xml", "application/x-plist", "image/png"};
    static const char* const charsets[] = {"", "utf-16", "utf-16le", "utf-32be", "iso-8859-1", "shift_jis",
                                           "iso-2022-jp", "euc-kr", "gb18030", "big5", "windows-1252", "x-unknown"};
    const char* charset = charsets[(data[0] >> 2) % std::size(charsets)];
    base::HTTPHeaders headers;
    headers.set("Content-Type", *charset ? std::string(types[pick]) + "; charset=" + charset : types[pick]);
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
    const base::Value object = serializer->responseObjectForResponse(response.get(), &body, &error);
    if (auto parser = object.objectAs<HNXMLParser>()) {
        size_t depth = 0;
        parser->didStartElement = [&](const std::string&, const HNXMLParser::Attributes&) { ++depth; };
        parser->didEndElement = [&](const std::string&) {
            if (depth-- == 0) fuzz::fail("an element ended that never started");
        };
        parser->foundCharacters = [](const std::string&) {};
        if (!parser->parse() && !parser->parserError()) fuzz::fail("a failed parse without an error");
    }
    return 0;
}
