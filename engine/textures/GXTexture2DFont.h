// A system font at a size, which measures text and draws it into a grey bitmap: what text
// textures are made from. Any one thread at a time (the font keeps its own FreeType instance).
// Shared by reference.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"

// Horizontal alignment: 0 left, 1 centre, 2 right. Vertical: 0 top, 1 centre, 2 bottom.
enum GXTextAlignment : int32_t { kGXTextAlignmentLeft = 0, kGXTextAlignmentCenter = 1, kGXTextAlignmentRight = 2 };
enum GXVerticalTextAlignment : int32_t {
    kGXVerticalTextAlignmentTop = 0,
    kGXVerticalTextAlignmentCenter = 1,
    kGXVerticalTextAlignmentBottom = 2,
};
// How a line too long for its width is broken or cut.
enum GXLineBreakMode : int32_t {
    kGXLineBreakModeWordWrap = 0,
    kGXLineBreakModeCharacterWrap = 1,
    kGXLineBreakModeClip = 2,
    kGXLineBreakModeHeadTruncation = 3,
    kGXLineBreakModeTailTruncation = 4,
    kGXLineBreakModeMiddleTruncation = 5,
};

class GXTexture2DFont : public base::Object {
public:
    // The installed font that best matches the family name (or the font file at a path: a name with
    // a '/'), at size pixels per em. Null for an empty name, a size that is not positive, a missing
    // file or no usable font.
    static base::Ref<GXTexture2DFont> fontWithName(const std::string& name, float size);

    // Makes the fonts of a font file available by their family names to this process (once per
    // file). False for a missing or unreadable file.
    static bool registerFontFile(const std::string& path);

    ~GXTexture2DFont() override;

    [[nodiscard]] float size() const { return _size; }
    // Pixels from one baseline to the next.
    [[nodiscard]] float lineHeight() const { return _lineHeight; }

    // The lines of text laid out within width (explicit line breaks only when width is not finite).
    [[nodiscard]] std::vector<std::string> layout(const std::string& text, float width, GXLineBreakMode mode) const;
    // The size of the laid-out lines: the widest line by the number of lines.
    [[nodiscard]] CGSize measure(const std::string& text) const;
    [[nodiscard]] CGSize measure(const std::string& text, float width, GXLineBreakMode mode) const;
    // The same for the lines that draw() puts into a rect of that size: laid out within its width,
    // the first line and those below it that fit its height.
    [[nodiscard]] CGSize measure(const std::string& text, CGSize box, GXLineBreakMode mode) const;
    // Draws the text into rect (pixels, origin top left, y down) of a grey bitmap (one byte per
    // pixel, rows of `pixelsWide` bytes, top row first); ink outside the bitmap is dropped.
    void draw(const std::string& text, CGRect rect, GXTextAlignment alignment, GXLineBreakMode mode,
              std::vector<uint8_t>& grey, uint32_t pixelsWide, uint32_t pixelsHigh) const;

    [[nodiscard]] float widthOfLine(const std::string& line) const;

private:
    struct Face;
    GXTexture2DFont(std::unique_ptr<Face> face, float size);
    // How many of `lines` lines a rect of that height shows: the first always, then each one wholly inside.
    [[nodiscard]] size_t linesWithin(float height, size_t lines) const;
    // The widest of the first `count` lines by their number.
    [[nodiscard]] CGSize sizeOfLines(const std::vector<std::string>& lines, size_t count) const;

    std::unique_ptr<Face> _face;
    float _size = 0;
    float _lineHeight = 0;
    float _ascender = 0;
};
