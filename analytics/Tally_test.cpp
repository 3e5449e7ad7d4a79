/*
 * Drives an analytics instance through its calls and checks the records that end up in its event
 * and people queues, together with the identity, super properties and timers that shape them. Most
 * tests build their own instance with makeTally, act on it, then inspect a snapshot of its state.
 * Event queues are read straight after track, while reads of super properties come after drain, so
 * that pending changes have been applied. The shared instance is the exception: it outlives its
 * test, so its checks allow for one made earlier.
 */
#include "analytics/Tally.h"

#include <gtest/gtest.h>

#include <cmath>

#include "analytics/TallyDeviceInfo.h"
#include "analytics/testing/TallyTestSupport.h"

namespace {

using tallytest::TallyTest;
using base::Value;

// Properties of the newest queued event, or a null Value when nothing is queued, since back() on
// an empty queue is undefined. The result is returned by value because the local queue is gone
// once the function returns.
Value lastProperties(Tally* tally) {
    auto queue = tally->eventsQueue();
    return queue.empty() ? Value() : queue.back()["properties"];
}

TEST_F(TallyTest, EventCarriesAutomaticPropertiesIdentityAndTime) {
    auto tally = makeTally("tok");
    // Taken before track, and its partner after the queue is read, so the event's own time must
    // lie between the two however slow the run is.
    const double before = base::Date::now().timeIntervalSince1970();
    tally->track("Opened", Value::dictionary({{"screen", "start"}}));
    const auto queue = tally->eventsQueue();
    const double after = base::Date::now().timeIntervalSince1970();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0].keys(), (std::vector<std::string>{"event", "properties"}));
    EXPECT_EQ(queue[0]["event"], Value("Opened"));
    const Value& p = queue[0]["properties"];
    EXPECT_EQ(p["token"], Value("tok"));
    EXPECT_EQ(p["distinct_id"], Value(tally->distinctId()));
    EXPECT_EQ(tally->distinctId().size(), 36u);  // a random UUID on this platform
    EXPECT_TRUE(p["time"].isInteger());
    // The bounds are rounded to the nearest second, as the event's time is expected to be. With
    // before at 100.6 the lower bound is 101, so an event stamped by cutting 100.7 down to 100
    // would fail.
    EXPECT_GE(p["time"].integerValue(), std::llround(before));  // whole seconds
    EXPECT_LE(p["time"].integerValue(), std::llround(after));
    EXPECT_EQ(p["screen"], Value("start"));
    EXPECT_EQ(p["tl_lib"], Value("iphone"));
    EXPECT_EQ(p["$lib_version"], Value("2.9.1"));
    EXPECT_EQ(p["$manufacturer"], Value("Apple"));
    EXPECT_EQ(p["$app_version"], Value("42"));
    EXPECT_EQ(p["$app_release"], Value("1.2"));
    EXPECT_EQ(p["$radio"], Value("None"));
    // These values depend on the device running the test, so only their presence is checked.
    for (const char* key : {"$os", "$os_version", "$model", "tl_device_model", "$screen_width", "$screen_height"}) {
        EXPECT_TRUE(p.contains(key)) << key;
    }
    // Keys that must be left out altogether rather than sent empty. For example, $duration is
    // missing because timeEvent was never called for this event.
    for (const char* key : {"$ios_ifa", "$carrier", "$watch_model", "tl_name_tag", "$duration"}) {
        EXPECT_FALSE(p.contains(key)) << key;
    }
}

// Automatic properties < identity and time < super properties < the caller's properties.
TEST_F(TallyTest, PropertyMergeOrder) {
    // One collision per case: the same key is supplied by two layers, and expected names the value
    // of the layer that must win. A null super or caller means that layer takes no part.
    struct Case {
        const char* name;
        Value super;
        Value caller;
        const char* key;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"super over automatic", Value::dictionary({{"$os", "X"}}), Value(), "$os", Value("X")},
        {"caller over automatic", Value(), Value::dictionary({{"tl_lib", "web"}}), "tl_lib", Value("web")},
        {"caller over super", Value::dictionary({{"k", 1}}), Value::dictionary({{"k", 2}}), "k", Value(2)},
        {"caller over time", Value(), Value::dictionary({{"time", 7}}), "time", Value(7)},
        {"super over token", Value::dictionary({{"token", "t2"}}), Value(), "token", Value("t2")},
        {"super over distinct id", Value::dictionary({{"distinct_id", "d"}}), Value(), "distinct_id", Value("d")},
    };
    auto tally = makeTally();
    for (const auto& c : cases) {
        // One instance serves every case, so the super properties of the previous case are removed
        // first; otherwise they could decide the outcome of the next.
        tally->clearSuperProperties();
        if (c.super) tally->registerSuperProperties(c.super);
        tally->track("e", c.caller);
        EXPECT_EQ(lastProperties(tally.get())[c.key], c.expected) << c.name;
    }
}

