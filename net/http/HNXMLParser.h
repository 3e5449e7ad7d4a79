// An event-driven XML parser over bytes held from creation: parse() reports elements and text to
// the handlers in document order. One thread at a time; shared by reference.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "base/core/Object.h"
#include "base/value/Error.h"
#include "base/value/Value.h"

class HNXMLParser : public base::Object {
public:
    using Attributes = std::map<std::string, std::string>;

    explicit HNXMLParser(base::Data data) : _data(std::move(data)) {}

    [[nodiscard]] const base::Data& data() const { return _data; }

    std::function<void(const std::string& name, const Attributes& attributes)> didStartElement;
    std::function<void(const std::string& name)> didEndElement;
    std::function<void(const std::string& characters)> foundCharacters;

    // Parses the whole document; false with parserError() set when it is not well-formed.
    bool parse();
    [[nodiscard]] const base::Error& parserError() const { return _error; }

private:
    base::Data _data;
    base::Error _error;
};
