/*
 * Checks the dictionary through small objects that describe themselves by name. One test takes a
 * single dictionary through replacing, removing, inserting and copying, so each expectation builds
 * on the steps before it. The other fixes the exact text of the description.
 */
#include "game/objects/OrderedDictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Named : public base::Object {
public:
    explicit Named(std::string n) : name(std::move(n)) {}
    std::string description() const override { return name; }
    std::string name;
};

using Keys = std::vector<std::string>;

// reverseKeys gives a view, so its keys are copied into a vector that can be compared with a plain
// list.
Keys reversed(const OrderedDictionary<Named>& d) {
    Keys keys;
    for (const std::string& k : d.reverseKeys()) keys.push_back(k);
    return keys;
}

TEST(OrderedDictionary, KeepsArrivalOrder) {
    auto d = OrderedDictionary<Named>::dictionaryWithCapacity(10);
    for (const char* k : {"k1", "k2", "k3"}) d->setObject(base::make<Named>(std::string("old ") + k), k);
    EXPECT_EQ(d->keys(), (Keys{"k1", "k2", "k3"}));
    EXPECT_EQ(reversed(*d), (Keys{"k3", "k2", "k1"}));

    d->setObject(base::make<Named>("new k1"), "k1");  // replacing keeps the place
    EXPECT_EQ(d->keys(), (Keys{"k1", "k2", "k3"}));
    EXPECT_EQ(d->objectForKey("k1")->name, "new k1");
    d->removeObjectForKey("k2");
    d->removeObjectForKey("absent");
    d->setObject(nullptr, "k4");  // ignored
    EXPECT_EQ(d->keys(), (Keys{"k1", "k3"}));
    EXPECT_EQ(d->objectForKey("k2"), nullptr);
    EXPECT_EQ(d->count(), 2u);

    // A present key moves; an index past the end changes nothing.
    EXPECT_TRUE(d->insertObject(base::make<Named>("k3 first"), "k3", 0));
    EXPECT_EQ(d->keys(), (Keys{"k3", "k1"}));
    EXPECT_EQ(d->count(), 2u);
    // k3 is already present, so only one other key counts: the highest index it may take is 2 - 1
    // = 1.
    EXPECT_FALSE(d->insertObject(base::make<Named>("k3"), "k3", 2));
    // k5 is new, so index 2, equal to the count, is allowed and appends it.
    EXPECT_TRUE(d->insertObject(base::make<Named>("k5"), "k5", 2));
    // With three keys the highest index for a new one is 3.
    EXPECT_FALSE(d->insertObject(base::make<Named>("k6"), "k6", 4));
    EXPECT_EQ(d->keys(), (Keys{"k3", "k1", "k5"}));
    EXPECT_EQ(d->keyAtIndex(1), "k1");

    // A copy is its own dictionary.
    auto copy = d->copy();
    copy->removeObjectForKey("k1");
    EXPECT_EQ(d->count(), 3u);
    EXPECT_EQ(copy->keys(), (Keys{"k3", "k5"}));
}

TEST(OrderedDictionary, DescribesItsEntriesInOrderWithIndent) {
    auto d = OrderedDictionary<Named>::dictionaryWithCapacity();
    d->setObject(base::make<Named>("tray"), "cakeTray");
    d->setObject(base::make<Named>("spot"), "cakeSpot");
    EXPECT_EQ(d->description(), "{\n    cakeTray = tray;\n    cakeSpot = spot;\n}\n");
    // Level 1 puts four spaces before the braces and eight before the entries.
    EXPECT_EQ(d->descriptionWithIndent(1), "    {\n        cakeTray = tray;\n        cakeSpot = spot;\n    }\n");
}

}  // namespace
