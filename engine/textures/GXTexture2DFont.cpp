/*
 * Turns a family name or a file path into a FreeType face, breaks UTF-8 text into lines with that
 * face's advances, and paints the glyphs into a caller's buffer. Text is decoded to UTF-32 before
 * it is broken and encoded again for the returned lines, so a cut never falls inside a character.
 * Measuring a box and drawing into it share layout() and linesWithin(), which keeps the measured
 * size in step with what is drawn. Const methods still change the face's glyph slot and the
 * advance cache, so one font must not be used by two threads at once.
 */
#include "engine/textures/GXTexture2DFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/text/Utf16.h"

namespace {

constexpr char32_t kEllipsis = 0x2026;

// Malformed bytes read as U+FFFD one by one, so the characters after them stay as they are.
std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    // The loop has no step of its own: base::decodeUtf8 has to move i past what it read, or the
    // loop would not end.
    for (size_t i = 0; i < text.size();) out.push_back(base::decodeUtf8(text, i));
    return out;
}

std::string encodeUtf8(std::u32string_view text) {
    std::string out;
    for (char32_t cp : text) base::appendUtf8(out, cp);
    return out;
}

// The font configuration is loaded once per process and kept to its end: it is shared with the
// host's text, whose fonts hold on to it until exit, so releasing it at exit would pull it away
// from under them.
void loadFontConfiguration() {
    // Threads may get here together; call_once holds the later ones until FcInit has returned.
    static std::once_flag loaded;
    std::call_once(loaded, [] { FcInit(); });
}

// The file of the installed font that best matches a family name; "" when none.
std::string matchFontFile(const std::string& family) {
    loadFontConfiguration();
    std::string file;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return file;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Both substitutions have to come before FcFontMatch: the first applies the configuration's
    // rules, such as family aliases, the second fills in properties the pattern leaves open, such
    // as weight and slant.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* path = nullptr;
        // path points into match, so the string is copied before match is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
            file = reinterpret_cast<const char*>(path);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// A rendered glyph as one byte of coverage a pixel, 0 to 255, rows going down. A glyph kept in fewer
// bits a pixel (a bitmap font's, or a scalable font's embedded strike: one bit a pixel) is widened
// first, instead of its rows being read as bytes, past their end.
class GlyphCoverage {
public:
    // An eligible bitmap is borrowed, not copied, so this object is good only until the next
    // FT_Load_Char on the same face replaces the slot's contents.
    GlyphCoverage(FT_Library library, const FT_Bitmap& bitmap) : _library(library), _bitmap(&bitmap) {
        FT_Bitmap_Init(&_converted);
        if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256 && bitmap.pitch >= 0) return;
        // Alignment 1 packs the converted rows without padding. A failed conversion leaves _bitmap
        // null, and then width(), rows() and at() must not be called; check valid() first.
        _bitmap = FT_Bitmap_Convert(library, &bitmap, &_converted, 1) == 0 ? &_converted : nullptr;
    }
    // _converted is initialised before either path is taken, so it can be released here even when
    // nothing was converted.
    ~GlyphCoverage() { FT_Bitmap_Done(_library, &_converted); }
    GlyphCoverage(const GlyphCoverage&) = delete;
    GlyphCoverage& operator=(const GlyphCoverage&) = delete;

    [[nodiscard]] bool valid() const { return _bitmap != nullptr; }
    [[nodiscard]] unsigned width() const { return _bitmap->width; }
    [[nodiscard]] unsigned rows() const { return _bitmap->rows; }
    [[nodiscard]] uint8_t at(unsigned row, unsigned col) const {
        const unsigned value = _bitmap->buffer[long(row) * _bitmap->pitch + long(col)];
        // Values run from 0 to num_grays - 1 and are stretched to 0 to 255: with two levels a set
        // pixel is 1 * 255 / 1 = 255, with 256 levels a value stays as it is.
        const unsigned top = _bitmap->num_grays > 1 ? unsigned(_bitmap->num_grays) - 1 : 1;
        return uint8_t(std::min(255u, value * 255 / top));
    }

private:
    FT_Library _library;
    FT_Bitmap _converted;
    const FT_Bitmap* _bitmap;
};

}  // namespace

