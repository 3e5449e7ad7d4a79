// The user's preferred languages and ASCII transliteration, from the process's locale settings.
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Language tags ("fr-FR", "en") from LANGUAGE (colon-separated), else LC_ALL, LC_MESSAGES or LANG;
// "en" when none names a language.
[[nodiscard]] std::vector<std::string> HNPreferredLanguages();

// The text with accented Latin letters reduced to their base letters and every other non-ASCII
// character removed; the text itself when it is ASCII already.
[[nodiscard]] std::string HNASCIITransliteration(std::string_view text);
