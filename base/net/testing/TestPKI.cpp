/*
 * Builds a small certificate tree in memory with OpenSSL and writes it out as PEM and DER files in
 * a fresh temporary folder. The constructor makes keys, then the root, then the intermediate, then
 * four leaf identities, because each signer must exist before what it signs. Every certificate
 * goes through one issuing function, which self-signs when given no issuer. An identity can later
 * be loaded into a TLS server context from memory, without reading the files back.
 */
#include "base/net/testing/TestPKI.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace base::testing {

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

// The null check comes before the wrapping, so a KeyPtr returned from here always holds a key.
KeyPtr newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("TestPKI: key generation failed");
    return KeyPtr(key, EVP_PKEY_free);
}

// Builds the extension from OpenSSL's text syntax. The context names the subject and issuer
// certificates because some values are computed from them: "hash" for the subject key identifier
// reads the subject's public key, which must already be set.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("TestPKI: bad extension");
    // X509_add_ext stores its own copy, so the extension is still ours to free; -1 appends it
    // after those already there.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// The two day counts are offsets from the moment of issue, negative for the past: -30 and -1 give
// a certificate whose validity ended yesterday. altNames is read only when ca is false.
struct CertificateOrder {
    std::string commonName;
    bool ca = false;
    std::string altNames;  // for leaves
    long notBeforeDays = -1, notAfterDays = 365;
};

// A null issuer makes the certificate its own signer, and a null issuerKey signs with the
// certificate's own key, so a self-signed certificate passes null for both. The caller keeps
// ownership of the keys and the issuer.
CertPtr issue(const CertificateOrder& order, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey) {
    static long serial = 1000;
    CertPtr cert(X509_new(), X509_free);
    // X.509 versions count from zero, so 2 means version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    // The counter is shared by all TestPKI objects in the process, so a second authority continues
    // the numbering; the first certificate gets 1001.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), order.notBeforeDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), order.notAfterDays * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Darir Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(order.commonName.c_str()), -1, -1, 0);
    // The subject name has to be complete by now: for a self-signed certificate the signer is this
    // certificate, and its subject is copied as the issuer name.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (order.ca) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, order.altNames.c_str());
    }
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the names, dates, key and extensions; a
    // change made after it would invalidate the certificate.
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()))
        throw std::runtime_error("TestPKI: signing failed");
    return cert;
}

std::string pemOf(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    // The pointer refers to memory the BIO owns, so the bytes are copied into the string before
    // the BIO is freed.
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
}

std::string pemOf(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<size_t>(n));
    BIO_free(bio);
    return out;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing here brings a late write error, such as a full disk, to the check; the stream's
    // destructor would swallow it.
    if (!out.flush()) throw std::runtime_error("TestPKI: cannot write " + path);
}

}  // namespace

const TestPKI& TestPKI::shared() {
    // For the whole test process and never destroyed (threads may read it while the process exits);
    // its folder goes in an exit handler, or every test process would leave one behind.
    static const TestPKI& pki = *new TestPKI;
    // A static initialiser runs once, so repeated calls to shared() register a single handler.
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(pki._dir, ignored);
    }) == 0;
    (void)removedAtExit;
    return pki;
}

TestPKI::TestPKI() {
    std::string templ = (std::filesystem::temp_directory_path() / "darir-pki-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so templ holds the real folder name afterwards.
    if (!mkdtemp(templ.data())) throw std::runtime_error("TestPKI: no temporary folder");
    _dir = templ;

    KeyPtr rootKey = newKey(), interKey = newKey();
    CertPtr root = issue({"Darir Test Root", true, "", -1, 3650}, rootKey.get(), nullptr, nullptr);
    CertPtr inter = issue({"Darir Test Intermediate", true, "", -1, 3650}, interKey.get(), root.get(), rootKey.get());
    _root = Certificate::fromNative(root.get());
    _intermediate = Certificate::fromNative(inter.get());
    writeFile(rootPEMPath(), pemOf(root.get()));
    Data der = _root->DER();
    writeFile(rootDERPath(), std::string(der.begin(), der.end()));

    // Signs with the intermediate unless selfSigned is set. The root is left out of the served
    // chain, so a client must get it separately, for example from rootPEMPath().
    auto makeIdentity = [&](const std::string& name, const CertificateOrder& order, bool selfSigned) {
        KeyPtr key = newKey();
        CertPtr leaf = selfSigned ? issue(order, key.get(), nullptr, nullptr) : issue(order, key.get(), inter.get(), interKey.get());
        Identity id;
        id.chain.push_back(Certificate::fromNative(leaf.get()));
        std::string chainPEM = pemOf(leaf.get());
        if (!selfSigned) {
            id.chain.push_back(*_intermediate);
            chainPEM += pemOf(inter.get());
        }
        id.keyPEM = pemOf(key.get());
        id.chainPEMPath = _dir + "/" + name + "-chain.pem";
        id.keyPEMPath = _dir + "/" + name + "-key.pem";
        writeFile(id.chainPEMPath, chainPEM);
        writeFile(id.keyPEMPath, id.keyPEM);
        Data leafDER = id.leaf().DER();
        writeFile(_dir + "/" + name + ".cer", std::string(leafDER.begin(), leafDER.end()));
        return id;
    };
    const std::string local = "DNS:localhost,IP:127.0.0.1";
    _localhost = makeIdentity("localhost", {"localhost", false, local, -1, 365}, false);
    _otherHost = makeIdentity("other", {"other.example", false, "DNS:other.example", -1, 365}, false);
    _selfSigned = makeIdentity("selfsigned", {"localhost", false, local, -1, 365}, true);
    _expired = makeIdentity("expired", {"localhost", false, local, -30, -1}, false);
}

TestPKI::~TestPKI() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(_dir, ec);
}

// The certificate is set before the key because OpenSSL then checks that the two match and refuses
// a key that does not. The context takes its own references, so the key can be freed here and the
// identity stays unchanged.
bool TestPKI::Identity::serveIn(SSL_CTX& context) const {
    if (SSL_CTX_use_certificate(&context, chain.front().native()) != 1) return false;
    for (size_t i = 1; i < chain.size(); ++i) SSL_CTX_add1_chain_cert(&context, chain[i].native());
    BIO* bio = BIO_new_mem_buf(keyPEM.data(), static_cast<int>(keyPEM.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) return false;
    const bool ok = SSL_CTX_use_PrivateKey(&context, key) == 1;
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace base::testing
