/*
 * Reads a bitmap font's text description line by line into tables of glyphs and kerning pairs, and
 * keeps parsed fonts in a process-wide map. A load looks in the map first; on a miss the file's
 * size is checked, the text is read whole and initWithString splits its lines at the equals signs,
 * taking values by position and not by key. The first problem ends the parse, and its reason
 * travels back up to be logged with the file name.
 */
#include "engine-extras/labels/GXBMFontConfiguration.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "base/fs/FileManager.h"
#include "base/text/Format.h"
#include "base/text/Log.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/GXPath.h"

namespace {

// The line's "="-separated pieces; piece 1 is the text before the first "=".
std::vector<std::string_view> pieces(std::string_view line) {
    // "char id=65 x=0" becomes "char id", "65 x" and "0", so the line's first value is piece 2.
    // The views point into the line and are valid only as long as its text.
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t eq = line.find('=', start);
        out.push_back(line.substr(start, eq == std::string_view::npos ? std::string_view::npos : eq - start));
        if (eq == std::string_view::npos) return out;
        start = eq + 1;
    }
}

// Why a line was refused; empty while all is well.
struct Problem {
    std::string reason;
    explicit operator bool() const { return !reason.empty(); }
};

// The leading, optionally signed, decimal integer of piece n (1-based), ignoring what follows it
// (the next key's name). A missing piece or one without digits reads 0; a value outside
// [lowest, highest] is a problem.
int32_t readValue(const std::vector<std::string_view>& parts, size_t n, int64_t lowest, int64_t highest,
                  const char* what, Problem& problem) {
    // Once a problem is set, later reads return 0 and leave it alone. A caller can therefore read
    // a whole line, check once at the end, and still report the first reason.
    if (problem || n > parts.size()) return 0;
    std::string_view piece = parts[n - 1];
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    // std::from_chars takes a minus sign but not a plus, so a plus is skipped by hand.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec == std::errc::invalid_argument) return 0;
    // The error code has to be tested beside the range: a number too big for 64 bits leaves value
    // at 0, which could pass as valid.
    if (ec == std::errc::result_out_of_range || value < lowest || value > highest) {
        // Only the start of a long run of digits is quoted: the line may be hostile and megabytes long.
        const int digits = int(end - piece.data()), shown = std::min(digits, 24);
        // The piece is a view into the line with no terminator of its own, so the format is given
        // an explicit length.
        problem.reason =
            base::checkedFormat("%s %.*s%s out of range", what, shown, piece.data(), shown < digits ? "..." : "");
        return 0;
    }
    return static_cast<int32_t>(value);
}

constexpr int64_t kInt16Min = std::numeric_limits<int16_t>::min();
constexpr int64_t kInt16Max = std::numeric_limits<int16_t>::max();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
// Codes are kept as 16-bit units (the labels index their text in UTF-16); a larger code is
// ignored rather than folded onto another character.
constexpr int64_t kLargestCode = 0xFFFF;

std::map<std::string, base::Ref<GXBMFontConfiguration>>& configurations() {
    // Allocated once and never deleted, so the map can still be used while other static objects
    // are being destroyed at exit.
    static auto* cache = new std::map<std::string, base::Ref<GXBMFontConfiguration>>();
    return *cache;
}

}  // namespace

base::Ref<GXBMFontConfiguration> GXBMFontConfiguration::configurationWithFNTFile(const std::string& fntFile) {
    auto configuration = base::make<GXBMFontConfiguration>();
    if (!configuration->initWithFNTfile(fntFile)) return nullptr;
    return configuration;
}

bool GXBMFontConfiguration::initWithFNTfile(const std::string& fntFile) {
    const std::string path = GXFileUtils::sharedFileUtils()->fullPathForFilename(fntFile);
    std::string error;
    std::optional<base::FileAttributes> attributes = base::FileManager::attributesOfItem(path);
    // Checked before reading, so an oversized file is never loaded into memory. If the attributes
    // cannot be had, the read below goes ahead and supplies the error.
    if (attributes && attributes->size > kGXBMFontMaxFileSize) {
        error = base::checkedFormat("file of %llu bytes is too large", static_cast<unsigned long long>(attributes->size));
    } else {
        base::Error readError;
        if (std::optional<std::string> text = base::FileManager::readTextFile(path, &readError)) {
            if (initWithString(*text, fntFile, &error)) return true;
        } else {
            error = readError.localizedDescription();
        }
    }
    // Too large, unreadable and malformed files all end here, each with its reason in error.
    base::checkedLog("engine: Error parsing FNTfile %s: %s", fntFile.c_str(), error.c_str());
    return false;
}

