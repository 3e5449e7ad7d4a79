/*
 * Decides whether a server's certificate chain is accepted, by the trust evaluation alone or by
 * pins as well. Setting the pinned certificates derives their public keys at once, so an
 * evaluation only compares. evaluateServerTrust() first sets the policy on the trust, then asks
 * for a verdict, and only after that looks at the pins of the chosen mode.
 */
#include "net/http/HNSecurityPolicy.h"

#include <algorithm>

#include "base/fs/Bundle.h"
#include "base/fs/FileManager.h"
#include "base/thread/Once.h"

using base::Data;
using base::PublicKey;
using base::Ref;

namespace {

std::optional<PublicKey> publicKeyForCertificate(const Data& der) {
    auto certificate = base::Certificate::fromDER(der);
    return certificate ? certificate->publicKey() : std::nullopt;
}

}  // namespace

const std::vector<Data>& HNSecurityPolicy::defaultPinnedCertificates() {
    static base::OnceToken once;
    static auto& certificates = *new std::vector<Data>;
    // Runs on the first call only, so the main bundle must be in place by then; with no bundle the
    // list stays empty for the rest of the process.
    base::dispatchOnce(once, [] {
        auto bundle = base::Bundle::mainBundle();
        if (!bundle) return;
        // The listing holds the top folder only (a folder comparison dropped every pin for a path ending in a slash).
        for (const auto& path : bundle->pathsForResourcesOfType("cer")) {
            // A file that cannot be read is passed over, and the others still count.
            if (auto contents = base::FileManager::readFile(path)) certificates.push_back(std::move(*contents));
        }
    });
    return certificates;
}

Ref<HNSecurityPolicy> HNSecurityPolicy::defaultPolicy() {
    return base::make<HNSecurityPolicy>();
}

Ref<HNSecurityPolicy> HNSecurityPolicy::policyWithPinningMode(HNSSLPinningMode mode) {
    auto policy = base::make<HNSecurityPolicy>();
    policy->setSSLPinningMode(mode);
    policy->setPinnedCertificates(defaultPinnedCertificates());
    return policy;
}

// No list and an empty list differ: the first clears the keys too, the second leaves an empty set
// of keys. The keys may be fewer than the certificates, so their positions do not match.
void HNSecurityPolicy::setPinnedCertificates(std::optional<std::vector<Data>> certificates) {
    _pinnedCertificates = std::move(certificates);
    if (!_pinnedCertificates) {
        _pinnedPublicKeys.reset();
        return;
    }
    std::vector<PublicKey> keys;
    for (const auto& der : *_pinnedCertificates)
        if (auto key = publicKeyForCertificate(der)) keys.push_back(std::move(*key));
    _pinnedPublicKeys = std::move(keys);
}

bool HNSecurityPolicy::evaluateServerTrust(base::ServerTrust* serverTrust, const std::optional<std::string>& domain) {
    if (!serverTrust) return false;
    // Set before the first isTrusted(), whose verdict depends on the policy.
    serverTrust->setPolicy(_validatesDomain ? base::TrustPolicy::ssl(domain) : base::TrustPolicy::basicX509());

    if (_mode == HNSSLPinningModeNone) return _allowInvalid || serverTrust->isTrusted();
    // Allowing invalid certificates skips this verdict only; the pins below must still match.
    if (!serverTrust->isTrusted() && !_allowInvalid) return false;

    // Copied before the certificate mode changes the trust's anchors, so the pins are compared
    // with the chain as it was first evaluated.
    std::vector<Data> chain;
    for (const auto& certificate : serverTrust->chain()) chain.push_back(certificate.DER());

    switch (_mode) {
        case HNSSLPinningModeCertificate: {
            std::vector<base::Certificate> anchors;
            for (const auto& der : _pinnedCertificates.value_or(std::vector<Data>{}))
                if (auto certificate = base::Certificate::fromDER(der)) anchors.push_back(std::move(*certificate));
            // No anchors would mean the system's roots here; pinning nothing trusts nothing.
            if (anchors.empty()) return false;
            serverTrust->setAnchorCertificates(std::move(anchors));
            // Judged again with the pins as the only anchors. This verdict counts even when
            // invalid certificates are allowed.
            if (!serverTrust->isTrusted()) return false;
            if (!_validatesChain) return true;
            // With a chain of leaf and intermediate, pinning the leaf alone fails here, as the
            // intermediate's bytes are not found.
            return std::all_of(chain.begin(), chain.end(), [&](const Data& der) {
                return std::find(_pinnedCertificates->begin(), _pinnedCertificates->end(), der) != _pinnedCertificates->end();
            });
        }
        case HNSSLPinningModePublicKey: {
            // An empty chain is refused first, since all_of() would accept it and front() needs an
            // element.
            if (!_pinnedPublicKeys || _pinnedPublicKeys->empty() || chain.empty()) return false;
            auto pinned = [&](const Data& der) {
                auto key = publicKeyForCertificate(der);
                return key && std::find(_pinnedPublicKeys->begin(), _pinnedPublicKeys->end(), *key) != _pinnedPublicKeys->end();
            };
            // Each certificate of the chain counts once, so a key pinned twice cannot stand in for an
            // unpinned certificate.
            if (_validatesChain) return std::all_of(chain.begin(), chain.end(), pinned);
            // The chain's first certificate is the server's own.
            return pinned(chain.front());
        }
        default:
            return false;
    }
}
