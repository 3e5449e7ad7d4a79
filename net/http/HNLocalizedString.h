// User-visible texts of the HTTP layer from the main bundle's "HNNetworking" string table.
// Any thread.
#pragma once

#include <string>
#include <string_view>

// The translation of `text` (its own key), or `text` itself when the table lacks it.
[[nodiscard]] std::string HNLocalizedString(std::string_view text);
