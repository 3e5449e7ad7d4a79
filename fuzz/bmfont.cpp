// Bitmap-font descriptions: the text format of glyphs, kerning and the glyph image's name. A font that
// reads is then loaded from its file as a label's font (its glyph image stands in the texture cache)
// and lays out its own characters with spaces and line breaks between them, wrapped at a width and
// aligned left, centre and right.
#include <algorithm>
#include <fstream>

#include "engine-extras/labels/GXBMFontConfiguration.h"
#include "engine-extras/labels/GXLabelBMFont.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXTextureCache.h"
#include "base/text/Utf16.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/FuzzView.h"
#include "host/Image.h"

namespace {

// A glyph image of 64 × 64 grey pixels.
const host::Image& glyphImage() {
    static const base::Ref<host::Image> image =
        host::Image::imageWithPixels(64, 64, std::vector<uint8_t>(64 * 64 * 4, 128), host::ImageAlphaInfo::Last);
    if (!image) fuzz::fail("cannot make the glyph image");
    return *image;
}

// The font's characters in order, a space after every third and a line break after every seventh.
std::string textOf(const GXBMFontConfiguration& font) {
    std::vector<uint16_t> codes(font.characterSet().begin(), font.characterSet().end());
    std::sort(codes.begin(), codes.end());
    codes.resize(std::min<size_t>(codes.size(), 40));
    std::u16string text;
    for (size_t i = 0; i < codes.size(); ++i) {
        text += char16_t(codes[i]);
        if (i % 3 == 2) text += u' ';
        if (i % 7 == 6) text += u'\n';
    }
    return base::toUtf8(text);
}

void layOut(std::string_view description, const GXBMFontConfiguration& font) {
    const std::string file = (fuzz::scratchFolder() / "f.fnt").string();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(description.data(), static_cast<std::streamsize>(description.size()));
    }
    GXTextureCache* cache = GXTextureCache::sharedTextureCache();
    (void)cache->addCGImage(&glyphImage(), GXFileUtils::sharedFileUtils()->standarizePath(font.atlasName()));
    const std::string text = textOf(font);
    if (auto label = GXLabelBMFont::labelWithString(text, file, 50, kGXTextAlignmentCenter)) {
        label->setAlignment(kGXTextAlignmentRight);
        label->setWidth(-1);
        label->setAlignment(kGXTextAlignmentLeft);
    } else {
        fuzz::fail("a font that reads made no label");
    }
    GXLabelBMFont::purgeCachedData();
    cache->removeAllTextures();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::makeViewOnce();
    auto font = base::make<GXBMFontConfiguration>();
    std::string error;
    const std::string path = (fuzz::scratchFolder() / "f.fnt").string();
    if (!font->initWithString(fuzz::text(data, size), path, &error)) {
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
    layOut(fuzz::text(data, size), *font);
    return 0;
}
