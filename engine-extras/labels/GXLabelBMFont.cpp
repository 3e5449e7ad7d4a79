/*
 * Lays out text as one sprite per UTF-16 unit, cut from a bitmap font's image, and keeps the
 * sprites for later texts. A new text, width, alignment, font or anchor point ends in updateLabel,
 * which places the glyphs on unwrapped lines, measures them to find the line breaks, places them
 * again and then shifts each line. Each step reads the sprite positions the one before it left, so
 * the order matters. A sprite's tag is its index in _units, which links characters to glyphs
 * throughout. Colour and opacity are kept as set and as displayed, and the displayed values are
 * passed down to the glyphs.
 */
#include "engine-extras/labels/GXLabelBMFont.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/text/Utf16.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// The director empties the font cache on memory warnings and when it ends.
const bool fontCachePurgeInstalled = (GXDirector::setFontCachePurger(&GXLabelBMFont::purgeCachedData), true);

bool isNewline(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// No line break is in this set, so trimming the finished lines in wrapped() cannot remove a break
// at their end.
bool isWhitespace(char16_t c) {
    return c == ' ' || c == '\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Text of whitespace alone becomes empty: start runs to the end, and the second loop stops at
// once.
void trimWhitespace(std::u16string& s) {
    size_t start = 0;
    while (start < s.size() && isWhitespace(s[start])) ++start;
    size_t end = s.size();
    while (end > start && isWhitespace(s[end - 1])) --end;
    s = s.substr(start, end - start);
}

}  // namespace

void GXLabelBMFont::purgeCachedData() { purgeFntConfigurations(); }

base::Ref<GXLabelBMFont> GXLabelBMFont::labelWithString(const std::string& text, const std::string& fntFile,
                                                        float width, int32_t alignment, CGPoint imageOffset) {
    auto label = base::make<GXLabelBMFont>();
    if (!label->initWithString(text, fntFile, width, alignment, imageOffset)) return nullptr;
    return label;
}

// With no font file the label gets an empty texture and no configuration, so it shows nothing
// until setFntFile gives it a font.
bool GXLabelBMFont::init() { return initWithString("", ""); }

bool GXLabelBMFont::initWithString(const std::string& text, const std::string& fntFile, float width,
                                   int32_t alignment, CGPoint imageOffset) {
    base::Ref<GXTexture2D> texture;
    if (!fntFile.empty()) {
        base::Ref<GXBMFontConfiguration> configuration = loadFntConfiguration(fntFile);
        if (!configuration) return false;
        texture = GXTextureCache::sharedTextureCache()->addImage(configuration->atlasName());
        _configuration = configuration;
        _fntFile = fntFile;
    } else {
        texture = base::make<GXTexture2D>();
    }
    // The atlas refuses a capacity of 0.
    const auto capacity = static_cast<uint32_t>(std::max<size_t>(base::utf16Length(text), 1));
    if (!initWithTexture(texture.get(), capacity)) return false;
    _width = width;
    _alignment = alignment;
    _displayedOpacity = _realOpacity = 255;
    _displayedColor = _realColor = gxColor3B{255, 255, 255};
    _cascadeOpacityEnabled = _cascadeColorEnabled = true;
    setContentSize(CGSizeZero);
    _opacityModifyRGB = texture->hasPremultipliedAlpha();
    // The base version is called directly because this class's override would lay out the label
    // before its text is set.
    GXNode::setAnchorPoint(CGPoint{0.5f, 0.5f});
    _imageOffset = imageOffset;
    // This comes last: the layout reads the width, alignment, image offset, colour, opacity and
    // premultiply flag set above.
    setString(text, true);
    return true;
}

// With update, text is the caller's and is kept in _initialString. Without it, text is what is
// shown now, perhaps with added line breaks, and _initialString stays untouched so that a later
// width can wrap the original again.
void GXLabelBMFont::setString(const std::string& text, bool update) {
    if (update) {
        _initialString = text;
    } else {
        _string = text;
        _units = base::toUtf16(text);
    }
    if (GXArray* children = this->children()) {
        // Everything is hidden first, and createFontChars shows again what it uses. After "hello",
        // the text "hi" re-uses sprites 0 and 1 and leaves 2 to 4 hidden for a longer text.
        for (base::Object* child : *children) static_cast<GXNode*>(child)->setVisible(false);
    }
    // With update the text is laid out by updateLabel, wrapped and aligned.
    if (update) {
        updateLabel();
    } else {
        createFontChars();
    }
}

// Rebuilds the table from tag to sprite out of the children. The pointers do not own the sprites,
// so the table must be rebuilt or cleared when children go. Children that are no sprites or have a
// negative tag are passed over.
void GXLabelBMFont::indexGlyphs() {
    _glyphs.clear();
    GXArray* children = this->children();
    if (!children) return;
    for (base::Object* object : *children) {
        auto* sprite = dynamic_cast<GXSprite*>(object);
        if (!sprite || sprite->tag() < 0) continue;
        const auto tag = static_cast<size_t>(sprite->tag());
        // Skipped tags leave null entries: with tags 0 and 3, entries 1 and 2 are null.
        if (tag >= _glyphs.size()) _glyphs.resize(tag + 1, nullptr);
        _glyphs[tag] = sprite;
    }
}

// Hidden sprites count as absent, since they are left from an earlier text or belong to a
// character without a glyph.
GXSprite* GXLabelBMFont::glyphAt(size_t i) const {
    GXSprite* sprite = i < _glyphs.size() ? _glyphs[i] : nullptr;
    return sprite && sprite->visible() ? sprite : nullptr;
}

int32_t GXLabelBMFont::kerningAmountForFirst(uint16_t first, uint16_t second) const {
    return _configuration ? _configuration->kerningAmount(first, second) : 0;
}

// Works in the font's pixels, with x and y as whole numbers, and divides by the content scale only
// for what is handed to the sprites and the content size.
void GXLabelBMFont::createFontChars() {
    const size_t n = _units.size();
    if (n == 0 || !_configuration) return;
    indexGlyphs();
    const float scale = gxContentScaleFactor();
    const int32_t lineHeight = _configuration->commonHeight();
    // A trailing line feed adds no line.
    int32_t lines = 1;
    for (size_t i = 0; i + 1 < n; ++i) lines += _units[i] == u'\n' ? 1 : 0;
    const int32_t totalHeight = lineHeight * lines;
    int32_t x = 0;
    // The y axis points up, so the first line is the highest: three lines of height 20 start at
    // 40, 20 and 0.
    int32_t y = totalHeight - lineHeight;
    // The widest line's right edge: its advance, or further where its last glyph is wider than its
    // advance. Each line counts its own last glyph, so a shorter line after it cannot narrow it.
    float widest = 0;
    int32_t lineAdvance = 0;  // the furthest x the line reached (kerning may step it back)
    const gxBMFontDef* lastOnLine = nullptr;
    // For a line that advanced to 30 and ends with a glyph 10 wide whose advance is 8, the right
    // edge is 30 + (10 - 8) = 32. It also runs once after the loop, for the line without a line
    // feed.
    auto endLine = [&] {
        float right = float(lineAdvance);
        if (lastOnLine && float(lastOnLine->xAdvance) < lastOnLine->rect.size.width)
            right += lastOnLine->rect.size.width - float(lastOnLine->xAdvance);
        widest = std::max(widest, right);
        lineAdvance = 0;
        lastOnLine = nullptr;
    };
    // 0xFFFF is no Unicode character and stands for having no neighbour to kern with.
    uint16_t previous = 0xFFFF;
    for (size_t i = 0; i < n; ++i) {
        const char16_t c = _units[i];
        if (c == u'\n') {
            endLine();
            x = 0;
            y -= lineHeight;
            // Kerning pairs neighbours on a line, never the last glyph of one line with the next's first.
            previous = 0xFFFF;
            continue;
        }
        const gxBMFontDef* def = _configuration->fontDef(c);
        // A character the font lacks leaves x and previous alone, so the glyphs on both sides of
        // it are kerned as neighbours, and its sprite stays hidden.
        if (!def) continue;
        const int32_t kerning = kerningAmountForFirst(previous, c);
        CGRect rect = def->rect;
        // The image offset is added after the division, so it is in points and not in font pixels.
        rect.origin.x = rect.origin.x / scale + _imageOffset.x;
        rect.origin.y = rect.origin.y / scale + _imageOffset.y;
        rect.size.width /= scale;
        rect.size.height /= scale;

        GXSprite* sprite = i < _glyphs.size() ? _glyphs[i] : nullptr;
        if (sprite) {
            sprite->setVisible(true);
        } else {
            base::Ref<GXSprite> made = GXSprite::spriteWithTexture(texture(), rect);
            if (!made) break;
            // The index serves as both z-order and tag; indexGlyphs finds the sprite again by the
            // tag.
            addChild(made.get(), static_cast<int32_t>(i), static_cast<int32_t>(i));
            // Refused when the atlas cannot hold another glyph: the rest of the text stays unshown.
            if (made->parent() != this) break;
            sprite = made.get();
            sprite->setOpacityModifyRGB(_opacityModifyRGB);
            // Colour before opacity: opacity may premultiply the colour.
            sprite->updateDisplayedColor(_displayedColor);
            sprite->updateDisplayedOpacity(_displayedOpacity);
            if (i >= _glyphs.size()) _glyphs.resize(i + 1, nullptr);
            // Entered at once, because wrapped() reads the table without rebuilding it.
            _glyphs[i] = sprite;
        }
        // A re-used sprite still shows the cell of its former character.
        sprite->setTextureRect(rect, false, rect.size);
        const int32_t yOffset = lineHeight - def->yOffset;
        // The position is the glyph's centre. At scale 1 with x = 30, an x offset of 1, width 8
        // and kerning -1, it is 30 + 1 + 4 - 1 = 34. With line height 20, a y offset of 4, height
        // 10 and y = 0, it is 16 - 5 = 11.
        sprite->setPosition(CGPoint{(float(x + def->xOffset) + def->rect.size.width * 0.5f + float(kerning)) / scale,
                                    (float(y + yOffset) - rect.size.height * 0.5f * scale) / scale});
        x += def->xAdvance + kerning;
        previous = c;
        lineAdvance = std::max(lineAdvance, x);
        lastOnLine = def;
    }
    endLine();
    setContentSize(CGSize{widest / scale, float(totalHeight) / scale});
}

// Measures the glyphs where the unwrapped layout put them, so it must follow that layout. With
// glyphs 10 wide, spaces included, and a width of 50, "aa bb cc" breaks at the first c: its right
// edge is 70 - 0 > 50, giving "aa bb\ncc".
std::u16string GXLabelBMFont::wrapped() const {
    // Glyphs are paired with characters by tag, so characters the font lacks take no width and
    // shift nothing. A line breaks where the word that crossed the width began; a word that alone
    // is wider than the width stays whole on its line.
    std::u16string result, word;
    std::optional<float> startOfLine, startOfWord;
    for (size_t i = 0; i < _units.size(); ++i) {
        const char16_t ch = _units[i];
        if (isNewline(ch)) {
            trimWhitespace(word);
            word += ch;
            result += word;
            word.clear();
            startOfWord.reset();
            startOfLine.reset();
            continue;
        }
        const GXSprite* glyph = glyphAt(i);
        if (glyph) {
            const float left = glyph->position().x - glyph->contentSize().width / 2;
            if (!startOfWord) startOfWord = left;
            if (!startOfLine) startOfLine = startOfWord;
        }
        if (isWhitespace(ch)) {
            word += ch;
            result += word;
            word.clear();
            startOfWord.reset();
            continue;
        }
        word += ch;
        // Having a glyph guarantees that both starts are set. The first comparison keeps a word
        // that already begins its line from being broken off, so one word causes at most one
        // break.
        if (glyph && *startOfWord > *startOfLine &&
            glyph->position().x + glyph->contentSize().width / 2 - *startOfLine > _width) {
            trimWhitespace(result);
            result += u'\n';
            // Positions still run on along the unbroken line, so the next line is measured from
            // this word's start.
            startOfLine = startOfWord;
        }
    }
    // The last word has no whitespace or break after it to move it into the result.
    return result + word;
}

// Adds a shift to the current positions, so it must run once on a fresh left-aligned layout; a
// second run would shift the lines again.
void GXLabelBMFont::align() {
    indexGlyphs();
    const float contentWidth = contentSize().width;
    size_t i = 0;
    size_t lineNumber = 0;
    size_t lineStart = 0;
    // The loop goes one past the end so that a last line without a break is handled too.
    for (size_t end = 0; end <= _units.size(); ++end) {
        if (end < _units.size() && !isNewline(_units[end])) continue;
        const size_t length = end - lineStart;
        lineStart = end + 1;
        if (length == 0) {  // an empty line only moves the index past its line break
            lineNumber += 1;
            continue;
        }
        // The line ends at its last glyph: characters the font lacks after it take no space.
        const GXSprite* lastGlyph = nullptr;
        // i counts the characters of earlier lines without their breaks, and lineNumber counts the
        // breaks, so their sum is the index of the line's start. In "ab\ncd" the second line
        // starts at 2 + 1 = 3.
        for (size_t k = length; k > 0 && !lastGlyph; --k) lastGlyph = glyphAt(i + k - 1 + lineNumber);
        const int32_t lineWidth =
            lastGlyph ? static_cast<int32_t>(lastGlyph->position().x + lastGlyph->contentSize().width / 2) : 0;
        float shift = 0;
        // Halves are cut to whole points: with a content width of 100 and a line of 41, the shift
        // is 50 - 20 = 30. To the right it would be 100 - 41 = 59.
        if (_alignment == kGXTextAlignmentCenter) shift = contentWidth / 2 - float(lineWidth / 2);
        if (_alignment == kGXTextAlignmentRight) shift = contentWidth - float(lineWidth);
        if (shift != 0) {
            for (size_t k = 0; k < length; ++k) {
                if (GXSprite* glyph = glyphAt(i + k + lineNumber)) {
                    glyph->setPosition(CGPoint{glyph->position().x + shift, glyph->position().y});
                }
            }
        }
        i += length;
        lineNumber += 1;
    }
}

void GXLabelBMFont::updateLabel() {
    setString(_initialString, false);
    // A width of 0 or less means no wrapping.
    if (_width > 0) setString(base::toUtf8(wrapped()), false);
    if (_alignment != kGXTextAlignmentLeft) align();
}

void GXLabelBMFont::setWidth(float width) {
    _width = width;
    updateLabel();
}

void GXLabelBMFont::setAlignment(int32_t alignment) {
    _alignment = alignment;
    updateLabel();
}

void GXLabelBMFont::setFntFile(const std::string& fntFile) {
    // The new font is loaded in full before anything changes, so a failed load leaves the label
    // with its old font and text.
    if (fntFile == _fntFile) return;
    base::Ref<GXBMFontConfiguration> configuration = loadFntConfiguration(fntFile);
    if (!configuration) return;
    base::Ref<GXTexture2D> texture = GXTextureCache::sharedTextureCache()->addImage(configuration->atlasName());
    if (!texture) return;
    _fntFile = fntFile;
    _configuration = configuration;
    // Glyph sprites of the old image cannot be re-used with the new one.
    removeAllChildrenWithCleanup(true);
    // The table's pointers would dangle once the children are removed.
    _glyphs.clear();
    setTexture(texture.get());
    // Wrapped and aligned again: the new glyphs have other widths.
    updateLabel();
}

void GXLabelBMFont::setAnchorPoint(CGPoint point) {
    if (point.x == anchorPoint().x && point.y == anchorPoint().y) return;
    GXNode::setAnchorPoint(point);
    // Laid out again wrapped and aligned: a plain layout would drop the alignment.
    updateLabel();
}

// A parent that is absent, has no colour or does not cascade counts as white, which leaves the
// label's own colour unchanged in the product.
void GXLabelBMFont::setColor(gxColor3B color) {
    _displayedColor = _realColor = color;
    if (!_cascadeColorEnabled) return;
    gxColor3B parentColor{255, 255, 255};
    if (const auto* parent = dynamic_cast<const GXRGBAProtocol*>(this->parent());
        parent && parent->isCascadeColorEnabled()) {
        parentColor = parent->displayedColor();
    }
    updateDisplayedColor(parentColor);
}

void GXLabelBMFont::setOpacity(uint8_t opacity) {
    _displayedOpacity = _realOpacity = opacity;
    if (!_cascadeOpacityEnabled) return;
    uint8_t parentOpacity = 255;
    if (const auto* parent = dynamic_cast<const GXRGBAProtocol*>(this->parent());
        parent && parent->isCascadeOpacityEnabled()) {
        parentOpacity = parent->displayedOpacity();
    }
    updateDisplayedOpacity(parentOpacity);
}

// Covers the glyphs that exist now; later ones take the flag from _opacityModifyRGB in
// createFontChars.
void GXLabelBMFont::setOpacityModifyRGB(bool modify) {
    _opacityModifyRGB = modify;
    if (GXArray* children = this->children()) {
        for (base::Object* child : *children) {
            if (auto* rgba = dynamic_cast<GXRGBAProtocol*>(child)) rgba->setOpacityModifyRGB(modify);
        }
    }
}

// Starts from the opacity as set and not as last displayed, so repeated fades do not add up: 128
// under a parent at 128 gives 64, and 128 again once the parent is back at 255.
void GXLabelBMFont::updateDisplayedOpacity(uint8_t parentOpacity) {
    _displayedOpacity = static_cast<uint8_t>(_realOpacity * parentOpacity / 255);
    if (GXArray* children = this->children()) {
        for (base::Object* child : *children) {
            if (auto* rgba = dynamic_cast<GXRGBAProtocol*>(child)) rgba->updateDisplayedOpacity(_displayedOpacity);
        }
    }
}

void GXLabelBMFont::updateDisplayedColor(gxColor3B parentColor) {
    _displayedColor.r = static_cast<uint8_t>(_realColor.r * parentColor.r / 255);
    _displayedColor.g = static_cast<uint8_t>(_realColor.g * parentColor.g / 255);
    _displayedColor.b = static_cast<uint8_t>(_realColor.b * parentColor.b / 255);
    if (GXArray* children = this->children()) {
        for (base::Object* child : *children) {
            // Children get the label's product and not the parent's colour, so a tint passes down
            // one level at a time.
            if (auto* rgba = dynamic_cast<GXRGBAProtocol*>(child)) rgba->updateDisplayedColor(_displayedColor);
        }
    }
}
