/*
 * Checks the web socket frame codec on plain byte vectors, with no connection involved. Frames are
 * encoded and decoded again at the lengths where the header changes form, masks are undone in
 * slices, and close codes, close reasons and UTF-8 input are run through tables. The last test
 * covers two static handshake helpers, the accept value and the origin. The tests share no state,
 * so they can run in any order.
 */
#include "abtest/TLWebSocketFrame.h"

#include <gtest/gtest.h>

#include "abtest/TLWebSocket.h"

using namespace tlws;

namespace {

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

TEST(TLWebSocketFrame, LengthFormsRoundTripMaskedAndNot) {
    struct Case {
        size_t length;
        size_t header;  // without the mask key
        uint8_t lengthByte;
    };
    // The lengths sit on both sides of each change of form. Up to 125 the second byte is the
    // length itself, 126 announces two more length bytes and 127 eight more, so 65535 still has a
    // 4-byte header while 65536 needs 10.
    const Case cases[] = {{0, 2, 0}, {125, 2, 125}, {126, 4, 126}, {65535, 4, 126}, {65536, 10, 127}};
    const std::array<uint8_t, 4> key{0x12, 0x34, 0x56, 0x78};
    for (const auto& c : cases) {
        std::vector<uint8_t> payload(c.length);
        // The factor 7 makes neighbouring bytes differ, so a payload shifted by one byte would not
        // compare equal.
        for (size_t i = 0; i < c.length; ++i) payload[i] = static_cast<uint8_t>(i * 7);
        for (bool masked : {false, true}) {
            SCOPED_TRACE(testing::Message() << "length " << c.length << (masked ? " masked" : ""));
            auto frame = masked ? encodeFrame(OpcodeBinary, payload, key) : encodeServerFrame(OpcodeBinary, payload);
            const size_t header = c.header + (masked ? 4 : 0);
            ASSERT_EQ(frame.size(), header + c.length);
            EXPECT_EQ(frame[0], 0x82);
            EXPECT_EQ(frame[1], (masked ? 0x80 : 0) | c.lengthByte);
            auto decoded = decodeFrameHeader(frame);
            ASSERT_TRUE(decoded);
            EXPECT_TRUE(decoded->fin);
            EXPECT_EQ(decoded->opcode, OpcodeBinary);
            EXPECT_EQ(decoded->masked, masked);
            EXPECT_EQ(decoded->payloadLength, c.length);
            EXPECT_EQ(decoded->headerLength, header);
            std::vector<uint8_t> body(frame.begin() + static_cast<long>(header), frame.end());
            if (masked) {
                EXPECT_EQ(decoded->maskKey, key);
                // Shorter payloads are left out because an empty one has nothing to mask and would
                // equal the original.
                if (c.length > 3) {
                    EXPECT_NE(body, payload);
                }
                // Masking is an XOR with the key, so applying it a second time from offset 0 gives
                // the payload back.
                applyMask(body, decoded->maskKey, 0);
            }
            EXPECT_EQ(body, payload);
            // Every prefix of the header is "need more".
            for (size_t n = 0; n < header; ++n) EXPECT_FALSE(decodeFrameHeader(std::span(frame).first(n))) << n;
        }
    }
}

TEST(TLWebSocketFrame, HeaderBitsOfFragmentsAndControlFrames) {
    auto first = encodeServerFrame(OpcodeText, bytesOf("ab"), false);
    EXPECT_EQ(first[0], 0x01);
    auto header = decodeFrameHeader(first);
    EXPECT_FALSE(header->fin);
    auto rsv = std::vector<uint8_t>{0xC1, 0x00};
    // 0xC1 is FIN (0x80), one reserved bit (0x40) and the text opcode (1). The reserved bits are
    // reported in place, not shifted down.
    EXPECT_EQ(decodeFrameHeader(rsv)->rsv, 0x40);
    auto ping = encodeFrame(OpcodePing, bytesOf("hi"), {1, 2, 3, 4});
    EXPECT_EQ(ping[0], 0x89);
    EXPECT_TRUE(isControlOpcode(OpcodePing) && isControlOpcode(OpcodeClose) && isControlOpcode(OpcodePong));
    EXPECT_FALSE(isControlOpcode(OpcodeText) || isControlOpcode(OpcodeContinuation) || isControlOpcode(7));
}

TEST(TLWebSocketFrame, MaskOffsetContinuesAcrossSlices) {
    const std::array<uint8_t, 4> key{9, 8, 7, 6};
    auto whole = bytesOf("hello world");
    auto masked = whole;
    applyMask(masked, key, 0);
    std::span<uint8_t> all(masked);
    applyMask(all.first(3), key, 0);
    // The offset 3 makes the second slice begin with key byte 6 and then wrap round to 9. With
    // offset 0 it would begin with 9 again and the text would stay garbled.
    applyMask(all.subspan(3), key, 3);
    EXPECT_EQ(masked, whole);
}

TEST(TLWebSocketFrame, ReceivedCloseCodes) {
    for (int code : {1000, 1001, 1002, 1003, 1007, 1011, 3000, 4999}) EXPECT_TRUE(isValidReceivedCloseCode(code)) << code;
    for (int code : {0, 999, 1004, 1005, 1006, 1012, 1015, 2999, 5000}) EXPECT_FALSE(isValidReceivedCloseCode(code)) << code;
    // The code goes first in network byte order: 1000 is 0x03E8.
    EXPECT_EQ(closePayload(1000, "ok"), (std::vector<uint8_t>{0x03, 0xE8, 'o', 'k'}));
}

TEST(TLWebSocketFrame, CloseReasonIsCutToFitBeforeACharacter) {
    // A control frame holds at most 125 bytes and the code takes two, which leaves 123 for the
    // reason. The 120 letters put each case's last characters right at that limit.
    const std::string a(120, 'a');
    const struct {
        std::string reason;
        size_t kept;
    } cases[] = {
        {"", 0},
        {a + "abc", 123},                    // fits exactly
        {a + "abcd", 123},
        {a + "a\xC3\xA9", 123},              // a character ending at the limit stays
        {a + "aa\xC3\xA9", 122},             // the cut would split the two-byte character
        {a + "a\xE2\x82\xAC", 121},          // and a three-byte one
        {a + "\xF0\x9F\x98\x80", 120},      // and a four-byte one
        {std::string(300, 'z'), 123},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(closeReasonThatFits(c.reason), std::string_view(c.reason).substr(0, c.kept)) << c.reason.size();
        EXPECT_TRUE(isValidUtf8(bytesOf(closeReasonThatFits(c.reason))));
    }
}

TEST(TLWebSocketFrame, Utf8PrefixTable) {
    struct Case {
        std::string bytes;
        // The length of the whole characters at the start, with an unfinished one at the end left
        // out. It is nullopt when no further bytes could make the input valid.
        std::optional<size_t> partial;  // final = false
        bool valid;                     // final = true, whole
    };
    const Case cases[] = {
        {"", 0, true},
        {"abc", 3, true},
        {std::string("a\0b", 3), 3, true},
        {"\xC3\xA9", 2, true},
        {"a\xC3", 1, false},                  // cut inside a character
        {"a\xE2\x82", 1, false},
        {"\xF0\x9F\x98\x80", 4, true},
        {"\xF0\x9F\x98", 0, false},
        {"\x80", std::nullopt, false},        // stray continuation byte
        {"\xC0\xAF", std::nullopt, false},    // overlong
        {"\xE0\x80\xAF", std::nullopt, false},
        {"\xED\xA0\x80", std::nullopt, false},  // surrogate
        {"\xF4\x90\x80\x80", std::nullopt, false},  // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", std::nullopt, false},
        {"\xC3x", std::nullopt, false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(validUtf8Prefix(bytes, false), c.partial) << testing::PrintToString(c.bytes);
        EXPECT_EQ(isValidUtf8(bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(TLWebSocketFrame, AcceptValueAndOrigin) {
    EXPECT_EQ(TLWebSocket::acceptValueForKey("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // The origin swaps wss for https and ws for http, keeps an explicit port and cuts the path
    // down to a slash.
    EXPECT_EQ(TLWebSocket::originForURL(*base::URL::fromString("wss://example.com/x")), "https://example.com/");
    EXPECT_EQ(TLWebSocket::originForURL(*base::URL::fromString("WS://example.com:8080/x")), "http://example.com:8080/");
    EXPECT_EQ(TLWebSocket::originForURL(*base::URL::fromString("https://h/")), "https://h/");
    EXPECT_EQ(TLWebSocket::originForURL(*base::URL::fromString("ws://[::1]:8080/x")), "http://[::1]:8080/");
}
