/*
 * Checks the records that profile operations produce, from the queue to the request body. A table
 * runs each operation against an identified instance and compares the whole record; two further
 * tests follow a charge through a flush and fill the waiting queue of an instance without an
 * identity beyond its cap.
 */
#include "analytics/TallyPeople.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "analytics/Tally.h"
#include "analytics/testing/TallyTestSupport.h"

namespace {

using tallytest::TallyTest;
using base::Value;

// Runs every case on the same instance, which is reset after each record so that the queue holds
// just the one under test. Cases with a null expectation cover arguments that must leave the queue
// empty.
TEST_F(TallyTest, PeopleOperationsBuildTheirRecords) {
    struct Case {
        const char* name;
        std::function<void(TallyPeople*)> call;
        const char* operation;
        Value expected;  // the operation's dictionary; null when nothing may be queued
    };
    // An object without an owner can queue nothing, but it still collects the automatic
    // properties, which is all that is needed to work out the expected "$set" records.
    const Value automatic = TallyPeople(nullptr).automaticPeopleProperties();
    // Builds the expectation the way the code merges: automatic entries first, then the given ones
    // on top. The "$ios_app_version" case depends on this order.
    auto withAutomatic = [&](std::initializer_list<std::pair<const std::string, Value>> entries) {
        Value merged = automatic;
        for (const auto& [k, v] : entries) merged.set(k, v);
        return merged;
    };
    const std::vector<Case> cases = {
        {"set", [](TallyPeople* p) { p->set(Value::dictionary({{"name", "Ada"}})); }, "$set", withAutomatic({{"name", "Ada"}})},
        {"set wins over automatic", [](TallyPeople* p) { p->set(Value::dictionary({{"$ios_app_version", "9"}})); }, "$set",
         withAutomatic({{"$ios_app_version", "9"}})},
        {"set to", [](TallyPeople* p) { p->setTo("age", 7); }, "$set", withAutomatic({{"age", 7}})},
        {"set to null", [](TallyPeople* p) { p->setTo("age", Value()); }, "$set", Value()},
        {"set once", [](TallyPeople* p) { p->setOnce(Value::dictionary({{"first", true}})); }, "$set_once",
         withAutomatic({{"first", true}})},
        {"add", [](TallyPeople* p) { p->increment(Value::dictionary({{"games", 1}})); }, "$add", Value::dictionary({{"games", 1}})},
        {"add by", [](TallyPeople* p) { p->incrementBy("games", 2.5); }, "$add", Value::dictionary({{"games", 2.5}})},
        {"add by null", [](TallyPeople* p) { p->incrementBy("games", Value()); }, "$add", Value()},
        {"append", [](TallyPeople* p) { p->append(Value::dictionary({{"toys", "ball"}})); }, "$append",
         Value::dictionary({{"toys", "ball"}})},
        {"union", [](TallyPeople* p) { p->unionWith(Value::dictionary({{"tags", Value::array({"a"})}})); }, "$union",
         Value::dictionary({{"tags", Value::array({"a"})}})},
        {"merge", [](TallyPeople* p) { p->merge(Value::dictionary({{"$experiments", Value::dictionary({{"1", 2}})}})); },
         "$merge", Value::dictionary({{"$experiments", Value::dictionary({{"1", 2}})}})},
        {"unset", [](TallyPeople* p) { p->unset(Value::array({"age", "name"})); }, "$unset", Value::array({"age", "name"})},
        {"delete", [](TallyPeople* p) { p->deleteUser(); }, "$delete", Value::dictionary()},
        {"clear charges", [](TallyPeople* p) { p->clearCharges(); }, "$set", withAutomatic({{"$transactions", Value::array()}})},
        {"push token", [](TallyPeople* p) { p->addPushDeviceToken(base::Data{0x0a, 0xff}); }, "$union",
         Value::dictionary({{"$ios_devices", Value::array({"0aff"})}})},
        {"empty push token", [](TallyPeople* p) { p->addPushDeviceToken({}); }, "$union", Value()},
        {"charge without amount", [](TallyPeople* p) { p->trackCharge(Value()); }, "$append", Value()},
    };
    auto tally = makeTally("tok");
    // Gives the records a distinct id, so they go to the people queue read below and not to the
    // waiting one.
    tally->identify("u");
    for (const auto& c : cases) {
        // Rounded down because the record's time is rounded to the nearest millisecond: a call at
        // 1000.4 is recorded as 1000, which would be less than an unrounded 1000.4.
        const double before = std::floor(base::Date::now().timeIntervalSince1970() * 1000);
        c.call(tally->people());
        auto queue = tally->peopleQueue();
        if (c.expected.isNull()) {
            EXPECT_TRUE(queue.empty()) << c.name;
            // Nothing was queued, so there is nothing to reset before the next case.
            continue;
        }
        ASSERT_EQ(queue.size(), 1u) << c.name;
        const Value& record = queue[0];
        const auto keys = record.keys();
        // Compares the full set of keys, so a record with a second operation or a stray key fails
        // as well.
        EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()),
                  (std::set<std::string>{"$distinct_id", "$time", "$token", c.operation}))
            << c.name;
        EXPECT_EQ(record["$token"], Value("tok")) << c.name;
        EXPECT_EQ(record["$distinct_id"], Value("u")) << c.name;
        EXPECT_TRUE(record["$time"].isReal()) << c.name;
        EXPECT_GE(record["$time"].doubleValue(), before) << c.name;
        // No remainder after division by 1, so the time is a whole number of milliseconds although
        // it is stored as a real.
        EXPECT_EQ(std::fmod(record["$time"].doubleValue(), 1.0), 0.0) << c.name;
        EXPECT_EQ(record[c.operation], c.expected) << c.name;
        // Reset touches the queues, so it runs on the serial queue that owns them. The instance is
        // identified again afterwards so that the next case starts from the same state.
        tally->serialQueue()->sync([&] { tally->reset(); });
        tally->identify("u");
    }
}

// Follows a charge to the server: the amount and the caller's own property arrive unchanged, and
// the date arrives as text.
TEST_F(TallyTest, ChargeIsAppendedWithItsDateOnTheWire) {
    auto tally = makeTally();
    tally->identify("u");
    tally->people()->trackCharge(4.5, Value::dictionary({{"sku", "cake"}}));
    tally->flush();
    drain(tally.get());
    const auto sent = batches("/engage/");
    ASSERT_EQ(sent.size(), 1u);
    // The first record of the first batch. "$transactions" holds the single charge itself and not
    // an array of charges.
    const Value& charge = sent[0][0]["$append"]["$transactions"];
    EXPECT_EQ(charge["$amount"], Value(4.5));
    EXPECT_EQ(charge["sku"], Value("cake"));
    // Only the format is checked, as the time of the call is not known exactly.
    EXPECT_TRUE(base::Date::fromISO8601(charge["$time"].asString()).has_value()) << charge["$time"].description();
}

// Without an identify the records stay in the waiting queue, and none of them reaches the people
// queue.
TEST_F(TallyTest, PeopleRecordsWaitForAnIdentityAndAreCapped) {
    auto tally = makeTally();
    // One more than the cap of 500. The record with n = 0 is dropped when the last one is added,
    // so the first one left has n = 1.
    for (int i = 0; i < 501; ++i) tally->people()->increment(Value::dictionary({{"n", i}}));
    drain(tally.get());
    ASSERT_EQ(tally->people()->unidentifiedQueue().size(), 500u);
    EXPECT_EQ(tally->people()->unidentifiedQueue()[0]["$add"]["n"], Value(1));
    EXPECT_TRUE(tally->peopleQueue().empty());
}

}  // namespace
