/*
 * Exercises the notification centre through its public calls: filtering, removal, target lifetime,
 * executors and posts from several threads. Most tests use a centre of their own, so registrations
 * cannot leak between them. Observers append names or bump counters, and the tests compare these
 * after each post; without an executor delivery is synchronous, so no waiting is needed. Several
 * lifetime tests show a forbidden call only as a use after free, and so depend on a build with
 * AddressSanitizer for their full effect.
 */
#include "base/core/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace base {
namespace {

// Derives from Object, so addObserver takes the branch that holds its target weakly.
class Listener : public Object {
public:
    void onNote(Notification* n) { seen.push_back(n->name()); }
    std::vector<std::string> seen;
};

// Not an Object: held as a plain pointer.
struct PlainListener {
    void onNote(Notification* n) { seen.push_back(n->name()); }
    std::vector<std::string> seen;
};

// An Object that is not the first base, so its pointer differs from its Object's.
struct Delegate {
    virtual ~Delegate() = default;
};
// Delegate comes first and has a virtual table, so converting this pointer to Object* changes the
// address. Registration and removal must therefore both use the T* value, or removal would find
// nothing.
class MixedListener : public Delegate, public Object {
public:
    void onNote(Notification* n) { seen.push_back(n->name()); }
    std::vector<std::string> seen;
};

// Counts its calls outside itself and reads its own members in each, so a call after it died shows under ASan.
class Forgetful : public Object {
public:
    // The hook runs inside onNote before any member is read again, which lets a test drop the last
    // reference in the middle of a call.
    Forgetful(int& calls, std::function<void()> whileTold = nullptr) : _calls(calls), _whileTold(std::move(whileTold)) {}
    void onNote(Notification*) {
        if (_whileTold) _whileTold();
        // The name holds one character, so each call adds exactly 1 while still reading memory
        // that the object owns.
        _calls += static_cast<int>(_name.size());
    }

private:
    int& _calls;
    std::function<void()> _whileTold;
    std::string _name = "x";
};

// Four observers cover the combinations of a given or open name and object, and four posts vary
// both.
TEST(NotificationCenter, FiltersByNameAndObject) {
    NotificationCenter center;
    const Ref<Object> glass = make<Object>();
    const Ref<Object> other = make<Object>();
    std::vector<std::string> anyName, byName, byObject, byBoth;
    // Returns a block that appends to the given vector by reference, so the vectors must outlive
    // the posts.
    auto record = [](std::vector<std::string>& into) {
        return [&into](Notification* n) { into.push_back(n->name()); };
    };
    const auto t1 = center.addObserverForName("", nullptr, nullptr, record(anyName));
    const auto t2 = center.addObserverForName("GlassFullNotification", nullptr, nullptr, record(byName));
    const auto t3 = center.addObserverForName("", glass.get(), nullptr, record(byObject));
    const auto t4 = center.addObserverForName("GlassFullNotification", glass.get(), nullptr, record(byBoth));

    center.postNotificationName("GlassFullNotification", glass.get());
    center.postNotificationName("GlassFullNotification", other.get());
    center.postNotificationName("ApplyTheme", glass.get());
    center.postNotificationName("ApplyTheme", nullptr);

    // All four posts reach the open observer. The name filter passes the first two, the object
    // filter passes the first and third, and both together pass only the first.
    EXPECT_EQ(anyName.size(), 4u);
    EXPECT_EQ(byName, (std::vector<std::string>{"GlassFullNotification", "GlassFullNotification"}));
    EXPECT_EQ(byObject, (std::vector<std::string>{"GlassFullNotification", "ApplyTheme"}));
    EXPECT_EQ(byBoth, std::vector<std::string>{"GlassFullNotification"});
}

// Checks that the query applies the same filters as a post, including wildcards, without posting
// anything.
TEST(NotificationCenter, HasObserversIsWhetherAPostWouldReachOne) {
    NotificationCenter center;
    const Ref<Object> glass = make<Object>();
    const Ref<Object> other = make<Object>();
    EXPECT_FALSE(center.hasObservers("GlassFullNotification", glass.get()));
    const auto byBoth = center.addObserverForName("GlassFullNotification", glass.get(), nullptr, [](Notification*) {});
    EXPECT_TRUE(center.hasObservers("GlassFullNotification", glass.get()));
    EXPECT_FALSE(center.hasObservers("GlassFullNotification", other.get()));
    EXPECT_FALSE(center.hasObservers("ApplyTheme", glass.get()));
    // This observer is open in name but bound to the other object, so "ApplyTheme" is observed for
    // that poster and still not for glass.
    const auto anyName = center.addObserverForName("", other.get(), nullptr, [](Notification*) {});
    EXPECT_TRUE(center.hasObservers("ApplyTheme", other.get()));
    EXPECT_FALSE(center.hasObservers("ApplyTheme", glass.get()));
    center.removeObserver(byBoth.get());
    center.removeObserver(anyName.get());
    EXPECT_FALSE(center.hasObservers("GlassFullNotification", glass.get()));
    EXPECT_FALSE(center.hasObservers("ApplyTheme", other.get()));
}

TEST(NotificationCenter, NotificationCarriesNameRetainedObjectAndUserInfo) {
    NotificationCenter center;
    const Ref<Object> sprite = make<Object>();
    Ref<Notification> kept;
    // Storing the notification in a Ref keeps it alive after the post, so its contents can be
    // examined outside the block.
    const auto token = center.addObserverForName("PreviewTheme", nullptr, nullptr, [&](Notification* n) { kept = n; });
    center.postNotificationName("PreviewTheme", sprite.get(), Value::dictionary({{"theme", "Princess"}}));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name(), "PreviewTheme");
    EXPECT_EQ(kept->object(), sprite.get());
    EXPECT_EQ(kept->userInfo(), Value::dictionary({{"theme", "Princess"}}));
    EXPECT_EQ(sprite->retainCount(), 2u);  // ours and the notification's

