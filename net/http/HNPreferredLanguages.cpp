#include "net/http/HNPreferredLanguages.h"

#include <cstdlib>

using namespace std::literals;

namespace {

// "fr_FR.UTF-8@euro" -> "fr-FR"; empty for "C", "POSIX" and blanks.
std::string tagFromLocale(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string tag(locale);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

// Base letters of U+00C0..U+017F; '\0' where the character has none.
constexpr std::string_view kLatin1Letters =
    "AAAAAAACEEEEIIII"   // C0-CF (C6 is AE, written as A)
    "DNOOOOO\0OUUUUYTs"  // D0-DF
    "aaaaaaaceeeeiiii"   // E0-EF
    "dnooooo\0ouuuuyty"sv;  // F0-FF
constexpr std::string_view kLatinExtendedALetters =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiJjJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

char baseLetter(char32_t c) {
    if (c >= 0xC0 && c <= 0xFF) return kLatin1Letters[c - 0xC0];
    if (c >= 0x100 && c <= 0x17F) return kLatinExtendedALetters[c - 0x100];
    return 0;
}

}  // namespace

std::vector<std::string> HNPreferredLanguages() {
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            if (auto tag = tagFromLocale(rest.substr(0, colon)); !tag.empty()) languages.push_back(tag);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    if (languages.empty()) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            if (!value || !*value) continue;
            if (auto tag = tagFromLocale(value); !tag.empty()) languages.push_back(tag);
            break;
        }
    }
    if (languages.empty()) languages.push_back("en");
    return languages;
}

std::string HNASCIITransliteration(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        // Decode one UTF-8 sequence; malformed bytes are dropped one at a time.
        const int length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        char32_t c = length == 1 ? 0 : byte & (0x7F >> length);
        bool ok = length > 1 && i + length <= text.size();
        for (int k = 1; ok && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            ok = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (ok)
            if (char letter = baseLetter(c)) out += letter;
        i += ok ? length : 1;
    }
    return out;
}