bool GXBMFontConfiguration::initWithString(std::string_view text, const std::string& fntFile, std::string* error) {
    // The tables are emptied first, so an object can parse a second text without keeping glyphs
    // from the one before.
    _characterSet.clear();
    _fontDefs.clear();
    _kerning.clear();
    _atlasName.clear();
    _commonHeight = 0;
    Problem problem;
    bool hasPage = false;
    size_t lineNumber = 0;
    for (size_t start = 0; start < text.size() && !problem;) {
        ++lineNumber;
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        // A carriage return before the newline stays in the line without effect: numbers end at
        // the first non-digit and the image name at its closing quote.
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("info face")) continue;
        if (line.starts_with("common lineHeight")) {
            _commonHeight = readValue(pieces(line), 2, 0, kInt16Max, "line height", problem);
        } else if (line.starts_with("page id")) {
            const auto parts = pieces(line);
            if (const int32_t id = readValue(parts, 2, 0, kInt32Max, "page id", problem); id != 0 && !problem) {
                problem.reason = base::checkedFormat("page %d: only page 0 is supported", id);
                break;
            }
            // The file value is everything after the second "=", so a name may hold one too.
            const size_t secondEq = line.find('=', line.find('=') + 1);
            // With no "=" in the line, npos + 1 wraps to 0 and the second search finds nothing
            // either, so file is empty and the line is refused below.
            const std::string_view file = secondEq == std::string_view::npos ? "" : line.substr(secondEq + 1);
            const size_t open = file.find('"');
            const size_t close = open == std::string_view::npos ? open : file.find('"', open + 1);
            if (close == std::string_view::npos || close == open + 1) {
                // A page id outside its range has already set a problem, and its message is kept.
                if (!problem) problem.reason = "page line without a quoted file name";
                break;
            }
            // The image is looked for beside the font file: "fonts/title.fnt" with "sheet.png"
            // gives "fonts/sheet.png".
            _atlasName = gxAppendingPathComponent(gxDeletingLastPathComponent(fntFile),
                                                  file.substr(open + 1, close - open - 1));
            hasPage = true;
        } else if (line.starts_with("chars c")) {
            // Must be tested before "char", which such a line also starts with; otherwise "chars
            // count=4" would define a glyph for code 4.
            continue;
        } else if (line.starts_with("char")) {
            const auto parts = pieces(line);
            gxBMFontDef def;
            // Pieces 2 to 10 must come in the order id, x, y, width, height, x offset, y offset,
            // advance, page, since the keys are not compared. A line that stops early leaves the
            // rest at 0.
            const int32_t id = readValue(parts, 2, 0, kInt32Max, "character id", problem);
            def.rect.origin.x = float(readValue(parts, 3, 0, kInt16Max, "glyph x", problem));
            def.rect.origin.y = float(readValue(parts, 4, 0, kInt16Max, "glyph y", problem));
            def.rect.size.width = float(readValue(parts, 5, 0, kInt16Max, "glyph width", problem));
            def.rect.size.height = float(readValue(parts, 6, 0, kInt16Max, "glyph height", problem));
            def.xOffset = int16_t(readValue(parts, 7, kInt16Min, kInt16Max, "x offset", problem));
            def.yOffset = int16_t(readValue(parts, 8, kInt16Min, kInt16Max, "y offset", problem));
            def.xAdvance = int16_t(readValue(parts, 9, kInt16Min, kInt16Max, "x advance", problem));
            const int32_t page = readValue(parts, 10, 0, kInt32Max, "glyph page", problem);
            if (problem) break;
            if (page != 0) {
                problem.reason = base::checkedFormat("character %d on page %d: only page 0 is supported", id, page);
                break;
            }
            // Skipped only after its values and page were checked, so a bad line refuses the font
            // even when its code would be ignored.
            if (id > kLargestCode) continue;
            def.charID = uint16_t(id);
            _fontDefs[def.charID] = def;
            _characterSet.insert(def.charID);
        } else if (line.starts_with("kerning first")) {
            const auto parts = pieces(line);
            const int32_t first = readValue(parts, 2, 0, kInt32Max, "kerning first", problem);
            const int32_t second = readValue(parts, 3, 0, kInt32Max, "kerning second", problem);
            const int32_t amount = readValue(parts, 4, kInt16Min, kInt16Max, "kerning amount", problem);
            if (problem) break;
            if (first > kLargestCode || second > kLargestCode) continue;
            // Both codes fit in 16 bits here, so the halves of the key cannot overlap: 65 and 86
            // give 65 * 65536 + 86 = 4259926. A repeated pair keeps the later amount.
            _kerning[uint32_t(first) << 16 | uint32_t(second)] = amount;
        }
    }
    if (problem && error) *error = base::checkedFormat("line %zu: %s", lineNumber, problem.reason.c_str());
    // A missing page line shows only after the whole text is read, so this reason carries no line
    // number.
    if (!problem && !hasPage) {
        problem.reason = "no page line names the glyph image";
        if (error) *error = problem.reason;
    }
    // The line height and image name keep what was read before the refusal, so they mean something
    // only after a successful parse.
    if (problem) {
        _characterSet.clear();
        _fontDefs.clear();
        _kerning.clear();
        return false;
    }
    return true;
}

