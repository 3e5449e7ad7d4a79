/*
 * Checks the security policy against generated certificate chains, with a table of modes, pins,
 * servers and switches, and then the handling of the pins themselves. The fixture swaps the
 * system's anchors for the test root, so verdicts do not depend on the machine. The last test
 * writes certificate files to a temporary folder and makes it the main bundle.
 */
#include "net/http/HNSecurityPolicy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/fs/Bundle.h"
#include "base/net/testing/TestPKI.h"

using base::Certificate;
using base::Data;
using base::testing::TestPKI;

namespace {

// The test root stands for the system's roots while a test runs.
class HNSecurityPolicyTest : public ::testing::Test {
protected:
    // With the test root as an anchor, chains that lead to it are trusted, while the self-signed
    // identity is not.
    void SetUp() override { base::ServerTrust::setSystemAnchors(std::vector<Certificate>{pki().root()}); }
    // The anchors are set through a static call, so they are given back here, or later tests in
    // the process would judge by the test root.
    void TearDown() override { base::ServerTrust::setSystemAnchors(std::nullopt); }
    static const TestPKI& pki() { return TestPKI::shared(); }
};

// Nothing leaves the pins unset and None sets an empty list; a pinning mode must refuse both.
enum class Pin { Nothing, None, Leaf, LeafTwice, LeafAndIntermediate, Root, SelfSigned, OtherHostChain };
enum class Server { Localhost, SelfSigned, OtherHost, Expired };

// Each row builds its own policy and trust, so no setting or anchor carries over from one row to
// the next.
TEST_F(HNSecurityPolicyTest, AcceptsAndRefusesByModeChainAndDomain) {
    struct Case {
        const char* what;
        HNSSLPinningMode mode;
        Pin pin;
        Server server;
        bool validatesChain, validatesDomain, allowInvalid;
        bool accepted;
    };
    // The localhost chain holds leaf and intermediate but not the root. Pinning the leaf alone
    // therefore fails when the whole chain is checked and passes when the leaf is enough. Pinning
    // the root makes the chain trusted, yet fails the whole-chain check, as neither of the chain's
    // certificates is the root. The last two rows differ only in allowInvalid: without it the
    // self-signed server is refused before its pin is looked at.
    const Case cases[] = {
        {"plain evaluation", HNSSLPinningModeNone, Pin::Nothing, Server::Localhost, true, true, false, true},
        {"self-signed refused", HNSSLPinningModeNone, Pin::Nothing, Server::SelfSigned, true, true, false, false},
        {"self-signed allowed", HNSSLPinningModeNone, Pin::Nothing, Server::SelfSigned, true, true, true, true},
        {"expired refused", HNSSLPinningModeNone, Pin::Nothing, Server::Expired, true, true, false, false},
        {"other host refused", HNSSLPinningModeNone, Pin::Nothing, Server::OtherHost, true, true, false, false},
        {"other host without domain check", HNSSLPinningModeNone, Pin::Nothing, Server::OtherHost, true, false, false, true},
        {"key: leaf only, whole chain", HNSSLPinningModePublicKey, Pin::Leaf, Server::Localhost, true, true, false, false},
        {"key: leaf only, leaf enough", HNSSLPinningModePublicKey, Pin::Leaf, Server::Localhost, false, true, false, true},
        {"key: whole chain pinned", HNSSLPinningModePublicKey, Pin::LeafAndIntermediate, Server::Localhost, true, true, false, true},
        {"key: leaf pinned twice", HNSSLPinningModePublicKey, Pin::LeafTwice, Server::Localhost, true, true, false, false},
        {"key: nothing pinned", HNSSLPinningModePublicKey, Pin::None, Server::Localhost, false, true, false, false},
        {"key: pins of another server", HNSSLPinningModePublicKey, Pin::OtherHostChain, Server::Localhost, false, true, false, false},
        {"cert: root anchors, chain unchecked", HNSSLPinningModeCertificate, Pin::Root, Server::Localhost, false, true, false, true},
        {"cert: root anchors, chain checked", HNSSLPinningModeCertificate, Pin::Root, Server::Localhost, true, true, false, false},
        {"cert: whole chain pinned", HNSSLPinningModeCertificate, Pin::LeafAndIntermediate, Server::Localhost, true, true, false, true},
        {"cert: nothing pinned", HNSSLPinningModeCertificate, Pin::None, Server::Localhost, false, true, false, false},
        {"cert: no pins set", HNSSLPinningModeCertificate, Pin::Nothing, Server::Localhost, false, true, false, false},
        {"cert: pinned, wrong host", HNSSLPinningModeCertificate, Pin::OtherHostChain, Server::OtherHost, true, true, false, false},
        {"cert: pinned, host unchecked", HNSSLPinningModeCertificate, Pin::OtherHostChain, Server::OtherHost, true, false, false, true},
        {"cert: self-signed pinned, invalid refused", HNSSLPinningModeCertificate, Pin::SelfSigned, Server::SelfSigned, true, true, false, false},
        {"cert: self-signed pinned, invalid allowed", HNSSLPinningModeCertificate, Pin::SelfSigned, Server::SelfSigned, true, true, true, true},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, as the rows share one expectation line.
        SCOPED_TRACE(c.what);
        const TestPKI::Identity& identity = c.server == Server::Localhost    ? pki().localhost()
                                            : c.server == Server::SelfSigned ? pki().selfSigned()
                                            : c.server == Server::Expired    ? pki().expired()
                                                                             : pki().otherHost();
        std::optional<std::vector<Data>> pins;
        switch (c.pin) {
            case Pin::Nothing: break;
            // emplace() makes an empty list, not an unset one.
            case Pin::None: pins.emplace(); break;
            case Pin::Leaf: pins = {pki().localhost().leaf().DER()}; break;
            // Two equal pins for a chain of two certificates: a check that only counted matches
            // would accept this.
            case Pin::LeafTwice: pins = {pki().localhost().leaf().DER(), pki().localhost().leaf().DER()}; break;
            case Pin::LeafAndIntermediate: pins = {pki().localhost().leaf().DER(), pki().intermediate().DER()}; break;
            case Pin::Root: pins = {pki().root().DER()}; break;
            case Pin::SelfSigned: pins = {pki().selfSigned().leaf().DER()}; break;
            // Right pins for the other server, so a refusal in its rows comes from the host name.
            // For localhost only the intermediate is shared, which does not help when the leaf
            // must match.
            case Pin::OtherHostChain: pins = {pki().otherHost().leaf().DER(), pki().intermediate().DER()}; break;
        }
        auto policy = HNSecurityPolicy::defaultPolicy();
        policy->setSSLPinningMode(c.mode);
        policy->setPinnedCertificates(pins);
        policy->setValidatesCertificateChain(c.validatesChain);
        policy->setValidatesDomainName(c.validatesDomain);
        policy->setAllowInvalidCertificates(c.allowInvalid);
        // The basic policy given here is replaced by evaluateServerTrust(), so the host name is
        // checked or not as the row says.
        auto trust = base::ServerTrust::create(identity.chain, base::TrustPolicy::basicX509());
        // The host asked for is localhost in each row, which makes the OtherHost server the wrong
        // one.
        EXPECT_EQ(policy->evaluateServerTrust(trust, std::string("localhost")), c.accepted);
    }
}

// The derived keys must appear, shrink and vanish with the certificates they come from.
TEST_F(HNSecurityPolicyTest, PinnedKeysFollowPinnedCertificates) {
    auto policy = HNSecurityPolicy::defaultPolicy();
    EXPECT_FALSE(policy->pinnedPublicKeys());
    // Three bytes that are no certificate: two pins go in, and one key comes out.
    policy->setPinnedCertificates(std::vector<Data>{pki().root().DER(), Data{1, 2, 3}});
    ASSERT_TRUE(policy->pinnedPublicKeys());
    ASSERT_EQ(policy->pinnedPublicKeys()->size(), 1u);
    EXPECT_EQ(policy->pinnedPublicKeys()->front(), *pki().root().publicKey());
    policy->setPinnedCertificates(std::nullopt);
    EXPECT_FALSE(policy->pinnedPublicKeys());
}

// This must be the first use of the default pins in the process, as they are read once and kept;
// the tests above do not ask for them.
TEST_F(HNSecurityPolicyTest, DefaultPinsAreTheTopLevelCerFilesOfTheMainBundle) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("hn-pins-" + std::to_string(::getpid()));
    fs::create_directories(dir / "nested");
    auto write = [](const fs::path& path, const Data& data) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    };
    write(dir / "server.cer", pki().root().DER());
    // A certificate one folder down, which must not be picked up.
    write(dir / "nested" / "other.cer", pki().intermediate().DER());
    base::Bundle::setMainBundlePath(dir.string() + "/");  // as a resources path given with its slash
    // Reads the folder now. The path can be reset and the files removed right after, since the
    // pins are held in memory.
    auto policy = HNSecurityPolicy::policyWithPinningMode(HNSSLPinningModeCertificate);
    base::Bundle::setMainBundlePath({});
    fs::remove_all(dir);
    // Asserted first, because the next line reads through the optional.
    ASSERT_TRUE(policy->pinnedCertificates());
    EXPECT_EQ(*policy->pinnedCertificates(), std::vector<Data>{pki().root().DER()});
    // The same address twice shows that one shared list is returned and not a copy.
    EXPECT_EQ(&HNSecurityPolicy::defaultPinnedCertificates(), &HNSecurityPolicy::defaultPinnedCertificates());
}

}  // namespace
