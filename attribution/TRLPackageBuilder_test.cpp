/*
 * Checks the exact texts that the package builder and the activity package produce. Most builder
 * tests make a fresh Inputs, adjust the state or an event, build one package and compare its
 * parameters, looking as much at keys that must be absent as at those present. The setters are
 * also called directly on a bare parameter map, which reaches their limits without any package.
 * The last two tests leave the builder out and check the package's archive form and its printed
 * form.
 */
#include "attribution/TRLPackageBuilder.h"

#include <gtest/gtest.h>

#include "attribution/TRLActivityState.h"
#include "attribution/TRLAttribution.h"
#include "attribution/TRLConfig.h"
#include "attribution/TRLDeviceInfo.h"
#include "attribution/TRLEvent.h"
#include "attribution/TRLTrailFactory.h"
#include "base/text/Log.h"

namespace {
// Keys come out in the map's own order, so an expected list must be written in that order too.
std::vector<std::string> keys(const TRLParameters& p) {
    std::vector<std::string> k;
    for (const auto& [key, value] : p) k.push_back(key);
    return k;
}

// Made anew in each test, so changes to the state do not carry over. The builder takes raw
// pointers, so this must stay alive while they are passed; the builder then holds its own
// references.
struct Inputs {
    base::Ref<TRLDeviceInfo> device = TRLDeviceInfo::deviceInfoWithSdkPrefix(std::nullopt);
    base::Ref<TRLConfig> config = TRLConfig::configWithAppToken("abcdefghijkl", "sandbox");
    base::Ref<TRLActivityState> state = base::make<TRLActivityState>();
};
}  // namespace

TEST(TRLPackageBuilder, FirstSessionLeavesOutTheNegativeCounters) {
    Inputs in;
    // Only the session count is set. The other counters keep their start values, which must be
    // negative for the absence checks below to hold.
    in.state->sessionCount = 1;
    auto package = TRLPackageBuilder(in.device.get(), in.state.get(), in.config.get(), 1.7e9).buildSessionPackage();
    EXPECT_EQ(package->path, "/session");
    EXPECT_EQ(package->activityKind, TRLActivityKindSession);
    EXPECT_EQ(package->clientSdk, "ios4.5.0");
    const auto& p = package->parameters;
    EXPECT_EQ(p.at("session_count"), "1");
    // The absent keys cover two rules: negative numbers, and device texts with no value. The
    // streamed name tells which key failed.
    for (const char* absent : {"subsession_count", "session_length", "time_spent", "last_interval", "fb_id", "idfa"}) {
        EXPECT_EQ(p.count(absent), 0u) << absent;
    }
    EXPECT_EQ(p.at("app_token"), "abcdefghijkl");
    EXPECT_EQ(p.at("environment"), "sandbox");
    // False flags are sent as "0", unlike negative counters, which disappear.
    EXPECT_EQ(p.at("needs_attribution_data"), "0");
    EXPECT_EQ(p.at("tracking_enabled"), "0");
    EXPECT_EQ(p.at("os_name"), "ios");
    EXPECT_EQ(p.at("ios_uuid"), in.state->uuid);
    // Only the presence of the creation time is checked, not its formatted text.
    EXPECT_EQ(p.count("created_at"), 1u);
}

TEST(TRLPackageBuilder, DurationsRoundHalvesAwayFromZero) {
    struct Case {
        double seconds;
        const char* sent;
    };
    // 12.5 is the telling case: rounding halves to even would give 12. Zero must be sent, not
    // taken for a missing value.
    for (const Case& c : {Case{12.5, "13"}, Case{12.4, "12"}, Case{0, "0"}, Case{1799.6, "1800"}}) {
        TRLParameters p;
        TRLPackageBuilder::setDuration(p, c.seconds, "d");
        EXPECT_EQ(p["d"], c.sent) << c.seconds;
    }
    // One map serves all four setters, so a single emptiness check proves that none added an
    // entry. -0.4 matters because it would round to an acceptable 0 if the sign were tested after
    // rounding.
    TRLParameters p;
    TRLPackageBuilder::setDuration(p, -0.4, "d");
    TRLPackageBuilder::setInt(p, -1, "i");
    TRLPackageBuilder::setString(p, "", "s");
    TRLPackageBuilder::setDate1970(p, -1, "t");
    EXPECT_TRUE(p.empty());
}