    // The second post replaces the kept notification; without a userInfo argument the value
    // defaults to null.
    center.postNotificationName("PreviewTheme", nullptr);
    EXPECT_TRUE(kept->userInfo().isNull());
}

// Registers one target twice and another once, then removes step by step to show that each removal
// touches only what it names.
TEST(NotificationCenter, TargetObserversAndTheirRemoval) {
    NotificationCenter center;
    Listener a, b;
    const Ref<Object> source = make<Object>();
    center.addObserver(&a, &Listener::onNote, "AddGameObjects", nullptr);
    center.addObserver(&a, &Listener::onNote, "RemoveGameObjects", source.get());
    center.addObserver(&b, &Listener::onNote, "AddGameObjects", nullptr);

    center.postNotificationName("AddGameObjects", nullptr);
    center.postNotificationName("RemoveGameObjects", source.get());
    EXPECT_EQ(a.seen, (std::vector<std::string>{"AddGameObjects", "RemoveGameObjects"}));

    // Removing one name and object leaves the target's other registrations.
    center.removeObserver(&a, "RemoveGameObjects", source.get());
    center.postNotificationName("RemoveGameObjects", source.get());
    center.postNotificationName("AddGameObjects", nullptr);
    // a had two entries and gains one from "AddGameObjects"; the removed "RemoveGameObjects"
    // registration adds nothing. b has now seen both "AddGameObjects" posts.
    EXPECT_EQ(a.seen.size(), 3u);
    EXPECT_EQ(b.seen.size(), 2u);

    center.removeObserver(&a);
    center.postNotificationName("AddGameObjects", nullptr);
    // a stays at 3 because its last registration is gone, while b goes from 2 to 3.
    EXPECT_EQ(a.seen.size(), 3u);
    EXPECT_EQ(b.seen.size(), 3u);

    // Targets that are not Objects, and Objects that are not their first base, are removed by their own pointer.
    PlainListener plain;
    MixedListener mixed;
    center.addObserver(&plain, &PlainListener::onNote, "AddGameObjects", nullptr);
    center.addObserver(&mixed, &MixedListener::onNote, "AddGameObjects", nullptr);
    center.postNotificationName("AddGameObjects", nullptr);
    center.removeObserver(&plain);
    center.removeObserver(&mixed);
    center.postNotificationName("AddGameObjects", nullptr);
    // Each saw the post before its removal and not the one after it.
    EXPECT_EQ(plain.seen.size(), 1u);
    EXPECT_EQ(mixed.seen.size(), 1u);
}