// Owns the FreeType library and the face opened from it. Both start null, so a Face abandoned
// halfway through fontWithName() releases only what it got.
struct GXTexture2DFont::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    mutable std::unordered_map<char32_t, float> advances;

    ~Face() {
        // The face goes first: FT_Done_FreeType destroys the library's remaining faces, and a
        // later FT_Done_Face would touch freed memory.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    float advance(char32_t cp) const {
        if (const auto it = advances.find(cp); it != advances.end()) return it->second;
        float width = 0;
        // FreeType gives advances in 64ths of a pixel, so 640 becomes 10.0. A character that fails
        // to load counts as zero wide, and that zero is cached too.
        if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) == 0) width = float(face->glyph->advance.x) / 64.0f;
        advances.emplace(cp, width);
        return width;
    }
    // A plain sum without kerning, so the width of a line equals the widths of its pieces added
    // up, which layout() relies on.
    float width(std::u32string_view text) const {
        float w = 0;
        for (char32_t cp : text) w += advance(cp);
        return w;
    }
};

base::Ref<GXTexture2DFont> GXTexture2DFont::fontWithName(const std::string& name, float size) {
    // Written as !(size > 0) so that NaN is turned away as well.
    if (name.empty() || !(size > 0)) return nullptr;
    // A name with a '/' is a font file's path, and only that file will do.
    std::error_code ignored;
    const bool isPath = name.find('/') != std::string::npos;
    if (isPath && !std::filesystem::is_regular_file(name, ignored)) return nullptr;
    const std::string file = isPath ? name : matchFontFile(name);
    if (file.empty()) return nullptr;

    // From here on an early return drops the unique_ptr, and ~Face releases what has been opened.
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) != 0) return nullptr;
    if (FT_New_Face(face->library, file.c_str(), 0, &face->face) != 0) return nullptr;
    // At 72 dpi a point is a pixel, and a zero width means the same as the height: size 20 is
    // passed as 1280 64ths, 20 pixels per em.
    if (FT_Set_Char_Size(face->face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72) != 0) return nullptr;
    return base::Ref<GXTexture2DFont>::adopt(new GXTexture2DFont(std::move(face), size));
}

bool GXTexture2DFont::registerFontFile(const std::string& path) {
    std::error_code ignored;
    if (path.empty() || !std::filesystem::is_regular_file(path, ignored)) return false;
    loadFontConfiguration();
    // Once per file: adding it again would only list its fonts twice.
    static std::mutex lock;
    // Allocated and never deleted, so a call made while the process exits still finds a live set.
    static auto& registered = *new std::set<std::string>;
    const std::lock_guard<std::mutex> guard(lock);
    // Paths are compared as spelled: two spellings of one file count as two files.
    if (registered.count(path)) return true;
    if (!FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str()))) return false;
    // Recorded only after success, so a file that was refused can be tried again.
    registered.insert(path);
    return true;
}

GXTexture2DFont::GXTexture2DFont(std::unique_ptr<Face> face, float size) : _face(std::move(face)), _size(size) {
    // These metrics are scaled to the size set on the face, so FT_Set_Char_Size must have run
    // before construction.
    const FT_Size_Metrics& metrics = _face->face->size->metrics;
    _ascender = float(metrics.ascender) / 64.0f;
    // Rounded up to whole pixels, so baselines stay evenly spaced when draw() rounds them: 23.3
    // becomes 24.
    _lineHeight = std::ceil(float(metrics.height) / 64.0f);
}

GXTexture2DFont::~GXTexture2DFont() = default;

float GXTexture2DFont::widthOfLine(const std::string& line) const { return _face->width(decodeUtf8(line)); }

