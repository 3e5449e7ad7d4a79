/*
 * Builds outgoing frames, reads frame headers back, and checks close codes, close reasons and
 * text. Both public encoders share one routine and differ in the mask and the final bit. The
 * header decoder reads that same layout, and applying the mask a second time with the same key and
 * offset restores the payload. Nothing is remembered between calls, so a caller working through a
 * payload or a text in pieces must carry its own position.
 */
#include "abtest/TLWebSocketFrame.h"

namespace tlws {

namespace {

std::vector<uint8_t> encode(uint8_t opcode, std::span<const uint8_t> payload, bool fin,
                            const std::array<uint8_t, 4>* maskKey) {
    std::vector<uint8_t> frame;
    const uint64_t length = payload.size();
    // The longest header is 2 + 8 + 4 = 14 bytes, so the appends below never reallocate.
    frame.reserve(payload.size() + 14);
    frame.push_back(static_cast<uint8_t>((fin ? 0x80 : 0) | (opcode & 0x0F)));
    const uint8_t maskBit = maskKey ? 0x80 : 0;
    // Seven bits hold lengths up to 125, because 126 and 127 announce a 2-byte or 8-byte length,
    // high byte first. A payload of 300 bytes gives 126, 0x01, 0x2C.
    if (length <= 125) {
        frame.push_back(static_cast<uint8_t>(maskBit | length));
    } else if (length <= 0xFFFF) {
        frame.push_back(maskBit | 126);
        frame.push_back(static_cast<uint8_t>(length >> 8));
        frame.push_back(static_cast<uint8_t>(length));
    } else {
        frame.push_back(maskBit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<uint8_t>(length >> shift));
    }
    if (maskKey) frame.insert(frame.end(), maskKey->begin(), maskKey->end());
    const size_t start = frame.size();
    frame.insert(frame.end(), payload.begin(), payload.end());
    // Masks the copy inside the frame: the header stays readable and the caller's payload is
    // unchanged.
    if (maskKey) applyMask(std::span(frame).subspan(start), *maskKey, 0);
    return frame;
}

}  // namespace

std::vector<uint8_t> encodeFrame(uint8_t opcode, std::span<const uint8_t> payload,
                                 std::array<uint8_t, 4> maskKey) {
    return encode(opcode, payload, true, &maskKey);
}

std::vector<uint8_t> encodeServerFrame(uint8_t opcode, std::span<const uint8_t> payload, bool fin) {
    return encode(opcode, payload, fin, nullptr);
}

std::optional<FrameHeader> decodeFrameHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < 2) return std::nullopt;
    FrameHeader header;
    header.fin = bytes[0] & 0x80;
    header.rsv = bytes[0] & 0x70;
    header.opcode = bytes[0] & 0x0F;
    header.masked = bytes[1] & 0x80;
    const uint8_t shortLength = bytes[1] & 0x7F;
    const size_t extended = shortLength == 127 ? 8 : shortLength == 126 ? 2 : 0;
    // A second byte of 0xFE means masked with a 2-byte length: 2 + 2 + 4 = 8.
    header.headerLength = 2 + extended + (header.masked ? 4 : 0);
    // Keeps the reads below within bytes; the payload itself need not have arrived.
    if (bytes.size() < header.headerLength) return std::nullopt;
    if (extended == 0) {
        header.payloadLength = shortLength;
    } else {
        for (size_t i = 0; i < extended; ++i) header.payloadLength = (header.payloadLength << 8) | bytes[2 + i];
    }
    if (header.masked) {
        for (size_t i = 0; i < 4; ++i) header.maskKey[i] = bytes[2 + extended + i];
    }
    return header;
}

void applyMask(std::span<uint8_t> bytes, std::array<uint8_t, 4> key, uint64_t offset) {
    // The key repeats every 4 bytes, so a piece starting at offset 5 begins with key[1].
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= key[(offset + i) % 4];
}

bool isValidReceivedCloseCode(int code) {
    return (code >= 1000 && code <= 1011 && code != 1004 && code != 1005 && code != 1006) ||
           (code >= 3000 && code <= 4999);
}

std::vector<uint8_t> closePayload(int code, std::string_view reason) {
    // 1000 becomes 0x03, 0xE8. The reason is added uncut, so its length must be limited
    // beforehand.
    std::vector<uint8_t> payload{static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
    payload.insert(payload.end(), reason.begin(), reason.end());
    return payload;
}

std::string_view closeReasonThatFits(std::string_view reason) {
    if (reason.size() <= kMaximumCloseReasonLength) return reason;
    // reason[length] is the first byte dropped. If a three-byte character starts at 122, the cut
    // moves back from 123 to 122.
    size_t length = kMaximumCloseReasonLength;
    // A continuation byte (10xxxxxx) where the cut falls means it falls inside a character.
    while (length > 0 && (static_cast<uint8_t>(reason[length]) & 0xC0) == 0x80) --length;
    return reason.substr(0, length);
}

std::optional<size_t> validUtf8Prefix(std::span<const uint8_t> bytes, bool final) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t count;
        uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
        // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF cannot start a
        // character.
        if (lead >= 0xC2 && lead <= 0xDF) {
            count = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            count = 2;
            if (lead == 0xE0) low = 0xA0;       // overlong
            if (lead == 0xED) high = 0x9F;      // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            count = 3;
            if (lead == 0xF0) low = 0x90;       // overlong
            if (lead == 0xF4) high = 0x8F;      // above U+10FFFF
        } else {
            return std::nullopt;
        }
        for (size_t k = 1; k <= count; ++k) {
            // Bytes already present were checked first, so a cut-off tail is accepted only while
            // it can still become valid: E2 82 alone gives 0, or nothing when final, while ED A0
            // fails at once.
            if (i + k >= n) return final ? std::nullopt : std::optional<size_t>(i);
            const uint8_t b = bytes[i + k];
            const uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
            if (b < lo || b > hi) return std::nullopt;
        }
        i += count + 1;
    }
    return i;
}

}  // namespace tlws
