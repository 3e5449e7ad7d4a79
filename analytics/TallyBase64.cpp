/*
 * Forwards both directions to the base codec, turning a decode without a result into empty data.
 */
#include "analytics/TallyBase64.h"

#include "base/text/Base64.h"

std::string tl_base64EncodedString(std::span<const uint8_t> bytes) { return base::base64Encode(bytes); }

base::Data tl_dataFromBase64String(std::string_view text) {
    return base::base64Decode(text, base::Base64Decoding::IgnoreUnknownCharacters).value_or(base::Data());
}
