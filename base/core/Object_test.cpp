/*
 * Checks reference counting, weak handles and autorelease pools through objects whose destructors
 * leave a visible trace. Tracked and Chain increment an int borrowed from the test, so that int is
 * declared before the handles and pools that may still release an object at scope end. Inner
 * scopes, reset() and drains fix the moment of release, and the tests then compare deaths and
 * counts.
 */
#include "base/core/Object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "base/core/AutoreleasePool.h"
#include "base/core/Ref.h"

namespace base {
namespace {

struct Tracked : Object {
    explicit Tracked(int* deaths) : deaths(deaths) {}
    ~Tracked() override { ++*deaths; }
    int* deaths;
};

struct Child : Tracked {
    using Tracked::Tracked;
};

TEST(Object, RefCountsAndDestroysAtZero) {
    int deaths = 0;
    {
        Ref<Tracked> a = make<Tracked>(&deaths);
        EXPECT_EQ(a->retainCount(), 1u);
        // The copy raises the count from 1 to 2; the move below transfers b's reference, so it
        // stays 2. At the closing brace c and a release in turn, 2 to 1 to 0: one death.
        Ref<Tracked> b = a;
        EXPECT_EQ(a->retainCount(), 2u);
        Ref<Tracked> c = std::move(b);
        EXPECT_EQ(a->retainCount(), 2u);
        EXPECT_FALSE(b);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(Object, RetainedObjectSurvivesItsCreator) {
    int deaths = 0;
    Tracked* raw = nullptr;
    {
        Ref<Tracked> creator = make<Tracked>(&deaths);
        raw = creator.get();
        // Raises the count to 2, so the creator's release leaves 1 and raw stays valid until its
        // own release.
        raw->retain();
    }
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(raw->retainCount(), 1u);
    raw->release();
    EXPECT_EQ(deaths, 1);
}

TEST(Object, UpcastAndCheckedDowncast) {
    int deaths = 0;
    Ref<Tracked> base = make<Child>(&deaths);
    EXPECT_TRUE(dynamic_ref_cast<Child>(base));
    Ref<Tracked> plain = make<Tracked>(&deaths);
    EXPECT_FALSE(dynamic_ref_cast<Child>(plain));
}

TEST(Object, DescriptionNamesTheClass) {
    int deaths = 0;
    auto obj = make<Child>(&deaths);
    EXPECT_EQ(obj->className(), "Child");
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // varying address out.
    EXPECT_EQ(obj->description().rfind("<Child: 0x", 0), 0u);
}

TEST(Weak, ZeroesWhenTheObjectDies) {
    int deaths = 0;
    Weak<Tracked> weak;
    {
        auto strong = make<Tracked>(&deaths);
        weak = strong;
        Weak<Tracked> copy = weak;
        EXPECT_EQ(copy.lock().get(), strong.get());
        EXPECT_EQ(strong->retainCount(), 1u);  // lock() gave its reference back
    }
    EXPECT_EQ(deaths, 1);
    // This handle keeps the control alive after the object; the destructor has nulled the
    // control's object pointer.
    EXPECT_FALSE(weak.lock());
    EXPECT_TRUE(weak.expired());
}

TEST(Weak, LockRacingWithReleaseNeverResurrects) {
    for (int round = 0; round < 200; ++round) {
        int deaths = 0;
        auto strong = make<Tracked>(&deaths);
        Weak<Tracked> weak = strong;
        // The locker may briefly hold the last reference, and then the destructor runs on its
        // thread. deaths is therefore read after join(), when both threads have given up their
        // references.
        std::thread locker([&] {
            for (int i = 0; i < 100; ++i) {
                if (auto r = weak.lock()) {
                    EXPECT_GE(r->retainCount(), 1u);
                }
            }
        });
        strong.reset();
        locker.join();
        EXPECT_EQ(deaths, 1);
        EXPECT_FALSE(weak.lock());
    }
}

// Stops by handing a weak reference to itself to work it leaves behind, as a destructor that cancels its timers
// may. Lives in storage of its own that its deletion fills with other bytes, as the next allocation would.
struct HandsOutWeakSelf : Object {
    explicit HandsOutWeakSelf(Weak<HandsOutWeakSelf>* left) : left(left) {}
    ~HandsOutWeakSelf() override { *left = Weak<HandsOutWeakSelf>(this); }
    static void* operator new(size_t size) {
        if (size > sizeof storage) throw std::bad_alloc();
        return storage;
    }
    // The fill makes a stale read visible: a count read from these bytes would be 0xA5A5A5A5, not
    // 0, so tryRetain() would succeed and lock() would return a non-null pointer if the control
    // still named the object.
    static void operator delete(void* p, size_t size) { std::memset(p, 0xA5, size); }

    alignas(std::max_align_t) static inline unsigned char storage[256];
    Weak<HandsOutWeakSelf>* left;
};

TEST(Weak, MadeWhileItsObjectIsDestroyedReadsAsDead) {
    Weak<HandsOutWeakSelf> left;
    make<HandsOutWeakSelf>(&left).reset();
    Ref<HandsOutWeakSelf> revived = left.lock();
    EXPECT_FALSE(revived);
    (void)revived.detach();  // what was revived is no object: nothing to release
    EXPECT_TRUE(left.expired());
}

TEST(AutoreleasePool, DrainsNestedPoolsInnermostFirst) {
    int deaths = 0;
    AutoreleasePool outer;
    // The pool takes over the sole reference, so kept is a borrowed pointer, valid until outer
    // drains.
    Tracked* kept = make<Tracked>(&deaths).autorelease();
    {
        AutoreleasePool inner;
        make<Tracked>(&deaths).autorelease();
        EXPECT_EQ(inner.size(), 1u);
        EXPECT_EQ(deaths, 0);
    }
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(kept->retainCount(), 1u);
    outer.drain();
    EXPECT_EQ(deaths, 2);
}

struct Chain : Object {
    explicit Chain(int* deaths) : deaths(deaths) {}
    ~Chain() override {
        ++*deaths;
        // Autoreleasing during a drain lands in the same pool and is released too.
        if (*deaths < 3) make<Chain>(deaths).autorelease();
    }
    int* deaths;
};

TEST(AutoreleasePool, ReleasesWhatIsAutoreleasedDuringDrain) {
    int deaths = 0;
    {
        AutoreleasePool pool;
        // The first death sets deaths to 1 and queues a second object, the second queues a third,
        // and the third sees 3 and stops.
        make<Chain>(&deaths).autorelease();
    }
    EXPECT_EQ(deaths, 3);
}

TEST(AutoreleasePool, ThreadWithoutPoolDrainsAtExit) {
    int deaths = 0;
    std::thread([&] { make<Tracked>(&deaths).autorelease(); }).join();
    EXPECT_EQ(deaths, 1);
}

}  // namespace
}  // namespace base
