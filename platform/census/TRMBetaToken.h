// The beta tester token: read from the 'CRSH' table of the "Tremor" font that distribution builds carry.
// Any thread; pure functions over files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

// "<kind>:<value>" for kind 1 or 2; nothing without a value or for another kind.
[[nodiscard]] std::optional<std::string> TRMFormatBetaToken(int kind, const std::optional<std::string>& value);
// The token of a 'CRSH' table: version 1 (big-endian 32 bits), length N, then N ASCII bytes.
[[nodiscard]] std::optional<std::string> TRMBetaTokenFromTable(std::span<const uint8_t> table);
// The 'CRSH' table of an sfnt font file (TrueType or OpenType), nothing when it has none.
[[nodiscard]] std::optional<std::string> TRMReadBetaTokenFromFontFile(const std::filesystem::path& font);
// "2:<token>" from the main bundle's "Tremor.ttf" (or "Tremor.otf"); nothing without the font or its table.
[[nodiscard]] std::optional<std::string> TRMReadBetaToken();
