// The contract of nodes that show a text (character-map, system-font and bitmap-font labels).
// Main thread only. An interface; the label owns its text.
#pragma once

#include <string>

class GXLabelProtocol {
public:
    virtual ~GXLabelProtocol() = default;
    virtual void setString(const std::string& text) = 0;
    [[nodiscard]] virtual const std::string& string() const = 0;
};
