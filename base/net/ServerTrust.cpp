/*
 * Judges a peer's certificate chain with OpenSSL. evaluate() builds a fresh store from the
 * object's own anchors, the system roots or both, hands over the leaf with the rest of the chain
 * as untrusted helpers, applies the policy and turns OpenSSL's error into a TrustFailure. Policy
 * and anchors must be set before the call, as later changes don't update a result already given.
 * The system roots are shared by the process behind a mutex; the rest is per object and unlocked.
 */
#include "base/net/ServerTrust.h"

#include <arpa/inet.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace base {

namespace {

// Lives for the process: the network thread may evaluate while the process exits.
struct SystemAnchors {
    std::mutex mutex;
    // Empty means OpenSSL's default paths; a present but empty list means no system roots at all.
    std::optional<std::vector<Certificate>> roots;  // Guarded by mutex.
};
SystemAnchors& systemAnchors() {
    static auto* anchors = new SystemAnchors();
    return *anchors;
}

struct StoreDeleter {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct CtxDeleter {
    void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct StackDeleter {
    // Frees the stack alone: its certificates still belong to the chain.
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }
};

bool isIPAddress(const std::string& host) {
    // 16 bytes hold an IPv6 address, the longer of the two kinds.
    unsigned char buf[16];
    return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

TrustFailure failureFor(int error) {
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return TrustFailure::Expired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return TrustFailure::NotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return TrustFailure::HostMismatch;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
        return TrustFailure::Untrusted;
    default:
        return TrustFailure::Other;
    }
}

}  // namespace

Ref<ServerTrust> ServerTrust::create(std::vector<Certificate> chain, TrustPolicy policy) {
    return Ref<ServerTrust>::adopt(new ServerTrust(std::move(chain), std::move(policy)));
}

ServerTrust::ServerTrust(std::vector<Certificate> chain, TrustPolicy policy)
    : _chain(std::move(chain)), _policy(std::move(policy)) {}

void ServerTrust::setPolicy(TrustPolicy policy) { _policy = std::move(policy); }

void ServerTrust::setAnchorCertificates(std::vector<Certificate> anchors) {
    _anchors = std::move(anchors);
    _anchorsSet = true;
    // Set again on each call, so an earlier setAnchorCertificatesOnly(false) must be repeated
    // after new anchors.
    _anchorsOnly = true;
}

void ServerTrust::setAnchorCertificatesOnly(bool only) { _anchorsOnly = only; }

void ServerTrust::setSystemAnchors(std::optional<std::vector<Certificate>> roots) {
    std::lock_guard<std::mutex> lock(systemAnchors().mutex);
    systemAnchors().roots = std::move(roots);
}

TrustResult ServerTrust::evaluate() {
    _lastFailure = TrustFailure::None;
    _lastFailureText.clear();
    if (_chain.empty()) {
        _lastFailure = TrustFailure::Other;
        _lastFailureText = "no certificates";
        return TrustResult::FatalTrustFailure;
    }
    std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
    if (!store) return TrustResult::OtherError;
    for (const auto& a : _anchors) X509_STORE_add_cert(store.get(), a.native());
    // The system roots join in when no anchors were set, or when they were and the only flag is
    // off. An empty anchor list still counts as set, which leaves the store empty and trusts
    // nothing.
    if (!_anchorsSet || !_anchorsOnly) {
        // Held while the roots are read, since setSystemAnchors() may replace the list on another
        // thread.
        std::lock_guard<std::mutex> lock(systemAnchors().mutex);
        if (const auto& roots = systemAnchors().roots) {
            for (const auto& a : *roots) X509_STORE_add_cert(store.get(), a.native());
        } else {
            X509_STORE_set_default_paths(store.get());
        }
    }
    std::unique_ptr<STACK_OF(X509), StackDeleter> untrusted(sk_X509_new_null());
    for (size_t i = 1; i < _chain.size(); ++i) sk_X509_push(untrusted.get(), _chain[i].native());
    // Declared after the store and the stack it points to, so it is freed before them.
    std::unique_ptr<X509_STORE_CTX, CtxDeleter> ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), _chain[0].native(), untrusted.get()) != 1)
        return TrustResult::OtherError;
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    // An anchor may sit anywhere in the chain, as a pinned intermediate does.
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    if (_policy.kind == TrustPolicy::Kind::SSLServer) {
        X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
        if (_policy.host && !_policy.host->empty()) {
            std::string host = *_policy.host;
            // An IPv6 literal may come in a URL's brackets: "[::1]" has 5 characters, and the 3
            // inside give "::1".
            if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
            if (isIPAddress(host))
                X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
            else
                X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
        }
    }
    // Checks the name or address set above along with the chain, so a mismatch comes back as an
    // ordinary error.
    if (X509_verify_cert(ctx.get()) == 1) return TrustResult::Unspecified;
    int error = X509_STORE_CTX_get_error(ctx.get());
    _lastFailure = failureFor(error);
    _lastFailureText = X509_verify_cert_error_string(error);
    return TrustResult::RecoverableTrustFailure;
}

std::optional<PublicKey> ServerTrust::copyPublicKey() const {
    if (_chain.empty()) return std::nullopt;
    return _chain[0].publicKey();
}

}  // namespace base
