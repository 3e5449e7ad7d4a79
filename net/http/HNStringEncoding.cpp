/*
 * Converts text between UTF-8 and the encodings of a fixed table. The table ties a numeric
 * constant to iconv's name and to charset aliases: a charset name from a response is looked up to
 * get the constant, and the constant then gives the name iconv needs. Each conversion opens its
 * own descriptor, so no conversion state is shared between threads. Unknown encodings and text
 * that cannot be converted give an empty result, not a partial one.
 */
#include "net/http/HNStringEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "base/text/StringUtils.h"
#include "base/text/Utf16.h"

namespace {

// The encodings the platform names by IANA charset: its constant (the platform's own, or its
// foundation-level code with the high bit set), iconv's name, and the charset names that mean it.
struct KnownEncoding {
    // Unique in the table and not 0, which stands for an unknown name.
    HNStringEncoding encoding;
    const char* iconvName;
    // Kept in lower case, since the lookup lowers the name it is given before comparing.
    std::vector<std::string_view> names;
};

// Built on first use and never destroyed, so it can still be read while the process exits.
const std::vector<KnownEncoding>& knownEncodings() {
    static const auto& table = *new const std::vector<KnownEncoding>{
        {HNASCIIStringEncoding, "US-ASCII", {"us-ascii", "ascii", "ansi_x3.4-1968", "iso646-us"}},
        {3, "EUC-JP", {"euc-jp"}},
        {HNUTF8StringEncoding, "UTF-8", {"utf-8", "utf8", "unicode-1-1-utf-8"}},
        {HNISOLatin1StringEncoding, "ISO-8859-1", {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1"}},
        {8, "SHIFT_JIS", {"shift_jis", "shift-jis", "sjis", "x-sjis", "ms_kanji", "windows-31j"}},
        {9, "ISO-8859-2", {"iso-8859-2", "iso8859-2", "iso_8859-2", "latin2", "l2"}},
        {HNUTF16StringEncoding, "UTF-16", {"utf-16"}},
        {11, "WINDOWS-1251", {"windows-1251", "cp1251"}},
        {HNWindowsCP1252StringEncoding, "WINDOWS-1252", {"windows-1252", "cp1252"}},
        {13, "WINDOWS-1253", {"windows-1253", "cp1253"}},
        {14, "WINDOWS-1254", {"windows-1254", "cp1254"}},
        {15, "WINDOWS-1250", {"windows-1250", "cp1250"}},
        {21, "ISO-2022-JP", {"iso-2022-jp"}},
        {30, "MACINTOSH", {"macintosh", "mac", "x-mac-roman"}},
        {0x90000100, "UTF-16BE", {"utf-16be"}},
        {0x94000100, "UTF-16LE", {"utf-16le"}},
        {0x8c000100, "UTF-32", {"utf-32"}},
        {0x98000100, "UTF-32BE", {"utf-32be"}},
        {0x9c000100, "UTF-32LE", {"utf-32le"}},
        {0x80000203, "ISO-8859-3", {"iso-8859-3", "iso8859-3", "latin3"}},
        {0x80000204, "ISO-8859-4", {"iso-8859-4", "iso8859-4", "latin4"}},
        {0x80000205, "ISO-8859-5", {"iso-8859-5", "iso8859-5"}},
        {0x80000206, "ISO-8859-6", {"iso-8859-6", "iso8859-6"}},
        {0x80000207, "ISO-8859-7", {"iso-8859-7", "iso8859-7"}},
        {0x80000208, "ISO-8859-8", {"iso-8859-8", "iso8859-8"}},
        {0x80000209, "ISO-8859-9", {"iso-8859-9", "iso8859-9", "latin5"}},
        {0x8000020A, "ISO-8859-10", {"iso-8859-10", "iso8859-10", "latin6"}},
        {0x8000020B, "ISO-8859-11", {"iso-8859-11", "iso8859-11", "tis-620"}},
        {0x8000020D, "ISO-8859-13", {"iso-8859-13", "iso8859-13"}},
        {0x8000020E, "ISO-8859-14", {"iso-8859-14", "iso8859-14"}},
        {0x8000020F, "ISO-8859-15", {"iso-8859-15", "iso8859-15", "latin-9"}},
        {0x80000210, "ISO-8859-16", {"iso-8859-16", "iso8859-16"}},
        {0x80000505, "WINDOWS-1255", {"windows-1255", "cp1255"}},
        {0x80000506, "WINDOWS-1256", {"windows-1256", "cp1256"}},
        {0x80000507, "WINDOWS-1257", {"windows-1257", "cp1257"}},
        {0x80000508, "WINDOWS-1258", {"windows-1258", "cp1258"}},
        {0x8000041D, "CP874", {"windows-874", "cp874"}},
        {0x80000631, "GBK", {"gbk", "cp936"}},
        {0x80000632, "GB18030", {"gb18030"}},
        {0x80000930, "EUC-CN", {"gb2312", "euc-cn"}},
        {0x80000940, "EUC-KR", {"euc-kr"}},
        {0x80000A02, "KOI8-R", {"koi8-r"}},
        {0x80000A03, "BIG5", {"big5"}},
        {0x80000A08, "KOI8-U", {"koi8-u"}},
    };
    return table;
}

// Null for a number that is not in the table, 0 included, so an unknown charset passed on to a
// conversion gives an empty result.
const char* iconvName(HNStringEncoding encoding) {
    for (const auto& known : knownEncodings())
        if (known.encoding == encoding) return known.iconvName;
    return nullptr;
}

// Owns one conversion descriptor.
class Converter {
public:
    // iconv_open() takes the target first, then the source.
    Converter(const char* to, const char* from) : _cd(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(_cd);
    }
    // A copy would close the same descriptor a second time.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open() reports failure as -1 and not as null.
    [[nodiscard]] bool ok() const { return _cd != reinterpret_cast<iconv_t>(-1); }

    // The descriptor keeps its shift state between calls, so a converter is used for one text and
    // then dropped.
    std::optional<std::string> convert(std::string_view in) {
        std::string out;
        // iconv() asks for a pointer to non-const bytes, but does not write to the input.
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buffer[4096];
        // Each round fills the buffer at most once. Of 5000 ASCII bytes going to UTF-8 the first
        // call writes 4096 and stops with E2BIG, leaving 904 for the second.
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            size_t r = iconv(_cd, &src, &left, &dst, &room);
            out.append(buffer, dst);
            // A full buffer only means another round. Other errors end the conversion: a sequence
            // that is not valid, a character the target lacks, or input that stops in the middle
            // of a character.
            if (r == static_cast<size_t>(-1) && errno != E2BIG) return std::nullopt;
        }
        char* dst = buffer;
        size_t room = sizeof buffer;
        // A call without input writes what is still owed at the end. ISO-2022-JP, for one, must
        // switch back to ASCII, and without this the text would end in the wrong shift state.
        if (iconv(_cd, nullptr, nullptr, &dst, &room) == static_cast<size_t>(-1)) return std::nullopt;
        out.append(buffer, dst);
        return out;
    }

private:
    iconv_t _cd;
};

std::optional<std::string> convert(std::string_view bytes, const char* to, const char* from) {
    Converter c(to, from);
    if (!c.ok()) return std::nullopt;
    return c.convert(bytes);
}

}  // namespace

HNStringEncoding HNStringEncodingFromIANAName(std::string_view name) {
    // Header values may carry blanks and capitals, so " UTF-8 " finds "utf-8".
    const std::string lower = base::asciiLowercase(base::trimWhitespace(name));
    for (const auto& known : knownEncodings())
        for (std::string_view alias : known.names)
            if (alias == lower) return known.encoding;
    return 0;
}

// The number is checked before the bytes, so an unknown encoding gives an empty result even for
// empty input.
std::optional<std::string> HNDecodeString(std::string_view bytes, HNStringEncoding encoding) {
    const char* name = iconvName(encoding);
    if (!name) return std::nullopt;
    // A UTF-8 byte order mark marks the text and is no part of it (iconv's "UTF-16" drops its mark too).
    if (encoding == HNUTF8StringEncoding && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return convert(bytes, "UTF-8", name);
}

std::optional<std::string> HNEncodeString(std::string_view utf8, HNStringEncoding encoding) {
    // Text already in UTF-8 needs only the check a conversion would make.
    if (encoding == HNUTF8StringEncoding) return base::isValidUtf8(utf8) ? std::optional<std::string>(utf8) : std::nullopt;
    // Looked up only now, as the UTF-8 case above needs no converter.
    const char* name = iconvName(encoding);
    if (!name) return std::nullopt;
    return convert(utf8, name, "UTF-8");
}
