/*
 * Wraps OpenSSL's X509 objects in shared pointers, so copies of a certificate share one object and
 * the last one frees it. The factories each hand over exactly one reference, and the accessors
 * encode into buffers OpenSSL allocates, which are copied and then freed.
 */
#include "base/net/Certificate.h"

#include <openssl/pem.h>
#include <openssl/x509.h>

namespace base {

namespace {
std::shared_ptr<X509> own(X509* x) { return std::shared_ptr<X509>(x, X509_free); }
}  // namespace

std::optional<Certificate> Certificate::fromDER(const Data& der) {
    // d2i_X509 moves this pointer past what it parsed, so a copy is passed and its end position
    // shows whether bytes remain.
    const unsigned char* p = der.data();
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x) return std::nullopt;
    if (p != der.data() + der.size()) {  // trailing bytes: not one certificate
        X509_free(x);
        return std::nullopt;
    }
    return Certificate(own(x));
}

std::vector<Certificate> Certificate::allFromPEM(std::string_view pem) {
    std::vector<Certificate> out;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    if (!bio) return out;
    while (X509* x = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) out.push_back(Certificate(own(x)));
    return out;
}

Certificate Certificate::fromNative(X509* x509) {
    // The shared pointer's deleter drops one reference; without this extra one it would drop the
    // caller's.
    X509_up_ref(x509);
    return Certificate(own(x509));
}

Data Certificate::DER() const {
    unsigned char* buf = nullptr;
    int n = i2d_X509(_x509.get(), &buf);
    if (n <= 0) return {};
    Data out(buf, buf + n);
    OPENSSL_free(buf);
    return out;
}

std::string Certificate::subjectSummary() const {
    X509_NAME* name = X509_get_subject_name(_x509.get());
    char cn[256] = {};
    // Returns -1 without a common name and 0 for an empty one, so both fall through to the whole
    // subject.
    if (X509_NAME_get_text_by_NID(name, NID_commonName, cn, sizeof cn) > 0) return cn;
    char* line = X509_NAME_oneline(name, nullptr, 0);
    std::string out = line ? line : "";
    OPENSSL_free(line);
    return out;
}

std::optional<PublicKey> Certificate::publicKey() const {
    // This pointer belongs to the certificate and must not be freed here.
    X509_PUBKEY* key = X509_get_X509_PUBKEY(_x509.get());
    if (!key) return std::nullopt;
    unsigned char* buf = nullptr;
    int n = i2d_X509_PUBKEY(key, &buf);
    if (n <= 0) return std::nullopt;
    Data spki(buf, buf + n);
    OPENSSL_free(buf);
    return PublicKey(std::move(spki));
}

bool Certificate::operator==(const Certificate& o) const {
    return _x509 == o._x509 || X509_cmp(_x509.get(), o._x509.get()) == 0;
}

}  // namespace base