// The unnamed event plus 500 numbered ones make 501, one over the limit. The oldest, tl_event,
// must go, leaving n from 1 to 500. Had the newest been refused instead, the front would still be
// tl_event and the back would be 499.
TEST_F(TallyTest, EmptyNameBecomesDefaultAndQueueKeepsNewest500) {
    auto tally = makeTally();
    tally->track("");
    EXPECT_EQ(tally->eventsQueue().front()["event"], Value("tl_event"));
    for (int i = 1; i <= 500; ++i) tally->track("e", Value::dictionary({{"n", i}}));
    const auto queue = tally->eventsQueue();
    ASSERT_EQ(queue.size(), 500u);
    EXPECT_EQ(queue.front()["properties"]["n"], Value(1));
    EXPECT_EQ(queue.back()["properties"]["n"], Value(500));
}

TEST_F(TallyTest, TimedEventGetsDurationOnce) {
    auto tally = makeTally();
    // Read before the timer starts, so the span measured here is at least as long as the one the
    // event reports.
    const double start = base::Date::now().timeIntervalSince1970();
    tally->timeEvent("");  // ignored
    tally->timeEvent("Level");
    // An event of another name in between must neither get a duration nor use up the timer of
    // Level.
    tally->track("Other");
    tally->track("Level");
    // The first Level consumed the stored start time, so this one has nothing to measure from and
    // carries no duration.
    tally->track("Level");
    const auto queue = tally->eventsQueue();
    const double took = base::Date::now().timeIntervalSince1970() - start;
    ASSERT_EQ(queue.size(), 3u);
    EXPECT_FALSE(queue[0]["properties"].contains("$duration"));
    const Value& duration = queue[1]["properties"]["$duration"];
    EXPECT_TRUE(duration.isSinglePrecision());
    EXPECT_GE(duration.doubleValue(), 0.0);
    // The extra thousandth allows for rounding: a span of 0.0126 may be reported as 0.013,
    // slightly more than the time measured here.
    EXPECT_LE(duration.doubleValue(), took + 0.001);  // in thousandths
    EXPECT_FALSE(queue[2]["properties"].contains("$duration"));
    // Also shows that the empty name left no entry behind.
    EXPECT_TRUE(tally->timedEvents().empty());

    tally->timeEvent("Level");
    tally->clearTimedEvents();
    tally->track("Level");
    EXPECT_FALSE(lastProperties(tally.get()).contains("$duration"));
}

TEST_F(TallyTest, SuperPropertyRegistration) {
    auto tally = makeTally();
    // Traced through the calls below: a stays 1 because it is present, d is added as 4, b goes
    // from x to y because it equals the default, c stays true because it differs from its default,
    // and d is then removed.
    tally->registerSuperProperties(Value::dictionary({{"a", 1}, {"b", "x"}, {"c", true}}));
    tally->registerSuperPropertiesOnce(Value::dictionary({{"a", 2}, {"d", 4}}));          // only absent keys
    tally->registerSuperPropertiesOnce(Value::dictionary({{"b", "y"}}), Value("x"));      // equals default: replaced
    tally->registerSuperPropertiesOnce(Value::dictionary({{"c", false}}), Value("other"));  // kept
    tally->unregisterSuperProperty("d");
    drain(tally.get());
    EXPECT_EQ(tally->currentSuperProperties(), Value::dictionary({{"a", 1}, {"b", "y"}, {"c", true}}));
    tally->clearSuperProperties();
    drain(tally.get());
    EXPECT_TRUE(tally->currentSuperProperties().empty());
}

// A default matches a present value of another number kind with the same value, as the platform's numbers do.
TEST_F(TallyTest, RegisterOnceComparesNumbersByValue) {
    // present is the value already registered under k, defaultValue is what the once-only call
    // compares it with, and replaced tells whether the new text must take its place.
    struct Case {
        const char* name;
        Value present;
        Value defaultValue;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"integer and real", Value(3), Value(3.0), true},
        {"real and integer", Value(0.0), Value(0), true},
        {"float and double", Value(1.5f), Value(1.5), true},
        {"boolean and integer", Value(true), Value(1), true},
        {"numbers inside arrays", Value::array({1, 2.0}), Value::array({1.0, 2}), true},
        {"other value", Value(3), Value(3.5), false},
        {"text is not a number", Value("3"), Value(3), false},
    };
    auto tally = makeTally();
    for (const auto& c : cases) {
        // Puts k back to the case's own value, overwriting what the previous case left. The order
        // of the two calls matters: with present 3, a default of 3.0 lets "new" in, while 3.5
        // leaves the 3 alone.
        tally->registerSuperProperties(Value::dictionary({{"k", c.present}}));
        tally->registerSuperPropertiesOnce(Value::dictionary({{"k", "new"}}), c.defaultValue);
        drain(tally.get());
        EXPECT_EQ(tally->currentSuperProperties()["k"] == Value("new"), c.replaced) << c.name;
    }
}

