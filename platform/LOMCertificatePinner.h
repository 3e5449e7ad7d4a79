// Accepts a TLS server only when its chain verifies against the pinned roots alone.
// Any thread; immutable after creation. Shared through Ref by the network client.
#pragma once

#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/Certificate.h"
#include "base/net/ServerTrust.h"
#include "base/net/URLAuthenticationChallenge.h"
#include "base/net/URLSessionDelegate.h"

// The platform's roots, made once per process from the system's certificate store, in the platform's
// order; an authority the store no longer carries is left out.
const std::vector<base::Certificate>& LOMPinnedCertificates();
// The subject names of those authorities, in that order.
const std::vector<std::string>& LOMPinnedCertificateAuthorityNames();

class LOMCertificatePinner : public base::Object {
public:
    explicit LOMCertificatePinner(std::vector<base::Certificate> certificates) : _certificates(std::move(certificates)) {}
    [[nodiscard]] static std::optional<base::Certificate> createCertificationWithData(const uint8_t* bytes, size_t length);

    // Trusted only against the pinned roots; never with no roots.
    [[nodiscard]] bool evaluateTrust(base::ServerTrust* trust) const;
    // Use the trust's credential when it passes; cancel otherwise (also without a trust).
    void handleChallenge(base::URLAuthenticationChallenge* challenge,
                         const base::URLSessionDelegate::ChallengeHandler& completionHandler) const;

    [[nodiscard]] const std::vector<base::Certificate>& certificates() const { return _certificates; }

private:
    const std::vector<base::Certificate> _certificates;
};
