// Whether a server's TLS trust is accepted: plain chain evaluation, or pinning of certificates or
// public keys shipped with the application. Configured once by its owner, then only read: any
// thread. Owned by the operation or manager that uses it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/Certificate.h"
#include "base/net/ServerTrust.h"

enum HNSSLPinningMode : unsigned {
    HNSSLPinningModeNone = 0,
    HNSSLPinningModePublicKey = 1,
    HNSSLPinningModeCertificate = 2,
};

class HNSecurityPolicy : public base::Object {
public:
    // The DER data of every ".cer" file at the top of the main bundle, read once per process.
    [[nodiscard]] static const std::vector<base::Data>& defaultPinnedCertificates();
    // Mode none, nothing pinned.
    [[nodiscard]] static base::Ref<HNSecurityPolicy> defaultPolicy();
    // The mode, pinning defaultPinnedCertificates().
    [[nodiscard]] static base::Ref<HNSecurityPolicy> policyWithPinningMode(HNSSLPinningMode mode);

    HNSSLPinningMode SSLPinningMode() const { return _mode; }
    void setSSLPinningMode(HNSSLPinningMode mode) { _mode = mode; }
    // With pinning: every certificate of the server's chain must be pinned, not only one.
    bool validatesCertificateChain() const { return _validatesChain; }
    void setValidatesCertificateChain(bool on) { _validatesChain = on; }
    // Judge the leaf against the host name (else by the basic X.509 rules only).
    bool validatesDomainName() const { return _validatesDomain; }
    void setValidatesDomainName(bool on) { _validatesDomain = on; }
    bool allowInvalidCertificates() const { return _allowInvalid; }
    void setAllowInvalidCertificates(bool on) { _allowInvalid = on; }

    // DER certificates; setting them derives pinnedPublicKeys (data that is no certificate adds none).
    const std::optional<std::vector<base::Data>>& pinnedCertificates() const { return _pinnedCertificates; }
    void setPinnedCertificates(std::optional<std::vector<base::Data>> certificates);
    const std::optional<std::vector<base::PublicKey>>& pinnedPublicKeys() const { return _pinnedPublicKeys; }

    // True to accept. Changes only the trust given: its policy and, when pinning certificates, its anchors.
    [[nodiscard]] bool evaluateServerTrust(base::ServerTrust* serverTrust, const std::optional<std::string>& domain = std::nullopt);

private:
    HNSSLPinningMode _mode = HNSSLPinningModeNone;
    bool _validatesChain = true;
    bool _validatesDomain = true;
    bool _allowInvalid = false;
    std::optional<std::vector<base::Data>> _pinnedCertificates;
    std::optional<std::vector<base::PublicKey>> _pinnedPublicKeys;
};
