/*
 * Collects the named root certificates from the system's store and answers a TLS challenge by
 * checking the server's chain against the roots a pinner was given. A challenge passes through
 * evaluateTrust(), and its handler is called exactly once, with a credential or a cancel.
 */
#include "platform/LOMCertificatePinner.h"

#include "base/fs/FileManager.h"

const std::vector<std::string>& LOMPinnedCertificateAuthorityNames() {
    // Allocated and never freed, so the reference stays valid even for code that runs during
    // process exit.
    static const auto& names = *new const std::vector<std::string>{
        "AddTrust External CA Root",
        "Entrust Root Certification Authority",
        "DigiCert High Assurance EV Root CA",
        "VeriSign Class 3 Public Primary Certification Authority - G5",
        "VeriSign Class 1 Public Primary Certification Authority - G3",
        "VeriSign Class 2 Public Primary Certification Authority - G3",
        "VeriSign Class 3 Public Primary Certification Authority - G3",
        "VeriSign Class 4 Public Primary Certification Authority - G3",
    };
    return names;
}

const std::vector<base::Certificate>& LOMPinnedCertificates() {
    static const auto& pinned = *new const std::vector<base::Certificate>([] {
        std::vector<base::Certificate> store;
        // The first bundle that can be read is the only one used, even if none of the names is
        // found in it.
        for (const char* bundle : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt"}) {
            if (auto text = base::FileManager::readTextFile(bundle)) {
                store = base::Certificate::allFromPEM(*text);
                break;
            }
        }
        std::vector<base::Certificate> result;
        // Looping over the names on the outside gives the result their order, and the inner break
        // takes the first match, so a name adds at most one certificate.
        for (const auto& name : LOMPinnedCertificateAuthorityNames())
            for (const auto& certificate : store)
                if (certificate.subjectSummary() == name) {
                    result.push_back(certificate);
                    break;
                }
        return result;
    }());
    return pinned;
}

std::optional<base::Certificate> LOMCertificatePinner::createCertificationWithData(const uint8_t* bytes, size_t length) {
    if (!bytes || length == 0) return std::nullopt;
    return base::Certificate::fromDER(base::Data(bytes, bytes + length));
}

bool LOMCertificatePinner::evaluateTrust(base::ServerTrust* trust) const {
    // An empty list is refused before any evaluation.
    if (!trust || _certificates.empty()) return false;
    trust->setAnchorCertificates(_certificates);
    // Restricts the evaluation to the anchors set above, so that a chain ending in another root of
    // the system does not pass.
    trust->setAnchorCertificatesOnly(true);
    return base::ServerTrust::isTrustedResult(trust->evaluate());
}

void LOMCertificatePinner::handleChallenge(base::URLAuthenticationChallenge* challenge,
                                           const base::URLSessionDelegate::ChallengeHandler& completionHandler) const {
    // The conditional makes a temporary Ref whose life this reference extends, so the trust is
    // held until the handler has been called.
    const auto& trust = challenge ? challenge->protectionSpace().serverTrust : base::Ref<base::ServerTrust>();
    if (!trust || !evaluateTrust(trust.get())) {
        completionHandler(base::URLSessionAuthChallengeDisposition::CancelAuthenticationChallenge, nullptr);
        return;
    }
    completionHandler(base::URLSessionAuthChallengeDisposition::UseCredential, base::URLCredential::forTrust(trust));
}
