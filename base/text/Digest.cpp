#include "base/text/Digest.h"

#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include "base/text/Hex.h"

namespace base {
namespace {

// Digests come from a library without process-wide state. Workers may hash while the process ends
// (a picture cache naming a file), and the TLS library tears its tables down while shared
// libraries unload, after every exit handler of ours: a digest that needed those tables could
// read or free them twice.
template <size_t N, class Context>
std::array<uint8_t, N> digest(std::span<const uint8_t> bytes, void (*init)(Context*),
                              void (*update)(Context*, size_t, const uint8_t*),
                              void (*finish)(Context*, size_t, uint8_t*)) {
    Context context;
    init(&context);
    update(&context, bytes.size(), bytes.data());
    std::array<uint8_t, N> out{};
    finish(&context, N, out.data());
    return out;
}

std::span<const uint8_t> asBytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

std::array<uint8_t, 16> md5(std::span<const uint8_t> bytes) {
    return digest<16, md5_ctx>(bytes, md5_init, md5_update, md5_digest);
}
std::array<uint8_t, 16> md5(std::string_view bytes) { return md5(asBytes(bytes)); }
std::array<uint8_t, 20> sha1(std::span<const uint8_t> bytes) {
    return digest<20, sha1_ctx>(bytes, sha1_init, sha1_update, sha1_digest);
}
std::array<uint8_t, 20> sha1(std::string_view bytes) { return sha1(asBytes(bytes)); }
std::array<uint8_t, 32> sha256(std::span<const uint8_t> bytes) {
    return digest<32, sha256_ctx>(bytes, sha256_init, sha256_update, sha256_digest);
}
std::array<uint8_t, 32> sha256(std::string_view bytes) { return sha256(asBytes(bytes)); }

std::string md5Hex(std::span<const uint8_t> bytes) { return hexEncode(md5(bytes)); }
std::string md5Hex(std::string_view bytes) { return hexEncode(md5(bytes)); }
std::string sha1Hex(std::span<const uint8_t> bytes) { return hexEncode(sha1(bytes)); }
std::string sha1Hex(std::string_view bytes) { return hexEncode(sha1(bytes)); }
std::string sha256Hex(std::span<const uint8_t> bytes) { return hexEncode(sha256(bytes)); }
std::string sha256Hex(std::string_view bytes) { return hexEncode(sha256(bytes)); }

}  // namespace base
