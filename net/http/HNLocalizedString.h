// User-visible texts of the HTTP layer from the main bundle's "HNNetworking" string table.
// Any thread.
#pragma once

#include <string>
#include <initializer_list>
#include <string_view>

// The translation of `text` (its own key), or `text` itself when the table lacks it.
[[nodiscard]] std::string HNLocalizedString(std::string_view text);

// Fills the "%@", "%d", "%ld" and "%llu" placeholders of a (translated) format with the texts in
// order; "%%" is a percent sign. Placeholders beyond the texts are left as they stand.
[[nodiscard]] std::string HNFillFormat(std::string_view format, std::initializer_list<std::string_view> texts);
