// A certificate authority made at test time: root, intermediate and leaves (good, expired, self-signed, other host).
// Immutable once made; any thread.
// Owns a temporary folder of PEM and DER files, removed with the object.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/net/Certificate.h"

struct ssl_ctx_st;

namespace base::testing {

class TestPKI {
public:
    // A server identity: its chain as served (leaf first) and its key.
    struct Identity {
        std::vector<Certificate> chain;
        std::string keyPEM;
        std::string chainPEMPath;  // leaf then intermediates
        std::string keyPEMPath;
        [[nodiscard]] const Certificate& leaf() const { return chain.front(); }
        // Makes a TLS server context serve this identity (chain and key); false when it cannot.
        bool serveIn(ssl_ctx_st& context) const;
    };

    // Made once per process and shared: generating keys is the slow part.
    static const TestPKI& shared();
    TestPKI();
    ~TestPKI();
    TestPKI(const TestPKI&) = delete;
    TestPKI& operator=(const TestPKI&) = delete;

    [[nodiscard]] const Certificate& root() const { return *_root; }
    [[nodiscard]] const Certificate& intermediate() const { return *_intermediate; }
    // For 127.0.0.1 and localhost, signed by the intermediate.
    [[nodiscard]] const Identity& localhost() const { return _localhost; }
    // For "other.example" only, signed by the intermediate.
    [[nodiscard]] const Identity& otherHost() const { return _otherHost; }
    // For 127.0.0.1 and localhost, signing itself.
    [[nodiscard]] const Identity& selfSigned() const { return _selfSigned; }
    // For 127.0.0.1 and localhost, signed by the intermediate, valid until yesterday.
    [[nodiscard]] const Identity& expired() const { return _expired; }

    [[nodiscard]] const std::string& directory() const { return _dir; }
    [[nodiscard]] std::string rootPEMPath() const { return _dir + "/root.pem"; }
    [[nodiscard]] std::string rootDERPath() const { return _dir + "/root.cer"; }

private:
    std::string _dir;
    std::optional<Certificate> _root, _intermediate;
    Identity _localhost, _otherHost, _selfSigned, _expired;
};

}  // namespace base::testing
