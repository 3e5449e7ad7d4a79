/*
 * Checks what observers are told, in which order, and how properties are found by key. Lamp
 * supplies two listed properties of different types; handlers append to a vector of strings, so
 * one comparison covers both the calls made and their sequence. The addresses passed as observers
 * serve purely as removal tags.
 */
#include "base/core/Observable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace base {
namespace {

class Lamp : public ObservableObject {
public:
    // Members are constructed before this body runs, so the listed pointers refer to live
    // properties.
    Lamp() { listObservables({&lit, &name}); }
    Observable<bool> lit{"lit"};
    Observable<std::string> name{"name", "lamp"};
};

TEST(Observable, AnnouncesEverySetWithOldAndNewButNotSilentOnes) {
    Lamp lamp;
    std::vector<std::string> seen;
    lamp.lit.addObserver(&seen, [&](bool was, bool now) {
        seen.push_back(std::to_string(was) + ">" + std::to_string(now));
    });
    lamp.lit.set(true);
    lamp.lit.set(true);  // equal values are announced too
    lamp.lit.setSilently(false);
    // The silent set already stored false, so the old value reported here is false: "0>0".
    lamp.lit.set(false);
    EXPECT_EQ(seen, (std::vector<std::string>{"0>1", "1>1", "0>0"}));
    EXPECT_FALSE(lamp.lit.get());
}

TEST(Observable, FindsPropertiesByKeyAndType) {
    Lamp lamp;
    EXPECT_EQ(lamp.observable<bool>("lit"), &lamp.lit);
    EXPECT_EQ(lamp.observable<std::string>("name"), &lamp.name);
    EXPECT_EQ(lamp.observable<bool>("name"), nullptr);  // another type
    EXPECT_EQ(lamp.observableForKey("colour"), nullptr);
}

TEST(Observable, ObserversMayRemoveThemselvesAndOthersWhileAChangeIsAnnounced) {
    Lamp lamp;
    std::vector<std::string> seen;
    int first = 0, second = 0, third = 0;
    lamp.lit.addObserver(&first, [&](bool, bool) {
        seen.push_back("first");
        // Drops the entry from the list while its handler runs; the snapshot in set() shares
        // ownership, so the lambda and its captures survive the call.
        lamp.removeObserverFromAll(&first);  // itself, from inside its own call
        lamp.lit.removeObserver(&second);    // a later one: not called any more
    });
    lamp.lit.addObserver(&second, [&](bool, bool) { seen.push_back("second"); });
    lamp.lit.addObserver(&third, [&](bool, bool) {
        seen.push_back("third");
        lamp.lit.addObserver(&first, [&](bool, bool) { seen.push_back("added"); });  // from the next set on
    });
    lamp.lit.set(true);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "third"}));
    seen.clear();
    lamp.lit.set(false);
    EXPECT_EQ(seen, (std::vector<std::string>{"third", "added"}));
}

TEST(Observable, ANestedSetIsAnnouncedAtOnceAndLaterObserversSeeTheirOwnValues) {
    Observable<int> level{"level"};
    std::vector<std::string> seen;
    level.addObserver(&seen, [&](int was, int now) {
        seen.push_back("a " + std::to_string(was) + ">" + std::to_string(now));
        // The inner set(2) runs through both observers before the outer loop reaches b. That gives
        // "a 1>2", "b 1>2", then "b 0>1" from the outer call's saved values, while the stored
        // value stays 2.
        if (now == 1) level.set(2);
    });
    level.addObserver(&level, [&](int was, int now) {
        seen.push_back("b " + std::to_string(was) + ">" + std::to_string(now));
    });
    level.set(1);
    EXPECT_EQ(seen, (std::vector<std::string>{"a 0>1", "a 1>2", "b 1>2", "b 0>1"}));
    EXPECT_EQ(level.get(), 2);
}

}  // namespace
}  // namespace base
