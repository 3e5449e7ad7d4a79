// Web-socket frame layout: client frame encoding, header decoding, close codes and UTF-8 checks.
// Pure functions; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tlws {

enum Opcode : uint8_t {
    OpcodeContinuation = 0,
    OpcodeText = 1,
    OpcodeBinary = 2,
    OpcodeClose = 8,
    OpcodePing = 9,
    OpcodePong = 10,
};

inline bool isControlOpcode(uint8_t opcode) { return opcode >= OpcodeClose; }

// One final frame (FIN set, RSV bits clear), masked with key: the client form.
std::vector<uint8_t> encodeFrame(uint8_t opcode, std::span<const uint8_t> payload,
                                 std::array<uint8_t, 4> maskKey);
// The same without a mask: what a server sends (tests use it for the peer).
std::vector<uint8_t> encodeServerFrame(uint8_t opcode, std::span<const uint8_t> payload, bool fin = true);

struct FrameHeader {
    bool fin = false;
    uint8_t rsv = 0;  // the three RSV bits, as 0x70 of the first byte
    uint8_t opcode = 0;
    bool masked = false;
    uint64_t payloadLength = 0;
    std::array<uint8_t, 4> maskKey{};
    size_t headerLength = 0;  // bytes before the payload
};

// The header at the start of bytes, or nothing while more bytes are needed.
std::optional<FrameHeader> decodeFrameHeader(std::span<const uint8_t> bytes);

// XORs bytes with key, offset counting payload bytes already unmasked.
void applyMask(std::span<uint8_t> bytes, std::array<uint8_t, 4> key, uint64_t offset);

// Codes a peer may send in a close frame: 1000-1011 except 1004-1006, and 3000-4999.
bool isValidReceivedCloseCode(int code);

// The close payload: big-endian code and the reason's bytes.
std::vector<uint8_t> closePayload(int code, std::string_view reason);

// A control frame carries at most 125 bytes: the code takes 2, the reason the rest.
inline constexpr size_t kMaximumCloseReasonLength = 123;
// The reason cut to what a close frame can carry, before a UTF-8 character rather than inside one.
std::string_view closeReasonThatFits(std::string_view reason);

// How far bytes are valid UTF-8 when they may end inside a character: the length of the valid
// prefix, or nothing when the bytes can never become valid (bad sequence, overlong form,
// surrogate, code point above U+10FFFF). With final set no incomplete tail is allowed.
std::optional<size_t> validUtf8Prefix(std::span<const uint8_t> bytes, bool final);

inline bool isValidUtf8(std::span<const uint8_t> bytes) {
    auto n = validUtf8Prefix(bytes, true);
    return n && *n == bytes.size();
}

}  // namespace tlws