TEST_F(TallyTest, IdentifyMovesWaitingPeopleRecords) {
    auto tally = makeTally();
    const std::string original = tally->distinctId();
    // No identify has happened yet, so the record waits in the unidentified queue without a
    // $distinct_id instead of joining the people queue.
    tally->people()->set(Value::dictionary({{"name", "Ada"}}));
    drain(tally.get());
    EXPECT_TRUE(tally->peopleQueue().empty());
    ASSERT_EQ(tally->people()->unidentifiedQueue().size(), 1u);
    EXPECT_FALSE(tally->people()->unidentifiedQueue()[0].contains("$distinct_id"));

    // An empty id is ignored and the original one stays.
    tally->identify("");
    drain(tally.get());
    EXPECT_EQ(tally->distinctId(), original);

    // Identifying stamps the waiting record with the new id and moves it to the people queue, so
    // the unidentified queue ends up empty and the data set earlier is kept.
    tally->identify("user-7");
    const auto queue = tally->peopleQueue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0]["$distinct_id"], Value("user-7"));
    EXPECT_EQ(queue[0]["$set"]["name"], Value("Ada"));
    EXPECT_TRUE(tally->people()->unidentifiedQueue().empty());
    EXPECT_EQ(tally->distinctId(), "user-7");
    EXPECT_EQ(tally->people()->distinctId(), "user-7");
}

TEST_F(TallyTest, AliasNeedsBothNames) {
    auto tally = makeTally();
    tally->createAlias("", "d");
    tally->createAlias("a", "");
    EXPECT_TRUE(tally->eventsQueue().empty());
    // The first argument becomes the alias property and the second the distinct_id; swapping them
    // would link the ids the wrong way round.
    tally->createAlias("new", "old");
    const auto queue = tally->eventsQueue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0]["event"], Value("$create_alias"));
    EXPECT_EQ(queue[0]["properties"]["distinct_id"], Value("old"));
    EXPECT_EQ(queue[0]["properties"]["alias"], Value("new"));
}

TEST_F(TallyTest, ResetForgetsIdentityAndQueues) {
    auto tally = makeTally();
    // Identifying first sends the people record below to the people queue, so the check that reset
    // empties that queue has something to clear.
    tally->identify("user-7");
    tally->setNameTag("Ada");
    tally->registerSuperProperties(Value::dictionary({{"a", 1}}));
    tally->track("e");
    tally->people()->set(Value::dictionary({{"x", 1}}));
    tally->timeEvent("t");
    tally->addShownNotification(3);
    tally->reset();
    drain(tally.get());
    // The id after a reset is not fixed, so the test only requires that the old one is gone.
    EXPECT_NE(tally->distinctId(), "user-7");
    EXPECT_EQ(tally->nameTag(), "");
    EXPECT_TRUE(tally->currentSuperProperties().empty());
    EXPECT_TRUE(tally->eventsQueue().empty());
    EXPECT_TRUE(tally->peopleQueue().empty());
    EXPECT_TRUE(tally->timedEvents().empty());
    EXPECT_TRUE(tally->shownNotifications().empty());
    EXPECT_EQ(tally->people()->distinctId(), "");
}