TEST(TRLPackageBuilder, EventCarriesRevenueParametersAndReceipt) {
    Inputs in;
    in.state->eventCount = 3;
    auto event = TRLEvent::eventWithEventToken("abc123");
    event->setRevenue(0.99, "EUR");
    event->addPartnerParameter("k", "v");
    event->setReceipt(base::Data{'a'}, "tx");
    auto package = TRLPackageBuilder(in.device.get(), in.state.get(), in.config.get(), 1.7e9).buildEventPackage(event.get());
    const auto& p = package->parameters;
    EXPECT_EQ(package->path, "/event");
    EXPECT_EQ(package->suffix, "(0.99000 EUR, 'abc123')");
    // The description is the kind's text followed directly by the suffix.
    EXPECT_EQ(package->description(), "event(0.99000 EUR, 'abc123')");
    EXPECT_EQ(p.at("revenue"), "0.99000");
    EXPECT_EQ(p.at("currency"), "EUR");
    EXPECT_EQ(p.at("event_count"), "3");
    EXPECT_EQ(p.at("partner_params"), R"({"k":"v"})");
    // No callback parameter was added, so the key is absent instead of holding an empty JSON
    // object.
    EXPECT_EQ(p.count("callback_params"), 0u);
    // The single byte 'a' encodes to two Base64 characters and two padding signs.
    EXPECT_EQ(p.at("receipt"), "YQ==");
    EXPECT_EQ(p.at("transaction_id"), "tx");

    // The same token without revenue or receipt: the suffix falls back to the quoted token, and
    // the optional keys stay out.
    auto plain = TRLEvent::eventWithEventToken("abc123");
    auto plainPackage = TRLPackageBuilder(in.device.get(), in.state.get(), in.config.get(), 1.7e9).buildEventPackage(plain.get());
    EXPECT_EQ(plainPackage->suffix, "'abc123'");
    EXPECT_EQ(plainPackage->parameters.count("revenue"), 0u);
    EXPECT_EQ(plainPackage->parameters.count("receipt"), 0u);
}

// The parameters go out as one JSON text, which cannot hold bytes that are not UTF-8: such a pair is refused
// when it is added, so that the event's other parameters still go out.
TEST(TRLPackageBuilder, AParameterThatIsNotUtf8IsRefusedAndTheOthersAreSent) {
    TRLTrailFactory::reset();
    // The capture must exist before the parameters are added, because refusals are logged at that
    // moment and not when the package is built.
    base::LogCapture capture;
    Inputs in;
    auto event = TRLEvent::eventWithEventToken("abc123");
    event->addCallbackParameter("k", "v");
    // Three ways to break UTF-8: 0xff occurs in no valid text, 0xc3 starts a two-byte sequence
    // that is cut off, and 0xe2 0x82 are the first two bytes of a three-byte one.
    event->addCallbackParameter("bad\xff", "x");
    event->addCallbackParameter("k2", "\xc3");
    event->addPartnerParameter("p", "q");
    event->addPartnerParameter("\xe2\x82", "q");
    EXPECT_TRUE(capture.contains("Callback parameter key is not UTF-8"));
    EXPECT_TRUE(capture.contains("Callback parameter value is not UTF-8"));
    EXPECT_TRUE(capture.contains("Partner parameter key is not UTF-8"));
    auto package = TRLPackageBuilder(in.device.get(), in.state.get(), in.config.get(), 1.7e9).buildEventPackage(event.get());
    // Comparing the whole JSON text shows both that the good pair survived and that nothing of the
    // refused ones got in.
    EXPECT_EQ(package->parameters["callback_params"], R"({"k":"v"})");
    EXPECT_EQ(package->parameters["partner_params"], R"({"p":"q"})");
}

