#include "base/text/Digest.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <vector>

#include "base/text/Base64.h"
#include "base/text/Hex.h"

namespace base {
namespace {

TEST(Digest, KnownAnswers) {
    const std::string million(1000000, 'a');
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(sha256Hex(million), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(Digest, BytesWithZerosAndRawForms) {
    const std::vector<uint8_t> bytes = {'a', 0, 'b'};
    EXPECT_EQ(md5Hex(bytes), md5Hex(std::string_view("a\0b", 3)));
    EXPECT_NE(md5Hex(bytes), md5Hex("a"));
    EXPECT_EQ(hexEncode(sha1("abc")), sha1Hex("abc"));
    EXPECT_EQ(hexEncode(md5("abc"), HexCase::Upper), "900150983CD24FB0D6963F7D28E17F72");
}

// The web-socket accept value: Base64 of the SHA-1 of key and fixed suffix.
TEST(Digest, Sha1ThenBase64) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    EXPECT_EQ(base64Encode(sha1(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11")), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(Hex, DecodeAcceptsEitherCaseAndRejectsJunk) {
    EXPECT_EQ(hexDecode("00ffA0"), (std::vector<uint8_t>{0x00, 0xFF, 0xA0}));
    EXPECT_EQ(hexDecode(""), std::vector<uint8_t>{});
    EXPECT_FALSE(hexDecode("abc"));
    EXPECT_FALSE(hexDecode("zz"));
    EXPECT_EQ(hexEncode(std::string_view("\x01\xfe", 2)), "01fe");
}

// A worker may hash while the process runs its exit handlers; the crypto library's own clean-up
// must not have freed what hashing needs. A fresh process registers its handler before anything
// starts the library, so that handler runs after the library's would.
TEST(Digest, HashingStillWorksInExitHandlersThatRunLast) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] { std::_Exit(md5Hex("abc") == "900150983cd24fb0d6963f7d28e17f72" ? 7 : 8); });
            (void)sha256Hex("starts the library");
            std::exit(0);
        },
        ::testing::ExitedWithCode(7), "");
}

// The TLS library frees its tables while shared libraries unload, after every exit handler of ours,
// and a worker may be hashing right then: hashing must not need those tables.
TEST(Digest, HashingNeedsNothingTheTLSLibraryTearsDown) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OPENSSL_init_crypto(0, nullptr);
            OPENSSL_cleanup();
            std::_Exit(md5Hex("abc") == "900150983cd24fb0d6963f7d28e17f72" &&
                               sha1Hex("abc") == "a9993e364706816aba3e25717850c26c9cd0d89d"
                           ? 7
                           : 8);
        },
        ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace base
