#include "net/http/HNStringEncoding.h"

#include <iconv.h>

#include <cerrno>

#include "base/text/StringUtils.h"

namespace {

const char* iconvName(HNStringEncoding encoding) {
    switch (encoding) {
        case HNASCIIStringEncoding: return "US-ASCII";
        case HNUTF8StringEncoding: return "UTF-8";
        case HNISOLatin1StringEncoding: return "ISO-8859-1";
        case HNUTF16StringEncoding: return "UTF-16";
        case HNWindowsCP1252StringEncoding: return "WINDOWS-1252";
        default: return nullptr;
    }
}

// Owns one conversion descriptor.
class Converter {
public:
    Converter(const char* to, const char* from) : _cd(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    [[nodiscard]] bool ok() const { return _cd != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> convert(std::string_view in) {
        std::string out;
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buffer[4096];
        while (left > 0) {
            char* dst = buffer;
            size_t room = sizeof buffer;
            size_t r = iconv(_cd, &src, &left, &dst, &room);
            out.append(buffer, dst);
            if (r == static_cast<size_t>(-1) && errno != E2BIG) return std::nullopt;
        }
        char* dst = buffer;
        size_t room = sizeof buffer;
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
    const std::string lower = base::asciiLowercase(base::trimWhitespace(name));
    if (lower == "utf-8" || lower == "utf8") return HNUTF8StringEncoding;
    if (lower == "iso-8859-1" || lower == "latin1" || lower == "iso_8859-1" || lower == "l1") return HNISOLatin1StringEncoding;
    if (lower == "us-ascii" || lower == "ascii") return HNASCIIStringEncoding;
    if (lower == "utf-16") return HNUTF16StringEncoding;
    if (lower == "windows-1252" || lower == "cp1252") return HNWindowsCP1252StringEncoding;
    return 0;
}

std::optional<std::string> HNDecodeString(std::string_view bytes, HNStringEncoding encoding) {
    const char* name = iconvName(encoding);
    if (!name) return std::nullopt;
    return convert(bytes, "UTF-8", name);
}

std::optional<std::string> HNEncodeString(std::string_view utf8, HNStringEncoding encoding) {
    const char* name = iconvName(encoding);
    if (!name) return std::nullopt;
    return convert(utf8, name, "UTF-8");
}
