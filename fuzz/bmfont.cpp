// Bitmap-font descriptions: the text format of glyphs, kerning and the glyph image's name.
#include "engine-extras/labels/GXBMFontConfiguration.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto font = base::make<GXBMFontConfiguration>();
    std::string error;
    if (!font->initWithString(fuzz::text(data, size), "fonts/f.fnt", &error)) {
        if (error.empty()) fuzz::fail("a refusal without a reason");
        if (font->glyphCount() != 0) fuzz::fail("glyphs kept from a refused text");
        return 0;
    }
    if (font->glyphCount() != font->characterSet().size()) fuzz::fail("glyphs and characters disagree");
    if (font->atlasName().empty() || font->commonHeight() < 0) fuzz::fail("no image or a negative line height");
    for (const uint16_t c : font->characterSet()) {
        const gxBMFontDef* def = font->fontDef(c);
        if (!def || def->charID != c) fuzz::fail("a character without its glyph");
        if (def->rect.size.width < 0 || def->rect.size.height < 0) fuzz::fail("a glyph of negative size");
    }
    return 0;
}
