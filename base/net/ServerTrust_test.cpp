/*
 * Runs ServerTrust::evaluate() over prepared identities under different policies and anchors, then
 * checks how certificates and keys compare and parse. The fixture makes the test PKI's root the
 * only system root and puts OpenSSL's default back afterwards. That setting is shared by the
 * process, so without the reset it would reach tests that run later.
 */
#include "base/net/ServerTrust.h"

#include <gtest/gtest.h>

#include "base/net/testing/TestPKI.h"

namespace base {
namespace {

using testing::TestPKI;

class ServerTrustTest : public ::testing::Test {
protected:
    void SetUp() override { ServerTrust::setSystemAnchors(std::vector<Certificate>{pki.root()}); }
    void TearDown() override { ServerTrust::setSystemAnchors(std::nullopt); }
    const TestPKI& pki = TestPKI::shared();
};

TEST_F(ServerTrustTest, EvaluatesChainsHostsAndDates) {
    struct Case {
        const char* name;
        const TestPKI::Identity* identity;
        TrustPolicy policy;
        bool trusted;
        TrustFailure failure;
    };
    const Case cases[] = {
        {"good for its IP", &pki.localhost(), TrustPolicy::ssl("127.0.0.1"), true, TrustFailure::None},
        {"good for its name", &pki.localhost(), TrustPolicy::ssl("localhost"), true, TrustFailure::None},
        {"any name without a host", &pki.localhost(), TrustPolicy::ssl(std::nullopt), true, TrustFailure::None},
        {"wrong host", &pki.otherHost(), TrustPolicy::ssl("127.0.0.1"), false, TrustFailure::HostMismatch},
        {"wrong host, basic policy", &pki.otherHost(), TrustPolicy::basicX509(), true, TrustFailure::None},
        {"self-signed", &pki.selfSigned(), TrustPolicy::ssl("127.0.0.1"), false, TrustFailure::Untrusted},
        {"expired", &pki.expired(), TrustPolicy::ssl("127.0.0.1"), false, TrustFailure::Expired},
    };
    for (const auto& c : cases) {
        auto trust = ServerTrust::create(c.identity->chain, c.policy);
        TrustResult result = trust->evaluate();
        EXPECT_EQ(ServerTrust::isTrustedResult(result), c.trusted) << c.name;
        EXPECT_EQ(result, c.trusted ? TrustResult::Unspecified : TrustResult::RecoverableTrustFailure) << c.name;
        EXPECT_EQ(trust->lastFailure(), c.failure) << c.name;
    }
    // A leaf without its intermediate does not reach the root.
    EXPECT_FALSE(ServerTrust::create({pki.localhost().leaf()}, TrustPolicy::ssl("127.0.0.1"))->isTrusted());
    // An empty chain is fatal, unlike the recoverable failures above: there is no leaf to judge.
    EXPECT_EQ(ServerTrust::create({}, TrustPolicy::basicX509())->evaluate(), TrustResult::FatalTrustFailure);
}

TEST_F(ServerTrustTest, AnchorsReplaceTheSystemRootsUnlessToldOtherwise) {
    auto trust = ServerTrust::create(pki.localhost().chain, TrustPolicy::ssl("127.0.0.1"));
    // An anchor unrelated to the chain shuts out the system root that would have accepted it.
    trust->setAnchorCertificates({pki.selfSigned().leaf()});
    EXPECT_FALSE(trust->isTrusted());
    trust->setAnchorCertificatesOnly(false);
    EXPECT_TRUE(trust->isTrusted());
    // A pinned intermediate is enough on its own.
    trust->setAnchorCertificates({pki.intermediate()});
    // The new anchors also turned the system roots off again, so the intermediate alone carries
    // this result.
    EXPECT_TRUE(trust->isTrusted());

    trust->setAnchorCertificates({});  // no anchors at all trusts nothing
    EXPECT_FALSE(trust->isTrusted());

    // A self-signed leaf reaches an anchor when it is the anchor itself.
    auto self = ServerTrust::create(pki.selfSigned().chain, TrustPolicy::ssl("localhost"));
    self->setAnchorCertificates({pki.selfSigned().leaf()});
    EXPECT_TRUE(self->isTrusted());
}

TEST_F(ServerTrustTest, CertificatesAndKeysCompareByTheirBytes) {
    const Certificate& leaf = pki.localhost().leaf();
    // Parsed anew from the bytes, so equality can't come from comparing one object with itself.
    auto again = Certificate::fromDER(leaf.DER());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, leaf);
    EXPECT_FALSE(*again == pki.root());
    EXPECT_EQ(again->publicKey(), leaf.publicKey());
    EXPECT_FALSE(leaf.publicKey() == pki.root().publicKey());
    EXPECT_EQ(ServerTrust::create(pki.localhost().chain, TrustPolicy::basicX509())->copyPublicKey(), leaf.publicKey());
    EXPECT_EQ(leaf.subjectSummary(), "localhost");

    Data der = leaf.DER();
    // One byte after the certificate's end is enough for fromDER() to refuse the whole input.
    der.push_back(0);
    EXPECT_FALSE(Certificate::fromDER(der));
    EXPECT_FALSE(Certificate::fromDER(Data{1, 2, 3}));
    EXPECT_EQ(Certificate::allFromPEM("not a certificate").size(), 0u);
}

}  // namespace
}  // namespace base
