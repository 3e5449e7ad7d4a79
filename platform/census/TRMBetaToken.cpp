/*
 * Gets the beta token out of the bundled font and gives it the form sent with a check.
 * TRMReadBetaToken() picks the font file, TRMReadBetaTokenFromFontFile() walks its table
 * directory, TRMBetaTokenFromTable() takes out the text and TRMFormatBetaToken() puts the kind in
 * front. Malformed input gives nothing at each step, and the formatter passes that on.
 */
#include "platform/census/TRMBetaToken.h"

#include "base/fs/Bundle.h"
#include "base/fs/FileManager.h"

namespace {
// Reads four bytes without a bounds check: the caller makes sure that at + 3 lies inside.
uint32_t be32(std::span<const uint8_t> b, size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
uint16_t be16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>((b[at] << 8) | b[at + 1]); }
}  // namespace

std::optional<std::string> TRMFormatBetaToken(int kind, const std::optional<std::string>& value) {
    if (!value || (kind != 1 && kind != 2)) return std::nullopt;
    return std::to_string(kind) + ":" + *value;
}

std::optional<std::string> TRMBetaTokenFromTable(std::span<const uint8_t> table) {
    if (table.size() < 8 || be32(table, 0) != 1) return std::nullopt;
    // Held in 64 bits so that the sum below can't wrap: a stated length of 0xFFFFFFFF gives
    // 4294967303 and is refused.
    const uint64_t length = be32(table, 4);
    if (8 + length > table.size()) return std::nullopt;
    std::string token(table.begin() + 8, table.begin() + 8 + static_cast<std::ptrdiff_t>(length));
    for (unsigned char c : token)
        if (c > 0x7F) return std::nullopt;  // ASCII only
    return token;
}

std::optional<std::string> TRMReadBetaTokenFromFontFile(const std::filesystem::path& font) {
    const auto data = base::FileManager::readFile(font);
    if (!data || data->size() < 12) return std::nullopt;
    const std::span<const uint8_t> bytes(*data);
    const size_t tables = be16(bytes, 4);
    for (size_t i = 0; i < tables; ++i) {
        const size_t record = 12 + 16 * i;
        // Record 0 covers bytes 12 to 27. A table count larger than the file can hold ends here
        // instead of reading past the end.
        if (record + 16 > bytes.size()) return std::nullopt;
        if (bytes.subspan(record, 4).size() == 4 && std::string(bytes.begin() + record, bytes.begin() + record + 4) == "CRSH") {
            const uint64_t offset = be32(bytes, record + 8), length = be32(bytes, record + 12);
            if (offset + length > bytes.size()) return std::nullopt;
            return TRMBetaTokenFromTable(bytes.subspan(offset, length));
        }
    }
    return std::nullopt;
}

std::optional<std::string> TRMReadBetaToken() {
    // The device-identifier form ("1:") belongs to systems that offer one; this one does not.
    const auto bundle = base::Bundle::mainBundle();
    for (const char* type : {"ttf", "otf"}) {
        const auto path = bundle->pathForResource("Tremor", type);
        if (path.empty()) continue;
        // The first font found decides: when Tremor.ttf exists but holds no token, Tremor.otf is
        // not tried.
        return TRMFormatBetaToken(2, TRMReadBetaTokenFromFontFile(path));
    }
    return std::nullopt;
}