TEST(TRLPackageBuilder, AttributionAndClickPackagesCarryOnlyIdsAndTheirExtras) {
    Inputs in;
    TRLPackageBuilder builder(in.device.get(), in.state.get(), in.config.get(), 1.7e9);
    auto attribution = builder.buildAttributionPackage();
    EXPECT_EQ(attribution->path, "/attribution");
    // The full list is compared, so any parameter added to the ids set must be added here as well.
    // The state was given to the builder, yet none of its keys may appear. The device ids are
    // absent because this device info has none.
    EXPECT_EQ(keys(attribution->parameters),
              (std::vector<std::string>{"app_token", "created_at", "environment", "needs_attribution_data"}));

    // The click inputs are set on the same builder after the attribution package was built; they
    // are read only when the click package is built.
    builder.attribution = base::make<TRLAttribution>();
    builder.attribution->trackerName = "abc";
    builder.attribution->campaign = "";
    builder.deeplinkParameters = base::Value::dictionary({{"foo", "1"}});
    builder.clickTime = base::Date(1.7e9);
    auto click = builder.buildClickPackage("deeplink");
    EXPECT_EQ(click->path, "/sdk_click");
    EXPECT_EQ(click->parameters.at("source"), "deeplink");
    EXPECT_EQ(click->parameters.at("tracker"), "abc");
    EXPECT_EQ(click->parameters.count("campaign"), 0u);
    EXPECT_EQ(click->parameters.at("params"), R"({"foo":"1"})");
    EXPECT_EQ(click->parameters.count("click_time"), 1u);
    EXPECT_EQ(click->parameters.count("session_count"), 0u);
}

TEST(TRLActivityPackage, ArchiveKeepsTheKindAsText) {
    auto package = base::make<TRLActivityPackage>();
    package->path = "/sdk_click";
    package->clientSdk = "ios4.5.0";
    package->activityKind = TRLActivityKindClick;
    package->parameters = {{"source", "deeplink"}};
    base::Value archive = package->encode();
    EXPECT_EQ(archive["kind"], base::Value("click"));
    // A foreign class name in the archive must not stop decoding, or packages queued before an
    // update would be lost.
    archive.set("$class", "TIActivityPackage");  // written by an earlier release
    auto back = TRLActivityPackage::decode(archive);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->activityKind, TRLActivityKindClick);
    EXPECT_EQ(back->parameters, package->parameters);
    // Both directions fall back to unknown: a text that names no kind, and a number that has none.
    EXPECT_EQ(TRLActivityKindUtil::activityKindFromString("bogus"), TRLActivityKindUnknown);
    EXPECT_EQ(TRLActivityKindUtil::activityKindToString(3), "unknown");
}

// Sorting ignores case: by byte value "Zeta" would come before "alpha", but here it comes last.
// Masked values keep their first four characters and get four stars whatever their length, as the
// 12-character app token and the 8-character push token show. The text ends without a line break.
TEST(TRLActivityPackage, ExtendedStringSortsKeysAndMasksSecrets) {
    auto package = base::make<TRLActivityPackage>();
    package->path = "/session";
    package->clientSdk = "ios4.5.0";
    package->parameters = {{"app_token", "abcdefghijkl"}, {"Zeta", "z"}, {"alpha", "a"}, {"push_token", "0123abcd"}};
    EXPECT_EQ(package->extendedString(),
              "Path:      /session\n"
              "ClientSdk: ios4.5.0\n"
              "Parameters:\n"
              "\t\talpha                  a\n"
              "\t\tapp_token              abcd****\n"
              "\t\tpush_token             0123****\n"
              "\t\tZeta                   z");
}
