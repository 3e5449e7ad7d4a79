/*
 * Drives the trigger through real observable properties and records the phases it requests. The
 * fixture listens for the switch notification and stores each requested phase's name, so a test
 * can tell both whether the trigger fired and how often. The cases cover both wanted values,
 * objects already there when armed, duplicates, an empty list, a missing property and disarming by
 * hand.
 */
#include "game/objects/PropertyTrigger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/text/Log.h"
#include "game/objects/GameNotifications.h"
#include "game/objects/testing/LoggingItem.h"
#include "game/play/testing/NamedPhase.h"

namespace {

// Starts lit, so waiting for false needs a real change. It lists only "lit", which also makes it
// an object without a "disabled" property.
class Candle : public base::Object, public base::ObservableObject {
public:
    Candle() { listObservables({&lit}); }
    base::Observable<bool> lit{"lit", true};
};

class PropertyTriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        observer = base::NotificationCenter::defaultCenter()->addObserverForName(
            kSwitchToNewPhaseNotification, nullptr, nullptr, [this](base::Notification* n) {
                requests.push_back(NamedPhase::nameOf(dynamic_cast<VDGamePhase*>(n->object())));
            });
    }
    // The callback captures the fixture, so it is removed before the fixture goes away.
    void TearDown() override { base::NotificationCenter::defaultCenter()->removeObserver(observer.get()); }

    base::Ref<PropertyTrigger> trigger = PropertyTrigger::object();
    base::Ref<NamedPhase> next = NamedPhase::make("choosePackage", nullptr);
    std::vector<std::string> requests;
    base::Ref<base::NotificationObserver> observer;
};

TEST_F(PropertyTriggerTest, CountsChangesAfterArmingAsASetAndFiresOnce) {
    std::vector<base::Ref<LoggingItem>> places;
    std::vector<base::Ref<base::Object>> targets;
    for (int i = 0; i < 3; ++i) {
        places.push_back(LoggingItem::make("place", nullptr));
        targets.emplace_back(places.back()->dropTarget());
    }
    DropTarget* const drop[] = {places[0]->dropTarget(), places[1]->dropTarget(), places[2]->dropTarget()};
    drop[0]->setDisabled(true);  // already there when armed: does not count
    trigger->watchObjects(targets, "disabled", true, next.get());
    // Someone else watching the first place still hears the change that fires the trigger.
    int laterObserverCalls = 0;
    // Added after arming, with the counter's address as its identity, so that the trigger removes
    // its own observer while this one is still to be kept.
    drop[0]->observable<bool>("disabled")->addObserver(&laterObserverCalls, [&](bool, bool) { ++laterObserverCalls; });

    // One set of a place's disabled flag and the size of the trigger's set expected right after
    // it.
    struct Step {
        int place;
        bool disabled;
        size_t full;
    };
    const Step steps[] = {
        {0, true, 0},   // YES to YES: no change
        {1, true, 1}, {1, true, 1},  // counted once
        {1, false, 0},  // leaves the set
        {1, true, 1}, {2, true, 2},
        {0, false, 2},  // was never counted
    };
    for (const Step& s : steps) {
        drop[s.place]->setDisabled(s.disabled);
        EXPECT_EQ(trigger->fullCount(), s.full) << "place " << s.place << " disabled " << s.disabled;
    }
    // Places 1 and 2 are in the set, but place 0 has only left the wanted state, so the count
    // stands at 2 of 3.
    EXPECT_TRUE(requests.empty());

    drop[0]->setDisabled(true);  // the last one: the trigger disarms inside the announcement
    EXPECT_EQ(requests, (std::vector<std::string>{"choosePackage"}));
    EXPECT_FALSE(trigger->isArmed());
    // Two sets in the steps and the last one above; the set from true to true is announced as
    // well.
    EXPECT_EQ(laterObserverCalls, 3);  // every change of the first place
    // Only the counter's observer on the first place remains; the trigger has removed its own from
    // all three.
    for (DropTarget* d : drop) EXPECT_EQ(d->observable<bool>("disabled")->observerCount(), d == drop[0] ? 1u : 0u);

    drop[1]->setDisabled(false);
    drop[1]->setDisabled(true);
    EXPECT_EQ(requests.size(), 1u);  // after firing nothing counts
}

TEST_F(PropertyTriggerTest, WaitsForTheWantedFalseValue) {
    auto a = base::make<Candle>(), b = base::make<Candle>();
    // Counting the list as given would make the capacity 3, which two distinct candles could never
    // reach.
    trigger->watchObjects({a, b, a}, "lit", false, next.get());  // a listed twice counts once
    a->lit.set(false);
    a->lit.set(true);   // relit: out of the set
    b->lit.set(false);
    EXPECT_TRUE(requests.empty());
    // b is still in the set, so a coming back makes 2 of 2 and fires.
    a->lit.set(false);
    EXPECT_EQ(requests, (std::vector<std::string>{"choosePackage"}));
}

TEST_F(PropertyTriggerTest, NeverFiresWhenArmedWithNothingOrWithoutTheProperty) {
    // The capacity is 0, but sizes are compared only when a change arrives, and with nothing
    // watched none does.
    trigger->watchObjects({}, "disabled", true, next.get());
    EXPECT_TRUE(requests.empty());

    base::LogCapture capture;
    auto candle = base::make<Candle>();
    trigger->watchObjects({candle}, "disabled", true, next.get());
    EXPECT_TRUE(capture.contains("has no boolean property disabled"));
    // The trigger observes nothing on this candle, so putting it out has no effect.
    candle->lit.set(false);
    EXPECT_TRUE(requests.empty());

    // Disarming by hand lets go of the watched objects.
    trigger->watchObjects({candle}, "lit", false, next.get());
    trigger->unwatchObjects({candle});
    // The candle is already out, so it is relit first; the next line is then a true to false
    // change that would have fired an armed trigger.
    candle->lit.set(true);
    candle->lit.set(false);
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(candle->lit.observerCount(), 0u);
}

}  // namespace