const gxBMFontDef* GXBMFontConfiguration::fontDef(uint16_t c) const {
    // The pointer leads into the table itself and is valid until the definitions are purged,
    // another text is parsed or the object is destroyed.
    const auto it = _fontDefs.find(c);
    return it == _fontDefs.end() ? nullptr : &it->second;
}

int32_t GXBMFontConfiguration::kerningAmount(uint16_t first, uint16_t second) const {
    const auto it = _kerning.find(uint32_t(first) << 16 | second);
    return it == _kerning.end() ? 0 : it->second;
}

std::string GXBMFontConfiguration::description() const {
    return base::checkedFormat("<%s = %p | Glphys:%zu Kernings:%zu | Image = %s>", className().c_str(),
                               static_cast<const void*>(this), _fontDefs.size(), _kerning.size(), _atlasName.c_str());
}

void GXBMFontConfiguration::parseInfoArguments(std::string_view line) {
    const auto parts = pieces(line);
    if (parts.size() < 11) return;
    int32_t values[4] = {};
    // The eleventh piece still carries the next key, as in "1,2,3,4 spacing"; the last number
    // simply ends at the space. Missing numbers read as 0.
    std::string_view padding = parts[10];
    for (int32_t& value : values) {
        while (!padding.empty() && padding.front() == ' ') padding.remove_prefix(1);
        const auto [end, ec] = std::from_chars(padding.data(), padding.data() + padding.size(), value);
        if (ec != std::errc()) value = 0;
        const size_t comma = padding.find(',');
        padding = comma == std::string_view::npos ? std::string_view() : padding.substr(comma + 1);
    }
    // The text's order is top, right, bottom, left, while the struct declares left first, so the
    // fields are assigned by name.
    _padding.top = values[0];
    _padding.right = values[1];
    _padding.bottom = values[2];
    _padding.left = values[3];
}

// The key is the name as passed, not the full path it resolves to, so two spellings of one file
// are parsed and held separately.
base::Ref<GXBMFontConfiguration> loadFntConfiguration(const std::string& fntFile) {
    auto& cache = configurations();
    if (const auto it = cache.find(fntFile); it != cache.end()) return it->second;
    auto configuration = GXBMFontConfiguration::configurationWithFNTFile(fntFile);
    if (configuration) cache.emplace(fntFile, configuration);
    return configuration;
}

// The next load of a name parses its file again into a new object, which labels made earlier do
// not share.
void purgeFntConfigurations() { configurations().clear(); }