TEST_F(TallyTest, PushAndAppLinkEvents) {
    auto tally = makeTally();
    // A push counts as a campaign only with both m and c under mp. The first payload lacks c and
    // the second lacks mp, so only the third adds an event, with c as campaign_id and m as
    // message_id.
    tally->trackPushNotification(Value::dictionary({{"mp", Value::dictionary({{"m", 5}})}}));  // no "c"
    tally->trackPushNotification(Value::dictionary({{"aps", 1}}));
    tally->trackPushNotification(Value::dictionary({{"mp", Value::dictionary({{"m", 5}, {"c", 9}})}}));
    auto* center = base::NotificationCenter::defaultCenter();
    // The link event is tracked under its name with a $ in front, and its event_args become the
    // properties. The two posts after it, one with another name and one without event_args, add
    // nothing.
    center->postNotificationName("com.applinks.measurement_event", nullptr,
                                 Value::dictionary({{"event_name", "al_nav_in"}, {"event_args", Value::dictionary({{"u", 1}})}}));
    center->postNotificationName("com.applinks.measurement_event", nullptr,
                                 Value::dictionary({{"event_name", "other"}, {"event_args", Value::dictionary()}}));
    center->postNotificationName("com.applinks.measurement_event", nullptr, Value::dictionary({{"event_name", "al_nav_out"}}));
    const auto queue = tally->eventsQueue();
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0]["event"], Value("$campaign_received"));
    EXPECT_EQ(queue[0]["properties"]["campaign_id"], Value(9));
    EXPECT_EQ(queue[0]["properties"]["message_id"], Value(5));
    EXPECT_EQ(queue[0]["properties"]["message_type"], Value("push"));
    EXPECT_EQ(queue[1]["event"], Value("$al_nav_in"));
    EXPECT_EQ(queue[1]["properties"]["u"], Value(1));
}

TEST_F(TallyTest, LaunchWithPushPayloadTracksAppOpen) {
    const Value options = Value::dictionary(
        {{"UIApplicationLaunchOptionsRemoteNotificationKey", Value::dictionary({{"mp", Value::dictionary({{"m", 1}, {"c", 2}})}})}});
    // Created directly so that the launch options can be passed in. Creation itself tracks the
    // event, and the single entry shows that a launch from a push is not also recorded as
    // $campaign_received.
    auto tally = Tally::create("tok", options, 0);
    const auto queue = tally->eventsQueue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue[0]["event"], Value("$app_open"));
}

TEST_F(TallyTest, SharedInstanceIsMadeOnce) {
    // It lives for the process: a test before this one (or this one, repeated) may have made it.
    Tally* const earlier = Tally::sharedInstance();
    Tally* first = Tally::sharedInstanceWithToken("first");
    ASSERT_NE(first, nullptr);
    // Never reach a real host from a test, whatever runs after this one in the process.
    first->setServerURL("http://127.0.0.1:9");
    first->setDecideURL("http://127.0.0.1:9");
    // An instance made earlier keeps its own token, so "first" can be expected only when this call
    // created it.
    if (earlier) {
        EXPECT_EQ(first, earlier);
    } else {
        EXPECT_EQ(first->apiToken(), "first");
    }
    // Once the instance exists, a different token is ignored and the same object comes back.
    EXPECT_EQ(Tally::sharedInstanceWithToken("second"), first);
    EXPECT_EQ(Tally::sharedInstance(), first);
    EXPECT_NE(first->apiToken(), "second");
    EXPECT_EQ(first->flushInterval(), 60u);
}

TEST_F(TallyTest, DescriptionHidesMostOfTheToken) {
    auto tally = makeTally("abcdef123456");
    // The full token must not appear, yet its first four characters remain so that instances can
    // be told apart in a log.
    EXPECT_EQ(tally->description().find("abcdef123456"), std::string::npos);
    EXPECT_NE(tally->description().find("abcd"), std::string::npos);
    // The people object names the token the same way, not its instance's whole description.
    const std::string people = tally->people()->description();
    EXPECT_TRUE(people.starts_with("<TallyPeople: ")) << people;
    EXPECT_TRUE(people.ends_with(" abcd...>")) << people;
    EXPECT_EQ(people.find("<Tally:"), std::string::npos) << people;
}

// Only the platform's prefix is cut off: a name without it passes unchanged, and no radio at all
// gives the text None rather than an empty value.
TEST(TallyDeviceInfo, RadioDropsThePlatformPrefix) {
    EXPECT_EQ(TallyDeviceInfo::currentRadio("CTRadioAccessTechnologyLTE"), "LTE");
    EXPECT_EQ(TallyDeviceInfo::currentRadio("Edge"), "Edge");
    EXPECT_EQ(TallyDeviceInfo::currentRadio(std::nullopt), "None");
}

TEST_F(TallyTest, WifiFollowsReachability) {
    struct Case {
        uint32_t flags;
        bool wifi;
    };
    auto tally = makeTally();
    // Reachable counts as wifi only without the WWAN flag, which marks a cellular connection. The
    // cases share one instance, so going from true to false also shows that the property follows
    // each change.
    for (const Case c : {Case{base::NetworkReachabilityFlagsReachable, true},
                         Case{base::NetworkReachabilityFlagsReachable | base::NetworkReachabilityFlagsIsWWAN, false},
                         Case{0, false}}) {
        tally->reachabilityChanged(c.flags);
        EXPECT_EQ(tally->automaticProperties()["$wifi"], Value(c.wifi)) << c.flags;
    }
}

}  // namespace