std::vector<std::string> GXTexture2DFont::layout(const std::string& text, float width, GXLineBreakMode mode) const {
    std::vector<std::string> lines;
    if (text.empty()) return lines;
    const std::u32string all = decodeUtf8(text);
    // A zero, negative, infinite or NaN width all mean no limit.
    const bool bounded = std::isfinite(width) && width > 0;

    size_t start = 0;
    // The <= gives text that ends in a newline its last, empty line: "a\n" has size 2, and the
    // pass with start 2 adds it.
    while (start <= all.size()) {
        const size_t end = std::min(all.find(U'\n', start), all.size());
        std::u32string_view paragraph(all.data() + start, end - start);
        start = end + 1;

        // Clip mode returns the line whole even when it is too wide; draw() then cuts its ink at
        // the bitmap's edge, not at the rect's.
        if (!bounded || _face->width(paragraph) <= width || mode == kGXLineBreakModeClip) {
            lines.push_back(encodeUtf8(paragraph));
            continue;
        }
        // The range test needs the three truncation modes to stay next to each other in the enum.
        if (mode >= kGXLineBreakModeHeadTruncation && mode <= kGXLineBreakModeMiddleTruncation) {
            // Keep as many characters as fit beside the ellipsis, from the kept end(s).
            const float room = width - _face->advance(kEllipsis);
            // head and tail count the characters kept at each end. When the ellipsis alone is
            // wider than the line, room is negative, nothing is kept and the line is just the
            // ellipsis.
            size_t head = 0, tail = 0;
            float used = 0;
            auto takeHead = [&] {
                const float w = _face->advance(paragraph[head]);
                if (used + w > room) return false;
                used += w;
                ++head;
                return true;
            };
            auto takeTail = [&] {
                const float w = _face->advance(paragraph[paragraph.size() - 1 - tail]);
                if (used + w > room) return false;
                used += w;
                ++tail;
                return true;
            };
            if (mode == kGXLineBreakModeTailTruncation) {
                while (head < paragraph.size() && takeHead()) {}
            } else if (mode == kGXLineBreakModeHeadTruncation) {
                while (tail < paragraph.size() && takeTail()) {}
            } else {
                // The ends take turns, the head first on a tie, until one character does not fit.
                // With "abcdefgh" and room for 4.5 columns the order is a, h, b, g, and c stops
                // it: "ab…gh".
                while (head + tail < paragraph.size()) {
                    if (!(head <= tail ? takeHead() : takeTail())) break;
                }
            }
            std::u32string cut(paragraph.substr(0, head));
            cut.push_back(kEllipsis);
            cut.append(paragraph.substr(paragraph.size() - tail));
            lines.push_back(encodeUtf8(cut));
            continue;
        }

        // Wrapping: at spaces (a word wider than the line breaks between characters), or anywhere.
        std::u32string line;
        float lineWidth = 0;
        size_t i = 0;
        while (i < paragraph.size()) {
            size_t next = i + 1;
            // In word wrap a piece is a whole word or one space; in character wrap it is one
            // character.
            if (mode == kGXLineBreakModeWordWrap && paragraph[i] != U' ') {
                while (next < paragraph.size() && paragraph[next] != U' ') ++next;
            }
            std::u32string_view piece = paragraph.substr(i, next - i);
            const float pieceWidth = _face->width(piece);
            // An empty line takes a one-character piece whatever its width, so a width below one
            // character still gives a character per line.
            if (lineWidth + pieceWidth <= width || (line.empty() && piece.size() == 1)) {
                line.append(piece);
                lineWidth += pieceWidth;
                i = next;
            } else if (line.empty()) {
                // A word wider than the line on its own: as many characters as fit.
                line.push_back(paragraph[i]);
                lineWidth += _face->advance(paragraph[i]);
                ++i;
                // Stops inside the word; the rest is the next piece, which goes through the same
                // steps. "abcdefgh" at 3.5 columns gives "abc", "def", "gh".
                while (i < next && lineWidth + _face->advance(paragraph[i]) <= width) {
                    lineWidth += _face->advance(paragraph[i]);
                    line.push_back(paragraph[i++]);
                }
            } else {
                while (!line.empty() && line.back() == U' ') line.pop_back();
                // i still points at the piece that did not fit, so it is tried again on the fresh
                // line.
                lines.push_back(encodeUtf8(line));
                line.clear();
                lineWidth = 0;
                while (i < paragraph.size() && paragraph[i] == U' ') ++i;  // no line starts with spaces
            }
        }
        while (!line.empty() && line.back() == U' ') line.pop_back();
        lines.push_back(encodeUtf8(line));
    }
    return lines;
}

