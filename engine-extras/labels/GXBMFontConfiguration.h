// A bitmap font parsed from its text description (".fnt": lines of a keyword and key=value pairs)
// beside one glyph image: line height, image path, glyph definitions by character code and
// kerning amounts by character pair. Parsed once per file name and shared through a process-wide
// cache. Main thread only. Immutable once parsed; the cache and each label hold a reference.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"

// One glyph: its rectangle in the glyph image (pixels, origin top-left) and how it is placed.
struct gxBMFontDef {
    uint16_t charID = 0;
    CGRect rect{};
    int16_t xOffset = 0;
    int16_t yOffset = 0;
    int16_t xAdvance = 0;
};

struct gxBMFontPadding {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// Files larger than this are refused before parsing.
inline constexpr size_t kGXBMFontMaxFileSize = 8u * 1024 * 1024;

class GXBMFontConfiguration : public base::Object {
public:
    // Null (and an "engine: Error parsing FNTfile" line) when the file cannot be read or is malformed.
    static base::Ref<GXBMFontConfiguration> configurationWithFNTFile(const std::string& fntFile);

    bool initWithFNTfile(const std::string& fntFile);
    // Parses text as the contents of fntFile (whose folder holds the glyph image). False with the
    // reason in *error for malformed text: a value outside its range, a negative size, a glyph or
    // page other than page 0, a page line without a quoted file name, or no page line at all.
    bool initWithString(std::string_view text, const std::string& fntFile, std::string* error);

    [[nodiscard]] const std::unordered_set<uint16_t>& characterSet() const { return _characterSet; }
    [[nodiscard]] bool hasCharacter(uint16_t c) const { return _characterSet.contains(c); }
    [[nodiscard]] const std::string& atlasName() const { return _atlasName; }
    void setAtlasName(const std::string& name) { _atlasName = name; }
    // Line height in pixels.
    [[nodiscard]] int32_t commonHeight() const { return _commonHeight; }
    [[nodiscard]] gxBMFontPadding padding() const { return _padding; }
    // Null when the font has no glyph for c.
    [[nodiscard]] const gxBMFontDef* fontDef(uint16_t c) const;
    // 0 when the pair has no kerning.
    [[nodiscard]] int32_t kerningAmount(uint16_t first, uint16_t second) const;
    [[nodiscard]] size_t glyphCount() const { return _fontDefs.size(); }
    [[nodiscard]] size_t kerningCount() const { return _kerning.size(); }

    void purgeFontDefDictionary() { _fontDefs.clear(); }
    void purgeKerningDictionary() { _kerning.clear(); }

    // "<GXBMFontConfiguration = 0x… | Glphys:n Kernings:n | Image = path>"
    [[nodiscard]] std::string description() const override;

    // The padding of an info line ("padding=top,right,bottom,left" as the eleventh value). The
    // parser does not call it: padding has no effect on layout.
    void parseInfoArguments(std::string_view line);

private:
    std::unordered_set<uint16_t> _characterSet;
    std::string _atlasName;
    std::unordered_map<uint16_t, gxBMFontDef> _fontDefs;
    std::unordered_map<uint32_t, int32_t> _kerning;  // key: first << 16 | second
    int32_t _commonHeight = 0;
    gxBMFontPadding _padding;
};

// The shared configuration of a file name, parsed on first request; null (and nothing cached) when
// it cannot be parsed, so a later request tries again.
base::Ref<GXBMFontConfiguration> loadFntConfiguration(const std::string& fntFile);
// Drops the cache's references (labels keep theirs).
void purgeFntConfigurations();
