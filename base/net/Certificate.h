// X.509 certificates and public keys, built from DER or PEM bytes.
// Value types over shared immutable OpenSSL objects; any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/net/InputStream.h"

typedef struct x509_st X509;

namespace base {

// A public key as its DER SubjectPublicKeyInfo; two keys are equal when
// those bytes are.
class PublicKey {
public:
    explicit PublicKey(Data spki) : _spki(std::move(spki)) {}
    [[nodiscard]] const Data& DER() const { return _spki; }
    bool operator==(const PublicKey& o) const { return _spki == o._spki; }

private:
    Data _spki;
};

class Certificate {
public:
    // Empty for bytes that are not one DER certificate.
    [[nodiscard]] static std::optional<Certificate> fromDER(const Data& der);
    // Every certificate of a PEM text, in order.
    [[nodiscard]] static std::vector<Certificate> allFromPEM(std::string_view pem);
    // Takes a reference of its own to x509.
    [[nodiscard]] static Certificate fromNative(X509* x509);

    [[nodiscard]] Data DER() const;
    // The subject's common name, else the whole subject line.
    [[nodiscard]] std::string subjectSummary() const;
    [[nodiscard]] std::optional<PublicKey> publicKey() const;
    // Borrowed; lives as long as this certificate (or a copy of it).
    [[nodiscard]] X509* native() const { return _x509.get(); }

    // Equal when the DER bytes are.
    bool operator==(const Certificate& o) const;

private:
    explicit Certificate(std::shared_ptr<X509> x509) : _x509(std::move(x509)) {}
    std::shared_ptr<X509> _x509;
};

}  // namespace base
