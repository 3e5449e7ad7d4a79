/*
 * Runs expat over the parser's stored bytes in a single call and turns its C callbacks into calls
 * on the object's std::function members. The object itself travels through expat as user data, so
 * the handlers run synchronously inside parse() and may have fired many times before an error is
 * found. The outcome is left in _error.
 */
#include "net/http/HNXMLParser.h"

#include <expat.h>

#include <memory>

namespace {

struct ParserDeleter {
    void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

// Handlers must not let an exception cross expat; they only call std::function members.
void startElement(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto* parser = static_cast<HNXMLParser*>(self);
    if (!parser->didStartElement) return;
    HNXMLParser::Attributes map;
    // Expat passes names and values alternating in one null-terminated array, so i steps by two:
    // {"id", "7", null} gives map["id"] = "7".
    for (int i = 0; attributes[i]; i += 2) map[attributes[i]] = attributes[i + 1];
    parser->didStartElement(name, map);
}

void endElement(void* self, const XML_Char* name) {
    auto* parser = static_cast<HNXMLParser*>(self);
    if (parser->didEndElement) parser->didEndElement(name);
}

void characters(void* self, const XML_Char* text, int length) {
    auto* parser = static_cast<HNXMLParser*>(self);
    // The text is not null-terminated, so length bounds the copy. Expat may split one run of text
    // over several calls; a receiver has to append.
    if (parser->foundCharacters) parser->foundCharacters(std::string(text, static_cast<size_t>(length)));
}

}  // namespace

bool HNXMLParser::parse() {
    // A fresh parser for each call, since an expat parser cannot go on after its final buffer.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) {
        _error = base::Error::withDescription("HNXMLParserErrorDomain", 1, "Out of memory");
        return false;
    }
    XML_SetUserData(parser.get(), this);
    XML_SetElementHandler(parser.get(), startElement, endElement);
    XML_SetCharacterDataHandler(parser.get(), characters);
    if (XML_Parse(parser.get(), reinterpret_cast<const char*>(_data.data()), static_cast<int>(_data.size()), 1) ==
        XML_STATUS_OK) {
        _error = {};
        return true;
    }
    const XML_Error code = XML_GetErrorCode(parser.get());
    _error = base::Error::withDescription("HNXMLParserErrorDomain", code, XML_ErrorString(code));
    return false;
}