CGSize GXTexture2DFont::measure(const std::string& text) const {
    return measure(text, INFINITY, kGXLineBreakModeWordWrap);
}

CGSize GXTexture2DFont::measure(const std::string& text, float width, GXLineBreakMode mode) const {
    const std::vector<std::string> lines = layout(text, width, mode);
    return sizeOfLines(lines, lines.size());
}

CGSize GXTexture2DFont::measure(const std::string& text, CGSize box, GXLineBreakMode mode) const {
    const std::vector<std::string> lines = layout(text, box.width, mode);
    return sizeOfLines(lines, linesWithin(box.height, lines.size()));
}

CGSize GXTexture2DFont::sizeOfLines(const std::vector<std::string>& lines, size_t count) const {
    float widest = 0;
    for (size_t n = 0; n < count && n < lines.size(); ++n) widest = std::max(widest, widthOfLine(lines[n]));
    return CGSize{std::ceil(widest), _lineHeight * float(std::min(count, lines.size()))};
}

// With a line height of 24, a height of 47.6 shows two lines (48 is not above 48.1) but not a
// third (72 is). No lines at all gives 0.
size_t GXTexture2DFont::linesWithin(float height, size_t lines) const {
    // Half a pixel of slack, for a height worked out from whole lines.
    size_t shown = std::min<size_t>(lines, 1);
    while (shown < lines && !(float(shown + 1) * _lineHeight > height + 0.5f)) ++shown;
    return shown;
}

void GXTexture2DFont::draw(const std::string& text, CGRect rect, GXTextAlignment alignment, GXLineBreakMode mode,
                           std::vector<uint8_t>& grey, uint32_t pixelsWide, uint32_t pixelsHigh) const {
    // The product is taken in size_t, not in 32 bits. A buffer that is too small is left
    // untouched.
    if (grey.size() < size_t(pixelsWide) * pixelsHigh) return;
    const std::vector<std::string> lines = layout(text, rect.size.width, mode);
    FT_Face face = _face->face;
    // Lines below the rect are not drawn; the first line always is.
    const size_t shown = linesWithin(rect.size.height, lines.size());
    for (size_t n = 0; n < shown; ++n) {
        const std::u32string line = decodeUtf8(lines[n]);
        const float lineWidth = _face->width(line);
        float x = rect.origin.x;
        // A clipped line wider than the rect gets a negative shift: 120 pixels in 100 start 10 to
        // the left when centred and 20 when right-aligned.
        if (alignment == kGXTextAlignmentCenter) x += (rect.size.width - lineWidth) / 2;
        if (alignment == kGXTextAlignmentRight) x += rect.size.width - lineWidth;
        const long baseline = std::lround(rect.origin.y + _ascender + float(n) * _lineHeight);

        for (char32_t cp : line) {
            if (FT_Load_Char(face, cp, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot glyph = face->glyph;
            const GlyphCoverage bitmap(_face->library, glyph->bitmap);
            // x keeps its fraction and is rounded afresh for each glyph, so rounding errors do not
            // add up along the line.
            const long left = std::lround(x) + glyph->bitmap_left;
            // bitmap_top counts upwards from the baseline while y grows downwards, hence the
            // subtraction.
            const long top = baseline - glyph->bitmap_top;
            for (unsigned row = 0; bitmap.valid() && row < bitmap.rows(); ++row) {
                const long y = top + long(row);
                if (y < 0 || y >= long(pixelsHigh)) continue;
                for (unsigned col = 0; col < bitmap.width(); ++col) {
                    const long px = left + long(col);
                    if (px < 0 || px >= long(pixelsWide)) continue;
                    uint8_t& dst = grey[size_t(y) * pixelsWide + size_t(px)];
                    // The larger value wins, so where neighbouring glyphs overlap nothing is
                    // erased and nothing overflows a byte.
                    dst = std::max(dst, bitmap.at(row, col));
                }
            }
            // width(line) has already cached these advances, so this does not load another glyph
            // into the slot.
            x += _face->advance(cp);
        }
    }
}
