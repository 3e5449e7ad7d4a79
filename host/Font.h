// A font as views use it: a fontconfig family, a size in points, and bold and italic.
// Plain value; main thread for measuring (the text layout context is not shared).
#pragma once

#include <string>

namespace host {

struct Font {
    std::string familyName = "DejaVu Sans";
    float pointSize = 17;
    bool bold = false;
    bool italic = false;
    friend bool operator==(const Font&, const Font&) = default;

    // The system's font: the sans-serif family fonts-dejavu-core installs.
    [[nodiscard]] static Font systemFontOfSize(float size) { return {"DejaVu Sans", size, false, false}; }
    [[nodiscard]] static Font boldSystemFontOfSize(float size) { return {"DejaVu Sans", size, true, false}; }
    [[nodiscard]] static Font italicSystemFontOfSize(float size) { return {"DejaVu Sans", size, false, true}; }
    // A font by name: a family, optionally followed by "-Bold", "-Italic", "-BoldItalic" (or
    // "-Oblique"), as font names are written. Families fontconfig lacks fall back to its nearest.
    [[nodiscard]] static Font fontWithName(const std::string& name, float size);
    [[nodiscard]] Font fontWithSize(float size) const { return {familyName, size, bold, italic}; }

    // Metrics in points: the height of one line, and the distances above and below the baseline.
    [[nodiscard]] float lineHeight() const;
    [[nodiscard]] float ascender() const;
    [[nodiscard]] float descender() const;
};

}  // namespace host
