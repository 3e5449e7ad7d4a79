/*
 * Reads the locale environment into language tags, and turns text of any script into ASCII through
 * ICU. The two functions share nothing: the first reads the environment again on each call, while
 * the second keeps one transliterator for the whole process and lets callers use it in turn.
 */
#include "net/http/HNPreferredLanguages.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace {

// Any script to Latin letters, those to ASCII, and whatever has no ASCII form dropped.
constexpr const char* kToASCII = "Any-Latin; Latin-ASCII; [:^ASCII:] Remove";

// "fr_FR.UTF-8@euro" -> "fr-FR"; empty for "C", "POSIX" and blanks.
std::string tagFromLocale(std::string_view locale) {
    // Cuts at whichever of the two marks comes first; with neither, the whole name stays.
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale.empty() || locale == "C" || locale == "POSIX") return {};
    std::string tag(locale);
    for (char& c : tag)
        if (c == '_') c = '-';
    return tag;
}

}  // namespace

std::vector<std::string> HNPreferredLanguages() {
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view rest(list);
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            if (auto tag = tagFromLocale(rest.substr(0, colon)); !tag.empty()) languages.push_back(tag);
            // Without a colon this was the last entry, and an empty rest ends the loop.
            // "fr_CA::de" gives "fr-CA" and "de", the blank between them being skipped.
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    if (languages.empty()) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(name);
            if (!value || !*value) continue;
            if (auto tag = tagFromLocale(value); !tag.empty()) languages.push_back(tag);
            // The first variable that is set decides, even when it names no language: LC_ALL=C
            // with LANG=de_DE gives "en", not "de-DE".
            break;
        }
    }
    if (languages.empty()) languages.push_back("en");
    return languages;
}

std::string HNASCIITransliteration(std::string_view text) {
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(text);
    // Made once (it loads the transform's rules); one caller at a time uses it.
    static std::mutex mutex;
    // Never destroyed, so a thread still running at exit can use it. A failed creation is
    // remembered as null, and later calls return their text unchanged.
    static const auto& transliterator = *new std::unique_ptr<icu::Transliterator>([] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
            icu::UnicodeString::fromUTF8(kToASCII), UTRANS_FORWARD, status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }());
    if (!transliterator) return std::string(text);
    icu::UnicodeString copy = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    {
        std::lock_guard<std::mutex> lock(mutex);
        transliterator->transliterate(copy);
    }
    std::string out;
    copy.toUTF8String(out);
    return out;
}