// An Object target is held weakly: one that dies without removing itself is not called again, whether it died
// between posts or during a post, by an earlier observer of it.
TEST(NotificationCenter, ObjectTargetThatDiesWithoutRemovingItselfIsNotCalled) {
    NotificationCenter center;
    int calls = 0;
    Ref<Forgetful> between = make<Forgetful>(calls);
    center.addObserver(between.get(), &Forgetful::onNote, "P", nullptr);
    center.postNotificationName("P", nullptr);
    EXPECT_EQ(calls, 1);
    // Drops the last reference without calling removeObserver, leaving a registration whose weak
    // reference can no longer be locked.
    between.reset();
    center.postNotificationName("P", nullptr);  // under ASan a call would be a use after free
    // The previous post found the target dead and dropped its entry, so this one has no
    // registration left to try.
    center.postNotificationName("P", nullptr);
    EXPECT_EQ(calls, 1);

    Ref<Forgetful> during = make<Forgetful>(calls);
    // Registered before the target, so it runs first. The post has already copied both entries by
    // then, and only the failed weak lock prevents the call.
    const auto killer = center.addObserverForName("Q", nullptr, nullptr, [&](Notification*) { during.reset(); });
    center.addObserver(during.get(), &Forgetful::onNote, "Q", nullptr);
    center.postNotificationName("Q", nullptr);
    EXPECT_EQ(calls, 1);
}

// One whose last reference goes while it is told (here by itself; as well by another thread while a post from
// elsewhere tells it) lives until the call returns.
TEST(NotificationCenter, ObjectTargetLivesUntilItsCallReturns) {
    NotificationCenter center;
    int calls = 0;
    Ref<Forgetful> owner;
    // The hook resets the variable that owns the object. During the call the delivery's own strong
    // reference is then the last one, and it is released once onNote has returned.
    owner = make<Forgetful>(calls, [&] { owner.reset(); });
    const Weak<Forgetful> gone(owner);
    center.addObserver(owner.get(), &Forgetful::onNote, "P", nullptr);
    center.postNotificationName("P", nullptr);  // under ASan reading its member after the reset would be a use after free
    EXPECT_EQ(calls, 1);
    // Expired shows that the delivery kept the object only for the call and left no lasting
    // reference behind.
    EXPECT_TRUE(gone.expired());
}

// Two blocks under the same name differ only by token, so removing one must leave the other
// registered.
TEST(NotificationCenter, TokenRemovesItsBlockAndKeepsOthers) {
    NotificationCenter center;
    int first = 0, second = 0;
    const auto t1 = center.addObserverForName("X", nullptr, nullptr, [&](Notification*) { ++first; });
    const auto t2 = center.addObserverForName("X", nullptr, nullptr, [&](Notification*) { ++second; });
    center.removeObserver(t1.get());
    center.postNotificationName("X", nullptr);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// The returned token is discarded at once; the centre's own reference keeps the registration, so
// the block still runs.
TEST(NotificationCenter, BlockObserverOutlivesDroppedToken) {
    NotificationCenter center;
    int calls = 0;
    (void)center.addObserverForName("X", nullptr, nullptr, [&](Notification*) { ++calls; });
    center.postNotificationName("X", nullptr);
    EXPECT_EQ(calls, 1);
}

// Covers an observer removing a later one and an observer removing itself, both while the post is
// going through its copied list.
TEST(NotificationCenter, RemovalDuringPost) {
    NotificationCenter center;
    std::vector<std::string> order;
    // Declared before the blocks that capture them by reference; they are filled in by the
    // registrations below, before the first post reads them.
    Ref<NotificationObserver> self, later;
    const auto first = center.addObserverForName("P", nullptr, nullptr, [&](Notification*) {
        order.push_back("first");
        center.removeObserver(later.get());  // one later in the list
    });
    self = center.addObserverForName("P", nullptr, nullptr, [&](Notification*) {
        order.push_back("self");
        center.removeObserver(self.get());  // itself, while running
    });
    later = center.addObserverForName("P", nullptr, nullptr, [&](Notification*) { order.push_back("later"); });

    // In this post "first" removes "later" before its turn, then "self" runs and removes itself.
    center.postNotificationName("P", nullptr);
    // Only "first" is still registered; its repeated removal of "later" finds nothing and has no
    // effect.
    center.postNotificationName("P", nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "self", "first"}));
}

// Unlike the weak-target tests, the target is removed explicitly before it is destroyed, so the
// entry's removed flag stops the delivery before the target is looked at.
TEST(NotificationCenter, TargetRemovedAndDestroyedByEarlierObserverIsNotCalled) {
    NotificationCenter center;
    auto doomed = std::make_unique<Listener>();
    const auto killer = center.addObserverForName("P", nullptr, nullptr, [&](Notification*) {
        center.removeObserver(doomed.get());
        doomed.reset();
    });
    center.addObserver(doomed.get(), &Listener::onNote, "P", nullptr);
    center.postNotificationName("P", nullptr);  // under ASan a call would be a use after free
    EXPECT_FALSE(doomed);
}

