// The trust of a TLS peer: the chain it presented (leaf first), the policy to
// judge it by and the anchors to judge it against, with X.509 evaluation.
// Any thread, one at a time per object; shared through Ref.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/Certificate.h"

namespace base {

struct TrustPolicy {
    enum class Kind { BasicX509, SSLServer };
    Kind kind = Kind::BasicX509;
    // For SSLServer: the name (or IP address) the leaf must be issued for;
    // empty checks no name.
    std::optional<std::string> host;

    static TrustPolicy basicX509() { return {}; }
    static TrustPolicy ssl(std::optional<std::string> host) { return {Kind::SSLServer, std::move(host)}; }
};

// The outcome of an evaluation; Proceed and Unspecified mean trusted.
enum class TrustResult : int {
    Invalid = 0,
    Proceed = 1,
    Deny = 3,
    Unspecified = 4,
    RecoverableTrustFailure = 5,
    FatalTrustFailure = 6,
    OtherError = 7,
};

// Why an evaluation failed, for the URL error it turns into.
enum class TrustFailure { None, Untrusted, Expired, NotYetValid, HostMismatch, Other };

class ServerTrust : public Object {
public:
    // chain[0] is the leaf; the rest are the intermediates the peer sent.
    [[nodiscard]] static Ref<ServerTrust> create(std::vector<Certificate> chain, TrustPolicy policy);

    [[nodiscard]] const TrustPolicy& policy() const { return _policy; }
    void setPolicy(TrustPolicy policy);

    // Once anchors are set (even none), only they are trusted, unless
    // setAnchorCertificatesOnly(false) adds the system roots back.
    void setAnchorCertificates(std::vector<Certificate> anchors);
    void setAnchorCertificatesOnly(bool only);

    // Verifies the chain against the anchors (else the system roots) under
    // the policy. Trusted chains give Unspecified, failures
    // RecoverableTrustFailure (or FatalTrustFailure for an empty chain).
    [[nodiscard]] TrustResult evaluate();
    // Whether evaluate() says trusted.
    [[nodiscard]] bool isTrusted() { return isTrustedResult(evaluate()); }
    [[nodiscard]] static bool isTrustedResult(TrustResult r) {
        return r == TrustResult::Proceed || r == TrustResult::Unspecified;
    }
    // The reason of the last failed evaluation.
    [[nodiscard]] TrustFailure lastFailure() const { return _lastFailure; }
    [[nodiscard]] const std::string& lastFailureText() const { return _lastFailureText; }

    [[nodiscard]] size_t certificateCount() const { return _chain.size(); }
    [[nodiscard]] const Certificate& certificateAtIndex(size_t i) const { return _chain.at(i); }
    [[nodiscard]] const std::vector<Certificate>& chain() const { return _chain; }
    // The leaf's key.
    [[nodiscard]] std::optional<PublicKey> copyPublicKey() const;

    // The roots that stand for the system's (the OpenSSL default store unless
    // replaced). Tests put their own root here; an empty optional restores
    // the default. Any thread.
    static void setSystemAnchors(std::optional<std::vector<Certificate>> roots);

private:
    ServerTrust(std::vector<Certificate> chain, TrustPolicy policy);

    std::vector<Certificate> _chain;
    TrustPolicy _policy;
    std::vector<Certificate> _anchors;
    bool _anchorsSet = false;
    bool _anchorsOnly = true;
    TrustFailure _lastFailure = TrustFailure::None;
    std::string _lastFailureText;
};

}  // namespace base
