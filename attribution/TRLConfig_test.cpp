/*
 * Covers the configuration, the logger and the event together, because refusals in all three areas
 * show mainly as log lines. A LogCapture records what is printed, and the tests look both for the
 * message and for the state left behind. Order matters inside the longer tests: an event is reused
 * from step to step, so a later expectation can depend on what an earlier call stored or refused.
 * A capture also keeps its earlier messages, so a text is looked for soon after the call that
 * should log it.
 */
#include "attribution/TRLConfig.h"

#include <gtest/gtest.h>

#include <cmath>

#include "attribution/TRLEvent.h"
#include "attribution/TRLLogger.h"
#include "attribution/TRLTrailFactory.h"
#include "attribution/TrailDelegate.h"
#include "base/text/Log.h"

namespace {
// Derives from both bases because setDelegate takes an Object and then casts it across to
// TrailDelegate.
struct Listener : base::Object, TrailDelegate {
    void trailAttributionChanged(TRLAttribution*) override {}
};
}  // namespace

TEST(TRLConfig, ChecksTokenThenEnvironment) {
    struct Case {
        std::optional<std::string> token, environment;
        bool valid;
        const char* logged;
    };
    // Tokens of 11 and 13 characters bracket the accepted 12, and the capital P shows that the
    // environment is compared exactly.
    const Case cases[] = {
        {"abcdefghijkl", "sandbox", true, "SANDBOX: Trail is running in Sandbox mode."},
        {"abcdefghijkl", "production", true, "PRODUCTION: Trail is running in Production mode."},
        {std::nullopt, "sandbox", false, "\t[Trail]e: Missing App Token"},
        {"abcdefghijk", "sandbox", false, "Malformed App Token 'abcdefghijk'"},
        {"abcdefghijklm", "sandbox", false, "Malformed App Token 'abcdefghijklm'"},
        {"abcdefghijkl", std::nullopt, false, "Missing environment"},
        {"abcdefghijkl", "Production", false, "Unknown environment 'Production'"},
    };
    TRLTrailFactory::reset();
    for (const auto& c : cases) {
        // A fresh capture for each case keeps a message from an earlier one from satisfying this
        // check.
        base::LogCapture capture;
        auto config = TRLConfig::configWithAppToken(c.token, c.environment);
        EXPECT_EQ(config->isValid(), c.valid) << c.logged;
        EXPECT_TRUE(capture.contains(c.logged)) << c.logged;
        EXPECT_EQ(config->environment().has_value(), c.valid);
        // A refused config skips initSelf, so its level stays at the initial 0.
        EXPECT_EQ(config->logLevel, c.valid ? TRLLogLevelInfo : 0);
    }
}

TEST(TRLConfig, DelegateMustImplementTheProtocol) {
    auto config = TRLConfig::configWithAppToken("abcdefghijkl", "sandbox");
    // A plain Object is not a TrailDelegate, so the cast gives null and the flag must stay false.
    auto plain = base::make<base::Object>();
    base::LogCapture capture;
    config->setDelegate(plain.get());
    EXPECT_TRUE(capture.contains("Delegate does not implement TrailDelegate"));
    EXPECT_FALSE(config->hasDelegate());
    auto listener = base::make<Listener>();
    config->setDelegate(listener.get());
    EXPECT_TRUE(config->hasDelegate());
    EXPECT_EQ(config->delegate().get(), listener.get());
    auto copy = config->copy();
    EXPECT_TRUE(copy->hasDelegate());
    EXPECT_FALSE(copy->delegate());  // the delegate itself is not copied
}

TEST(TRLLogger, PrintsAtOrAboveItsLevelOneLinePerLine) {
    auto logger = base::make<TRLLogger>();
    base::LogCapture capture;
    logger->verbose("a\nb");  // level 0 prints everything
    // Assert is 6, above error, so the next error is dropped while logAssert still prints.
    logger->setLogLevel(TRLLogLevelAssert);
    logger->error("hidden");
    logger->logAssert("shown %d", 6);
    // The two-line message becomes two entries with the prefix repeated, and "hidden" is missing.
    EXPECT_EQ(capture.messages(), (std::vector<std::string>{"\t[Trail]v: a", "\t[Trail]v: b", "\t[Trail]a: shown 6"}));
    EXPECT_EQ(TRLLogger::LogLevelFromString("verbose"), 1);
    // Level names are case-sensitive; an unrecognised one falls back to 3.
    EXPECT_EQ(TRLLogger::LogLevelFromString("Verbose"), 3);
    EXPECT_EQ(TRLLogger::LogLevelFromString("assert"), 6);
}

TEST(TRLEvent, SettersRefuseBadInputAndKeepTheEventAsItWas) {
    TRLTrailFactory::reset();
    base::LogCapture capture;
    // Five characters, one short of the six an event token needs.
    auto shortToken = TRLEvent::eventWithEventToken("abcde");
    EXPECT_FALSE(shortToken->isValid());
    EXPECT_TRUE(capture.contains("Malformed Event Token 'abcde'"));

    auto event = TRLEvent::eventWithEventToken("abc123");
    ASSERT_TRUE(event->isValid());
    event->setRevenue(-1.0, "EUR");
    // The amount is printed with five decimals, hence -1.00000.
    EXPECT_TRUE(capture.contains("Invalid amount -1.00000"));
    EXPECT_FALSE(event->revenue());
    // No amount of money: NaN would pass a "below zero" check, and either would be sent as "nan" or "inf".
    for (const double amount : {std::nan(""), HUGE_VAL}) {
        event->setRevenue(amount, "EUR");
        EXPECT_FALSE(event->revenue()) << amount;
    }
    EXPECT_TRUE(capture.contains("Invalid amount nan"));
    // A valid amount is still refused when its currency is empty; the same amount with "EUR" is
    // accepted below.
    event->setRevenue(0.99, "");
    EXPECT_TRUE(capture.contains("Currency is empty"));
    event->setRevenue(0.99, "EUR");
    EXPECT_EQ(event->revenue(), 0.99);

    event->addCallbackParameter("k", "1");
    // A repeated key is a warning, not a refusal: the map ends up holding "2".
    event->addCallbackParameter("k", "2");
    EXPECT_TRUE(capture.contains("key k was overwritten"));
    event->addCallbackParameter("", "x");
    EXPECT_TRUE(capture.contains("Callback parameter key is empty"));
    // A missing value is refused before the map is touched, so the partner parameters stay empty.
    event->addPartnerParameter("p", std::nullopt);
    EXPECT_TRUE(capture.contains("Partner parameter value is missing"));
    EXPECT_EQ(event->callbackParameters(), (std::map<std::string, std::string>{{"k", "2"}}));
    EXPECT_TRUE(event->partnerParameters().empty());

    // Without a transaction id the call returns before storing anything, so even a real receipt is
    // dropped.
    event->setReceipt(base::Data{1, 2}, std::nullopt);
    EXPECT_TRUE(capture.contains("Missing transactionId"));
    EXPECT_FALSE(event->receipt());
    // Empty data with an id is accepted and remembered as an empty receipt.
    event->setReceipt(base::Data{}, "t1");
    EXPECT_TRUE(event->emptyReceipt());
    EXPECT_EQ(event->transactionId(), "t1");
    // A receipt set afterwards (the purchase's real one) is the event's receipt, not "empty".
    event->setReceipt(base::Data{'a'}, "t2");
    EXPECT_FALSE(event->emptyReceipt());
    EXPECT_EQ(event->receipt(), (base::Data{'a'}));
    EXPECT_EQ(event->transactionId(), "t2");
    EXPECT_FALSE(event->copy()->emptyReceipt());
}
