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

// The text through the transform "Any-Latin; Latin-ASCII; [:^ASCII:] Remove": every script written in
// Latin letters, those reduced to ASCII, what has no ASCII form dropped. The text itself when it is
// ASCII already, or when the transform cannot be made.
[[nodiscard]] std::string HNASCIITransliteration(std::string_view text);