TEST(NotificationCenter, ObserverAddedDuringPostWaitsForTheNextPost) {
    NotificationCenter center;
    int added = 0;
    std::vector<Ref<NotificationObserver>> tokens;
    tokens.push_back(center.addObserverForName("P", nullptr, nullptr, [&](Notification*) {
        // Adds the inner observer only once: the first post finds one token, later posts find two.
        // Without this test each post would add another observer and the count would grow.
        if (tokens.size() == 1)
            tokens.push_back(center.addObserverForName("P", nullptr, nullptr, [&](Notification*) { ++added; }));
    }));
    center.postNotificationName("P", nullptr);
    // The post had copied its targets before the new observer joined the list, so that observer
    // was not told.
    EXPECT_EQ(added, 0);
    center.postNotificationName("P", nullptr);
    EXPECT_EQ(added, 1);
}

// The executor only stores tasks, so the test decides when deliveries run and can remove an
// observer between the post and its delivery.
TEST(NotificationCenter, ExecutorRunsBlockLaterAndSkipsRemovedObservers) {
    NotificationCenter center;
    std::deque<std::function<void()>> queue;
    auto executor = [&](std::function<void()> task) { queue.push_back(std::move(task)); };
    std::vector<std::string> seen;
    const Ref<Object> obj = make<Object>();
    const auto kept = center.addObserverForName("Q", nullptr, executor, [&](Notification* n) { seen.push_back(n->name()); });
    const auto dropped = center.addObserverForName("Q", nullptr, executor, [&](Notification*) { seen.push_back("dropped"); });

    center.postNotificationName("Q", obj.get());
    EXPECT_TRUE(seen.empty());
    // Each matching observer gets a task of its own, even though both use the same executor.
    ASSERT_EQ(queue.size(), 2u);
    // The task for this observer is already queued; it still runs below, but finds the removed
    // flag set and skips the block.
    center.removeObserver(dropped.get());
    while (!queue.empty()) {
        queue.front()();
        // Popping destroys the finished task together with its reference to the notification. That
        // is what lets the retain count of obj fall back to 1 in the last check.
        queue.pop_front();
    }
    EXPECT_EQ(seen, std::vector<std::string>{"Q"});
    EXPECT_EQ(obj->retainCount(), 1u);  // the queued notification let go of it
}

// Checks that concurrent posts lose and repeat no delivery to a steady observer while the list
// changes under them.
TEST(NotificationCenter, PostingFromOtherThreads) {
    NotificationCenter center;
    // The block runs on all four posting threads without the centre's lock, so a plain int would
    // be a data race.
    std::atomic<int> calls{0};
    std::atomic<bool> stop{false};
    const auto token = center.addObserverForName("T", nullptr, nullptr, [&](Notification*) { ++calls; });
    // Observers come and go while four threads post.
    std::thread churn([&] {
        while (!stop) {
            // These observers do nothing when called, so however many posts reach them, the
            // expected total stays exact.
            auto t = center.addObserverForName("T", nullptr, nullptr, [](Notification*) {});
            center.removeObserver(t.get());
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < 4; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < 500; ++i) center.postNotificationName("T", nullptr);
        });
    for (auto& p : posters) p.join();
    // Set only after the posters have finished, so observers can come and go for as long as posts
    // are made.
    stop = true;
    churn.join();
    // Four threads with 500 posts each give 2000 calls of the steady observer.
    EXPECT_EQ(calls.load(), 2000);
}

TEST(NotificationCenter, ObjectMayPostFromItsDestructor) {
    struct Dying : Object {
        // The retain count is already 0 here. Taking a reference would bring back a dying object,
        // so the notification carries only the plain pointer.
        ~Dying() override { NotificationCenter::defaultCenter()->postNotificationName("Dying", this); }
    };
    int calls = 0;
    const auto token = NotificationCenter::defaultCenter()->addObserverForName("Dying", nullptr, nullptr,
                                                                               [&](Notification* n) {
                                                                                   ++calls;
                                                                                   // The pointer is tested while the post is still
                                                                                   // running inside the destructor, the only time at
                                                                                   // which it refers to the object.
                                                                                   EXPECT_NE(n->object(), nullptr);
                                                                               });
    // Releases the only reference, so the destructor and its post both run within this statement.
    make<Dying>().reset();
    // The default centre outlives the test, and the block captures a local counter by reference,
    // so the registration must go before the function returns.
    NotificationCenter::defaultCenter()->removeObserver(token.get());
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace base
