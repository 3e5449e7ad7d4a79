#include "base/text/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>

#include "base/text/Hex.h"

namespace base {
namespace {

// Workers may hash while the process runs its exit handlers (a picture cache naming a file, say).
// The crypto library would free its tables in an exit handler of its own, so it is told, before
// anything else starts it, to keep them for the whole process.
[[gnu::constructor]] void keepCryptoTablesUntilTheProcessEnds() {
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

std::span<const uint8_t> asBytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

template <size_t N>
std::array<uint8_t, N> digest(const EVP_MD* md, std::span<const uint8_t> bytes) {
    std::array<uint8_t, N> out{};
    unsigned int length = 0;
    // Fails only when the library cannot allocate; a wrong digest would be worse than stopping.
    if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &length, md, nullptr) != 1 || length != N) {
        std::fprintf(stderr, "digest: %s failed\n", EVP_MD_get0_name(md));
        std::abort();
    }
    return out;
}

}  // namespace

std::array<uint8_t, 16> md5(std::span<const uint8_t> bytes) { return digest<16>(EVP_md5(), bytes); }
std::array<uint8_t, 16> md5(std::string_view bytes) { return md5(asBytes(bytes)); }
std::array<uint8_t, 20> sha1(std::span<const uint8_t> bytes) { return digest<20>(EVP_sha1(), bytes); }
std::array<uint8_t, 20> sha1(std::string_view bytes) { return sha1(asBytes(bytes)); }
std::array<uint8_t, 32> sha256(std::span<const uint8_t> bytes) { return digest<32>(EVP_sha256(), bytes); }
std::array<uint8_t, 32> sha256(std::string_view bytes) { return sha256(asBytes(bytes)); }

std::string md5Hex(std::span<const uint8_t> bytes) { return hexEncode(md5(bytes)); }
std::string md5Hex(std::string_view bytes) { return hexEncode(md5(bytes)); }
std::string sha1Hex(std::span<const uint8_t> bytes) { return hexEncode(sha1(bytes)); }
std::string sha1Hex(std::string_view bytes) { return hexEncode(sha1(bytes)); }
std::string sha256Hex(std::span<const uint8_t> bytes) { return hexEncode(sha256(bytes)); }
std::string sha256Hex(std::string_view bytes) { return hexEncode(sha256(bytes)); }

}  // namespace base
