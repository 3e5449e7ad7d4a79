/*
 * Drives the dispatcher with recording delegates and compares the resulting log lines with the
 * exact order expected. The fixture numbers touches as it makes them, and each Recorder writes its
 * name, the event and those numbers into one shared log, so a single comparison covers who was
 * called, with which touches and in what order. Callbacks run through onBegan let the tests change
 * registrations, or drop the dispatcher, in the middle of a dispatch.
 */
#include "engine/input/GXTouchDispatcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;
using TouchIds = std::map<const host::Touch*, int>;

// A receiver of both kinds that logs "<name>.<event> <touch ids>" and can act inside a callback.
class Recorder : public base::Object, public GXTouchOneByOneDelegate, public GXTouchAllAtOnceDelegate {
public:
    Recorder(std::string name, Log* log, const TouchIds* ids) : name(std::move(name)), log(log), ids(ids) {}

    // Logs first, then runs the hook, and decides the claim last, so a hook that changes claims
    // would affect this very touch.
    bool gxTouchBegan(host::Touch* touch, host::TouchEvent*) override {
        record("began", {touch});
        if (onBegan) onBegan();
        return claims && (onlyTouch == 0 || ids->at(touch) == onlyTouch);
    }
    void gxTouchMoved(host::Touch* touch, host::TouchEvent*) override { record("moved", {touch}); }
    void gxTouchEnded(host::Touch* touch, host::TouchEvent*) override { record("ended", {touch}); }
    void gxTouchCancelled(host::Touch* touch, host::TouchEvent*) override { record("cancelled", {touch}); }
    // Shares the event name "began" with the targeted callback; a log line tells the two apart by
    // the recorder's name or by listing several touches.
    void gxTouchesBegan(const host::TouchSet& t, host::TouchEvent*) override {
        record("began", t);
        if (onBegan) onBegan();
    }
    void gxTouchesMoved(const host::TouchSet& t, host::TouchEvent*) override { record("moved", t); }
    void gxTouchesEnded(const host::TouchSet& t, host::TouchEvent*) override { record("ended", t); }
    void gxTouchesCancelled(const host::TouchSet& t, host::TouchEvent*) override { record("cancelled", t); }
    int32_t implementedTouchMethods() const override { return implemented; }
    int32_t implementedTouchesMethods() const override { return implemented; }

    // The single-touch callbacks pass a one-element set, so both kinds give the same line format,
    // such as "s.began 1 2". A touch missing from ids makes at() throw rather than log a wrong
    // number.
    void record(const char* what, const host::TouchSet& touches) {
        std::string line = name + "." + what;
        for (const auto& t : touches) line += " " + std::to_string(ids->at(t.get()));
        log->push_back(line);
    }

    std::string name;
    Log* log;
    const TouchIds* ids;
    bool claims = true;
    int onlyTouch = 0;  // when set, the only touch claimed
    int32_t implemented = kGXTouchSelectorAllBits;
    // Runs inside began of either kind, while the dispatcher is locked.
    std::function<void()> onBegan;
};

struct GXTouchDispatcherTest : ::testing::Test {
    // Touch n is the n-th touch made (from 1); the log names touches so.
    host::TouchSet makeTouches(int count) {
        host::TouchSet set;
        for (int i = 0; i < count; ++i) {
            auto touch = base::make<host::Touch>();
            // The right side of the assignment is evaluated before the map gains its entry, so the
            // first touch gets 0 + 1 = 1.
            ids[touch.get()] = static_cast<int>(ids.size()) + 1;
            set.push_back(touch);
            // Keeps the touch alive for the whole test, so its address stays a valid key in ids
            // and cannot be reused by a later touch.
            touches.push_back(touch);
        }
        return set;
    }

    base::Ref<Recorder> recorder(const std::string& name) {
        auto r = base::make<Recorder>(name, &log, &ids);
        recorders.push_back(r);
        return r;
    }
    // Returns the log and leaves it empty, so each expectation covers just the events since the
    // last one.
    Log take() { return std::exchange(log, {}); }

    base::Ref<GXTouchDispatcher> dispatcher = base::make<GXTouchDispatcher>();
    std::vector<base::Ref<host::Touch>> touches;
    TouchIds ids;
    std::vector<base::Ref<Recorder>> recorders;
    Log log;
};

}  // namespace

// No handler swallows, so the touch reaches all six although every recorder claims it. Among the
// targeted ones b (-5) leads, c precedes a because it was added later at the same priority 0, and
// d (10) closes. The standard ones follow as s2 (-3) and s1 (3), even though s2 has a lower
// priority than a and c.
TEST_F(GXTouchDispatcherTest, TargetedFirstThenStandardEachByPriorityNewestFirstAmongEquals) {
    auto a = recorder("a"), b = recorder("b"), c = recorder("c"), d = recorder("d");
    auto s1 = recorder("s1"), s2 = recorder("s2");
    dispatcher->addTargetedDelegate(a.get(), 0, false);
    dispatcher->addTargetedDelegate(b.get(), -5, false);
    dispatcher->addTargetedDelegate(c.get(), 0, false);
    dispatcher->addTargetedDelegate(d.get(), 10, false);
    dispatcher->addStandardDelegate(s1.get(), 3);
    dispatcher->addStandardDelegate(s2.get(), -3);
    dispatcher->touchesBegan(makeTouches(1), nullptr);
    EXPECT_EQ(take(), (Log{"b.began 1", "c.began 1", "a.began 1", "d.began 1", "s2.began 1", "s1.began 1"}));
}

// In the fourth case x claims and swallows touch 2 alone: y is offered touch 1 but not touch 2,
// and s receives a set holding only touch 1. Where both touches are swallowed, s gets no call at
// all, not an empty set.
TEST_F(GXTouchDispatcherTest, ClaimingAndSwallowingAtBegan) {
    struct Handler {
        bool claims;
        int onlyTouch;
        bool swallows;
    };
    struct Case {
        const char* name;
        Handler x, y;  // targeted, priorities 0 and 1
        Log expected;  // s is a standard handler
    } cases[] = {
        {"nobody claims", {false, 0, false}, {false, 0, false},
         {"x.began 1", "y.began 1", "x.began 2", "y.began 2", "s.began 1 2"}},
        {"a claim without swallowing passes the touch on", {true, 0, false}, {false, 0, false},
         {"x.began 1", "y.began 1", "x.began 2", "y.began 2", "s.began 1 2"}},
        {"a swallowing claim ends the touch's way", {true, 0, true}, {true, 0, true}, {"x.began 1", "x.began 2"}},
        {"one of two touches swallowed", {true, 2, true}, {false, 0, false},
         {"x.began 1", "y.began 1", "x.began 2", "s.began 1"}},
        {"refused, then swallowed further on", {false, 0, true}, {true, 0, true},
         {"x.began 1", "y.began 1", "x.began 2", "y.began 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh dispatcher for each case, so handlers of the case before do not take part.
        dispatcher = base::make<GXTouchDispatcher>();
        auto x = recorder("x"), y = recorder("y"), st = recorder("s");
        x->claims = c.x.claims, x->onlyTouch = c.x.onlyTouch;
        y->claims = c.y.claims, y->onlyTouch = c.y.onlyTouch;
        dispatcher->addTargetedDelegate(x.get(), 0, c.x.swallows);
        dispatcher->addTargetedDelegate(y.get(), 1, c.y.swallows);
        dispatcher->addStandardDelegate(st.get(), 0);
        // Restarts the numbering, since touch numbers come from the size of this map and each case
        // expects 1 and 2.
        ids.clear();
        dispatcher->touchesBegan(makeTouches(2), nullptr);
        EXPECT_EQ(take(), c.expected);
    }
}

TEST_F(GXTouchDispatcherTest, LaterEventsReachOnlyTheClaimersUntilTheTouchEnds) {
    auto x = recorder("x"), y = recorder("y"), st = recorder("s");
    // x claims touch 1 only and passes it on; y claims both touches and swallows them, which keeps
    // them from s.
    x->onlyTouch = 1;
    dispatcher->addTargetedDelegate(x.get(), 0, false);
    dispatcher->addTargetedDelegate(y.get(), 1, true);
    dispatcher->addStandardDelegate(st.get(), 0);
    const host::TouchSet both = makeTouches(2);
    // One-touch sets let each finger end on its own while the other stays claimed.
    const host::TouchSet first{both[0]}, second{both[1]};

    dispatcher->touchesBegan(both, nullptr);
    EXPECT_EQ(take(), (Log{"x.began 1", "y.began 1", "x.began 2", "y.began 2"}));
    dispatcher->touchesMoved(both, nullptr);
    EXPECT_EQ(take(), (Log{"x.moved 1", "y.moved 1", "y.moved 2"}));
    dispatcher->touchesEnded(first, nullptr);
    EXPECT_EQ(take(), (Log{"x.ended 1", "y.ended 1"}));
    // Ending touch 1 releases it in both handlers; y keeps its claim on touch 2.
    EXPECT_TRUE(dispatcher->targetedHandlers()[0]->claimedTouches().empty());
    EXPECT_EQ(dispatcher->targetedHandlers()[1]->claimedTouches(), second);

    // An ended touch is nobody's: it falls through to the standard handler.
    dispatcher->touchesMoved(first, nullptr);
    EXPECT_EQ(take(), (Log{"s.moved 1"}));
    dispatcher->touchesCancelled(second, nullptr);
    EXPECT_EQ(take(), (Log{"y.cancelled 2"}));
    EXPECT_TRUE(dispatcher->targetedHandlers()[1]->claimedTouches().empty());
}

TEST_F(GXTouchDispatcherTest, OnlyImplementedMethodsAreSent) {
    auto s1 = recorder("s1"), s2 = recorder("s2"), t = recorder("t");
    // s2 takes began and ended but not moved, so the move below is logged by s1 alone.
    s2->implemented = kGXTouchSelectorBeganBit | kGXTouchSelectorEndedBit;
    t->implemented = 0;  // began is required and sent anyway
    dispatcher->addStandardDelegate(s1.get(), 0);
    dispatcher->addStandardDelegate(s2.get(), 1);
    const host::TouchSet set = makeTouches(2);
    dispatcher->touchesBegan(set, nullptr);
    dispatcher->touchesMoved(set, nullptr);
    EXPECT_EQ(take(), (Log{"s1.began 1 2", "s2.began 1 2", "s1.moved 1 2"}));

    // t claims and swallows touch 3, so s1 and s2 see none of its events, while t itself is sent
    // nothing after began.
    dispatcher->addTargetedDelegate(t.get(), 0, true);
    const host::TouchSet third = makeTouches(1);
    dispatcher->touchesBegan(third, nullptr);
    dispatcher->touchesMoved(third, nullptr);
    dispatcher->touchesEnded(third, nullptr);
    EXPECT_EQ(take(), (Log{"t.began 3"}));
    // The end still releases the claim.
    EXPECT_TRUE(dispatcher->targetedHandlers()[0]->claimedTouches().empty());
}

// Each case changes registrations from inside x's began and then checks two things: that the
// running dispatch still served x and y as they stood at its start, and what the lists hold once
// it has ended.
TEST_F(GXTouchDispatcherTest, ChangesDuringADispatchWaitUntilItEnds) {
    // Assigned anew for every case; the lambdas in the table capture these variables by reference
    // and so act on the current dispatcher and recorders.
    GXTouchDispatcher* d = nullptr;
    Recorder *x = nullptr, *y = nullptr, *z = nullptr;
    struct Case {
        const char* name;
        std::function<void()> duringXsBegan;
        Log expected;        // of the dispatch itself
        std::string after;   // targeted handlers afterwards as "name:priority:swallows", then any
                             // standard ones after " | " as "name:priority"
    } cases[] = {
        {"added and removed again: no handler",
         [&] { d->addTargetedDelegate(z, -1, false), d->removeDelegate(z); }, {"x.began 1", "y.began 1"},
         "x:0:0 y:1:0"},
        {"removed and re-added: the old handler stays and takes the new settings afterwards",
         [&] { d->removeDelegate(x), d->addTargetedDelegate(x, 99, true); }, {"x.began 1", "y.began 1"},
         "y:1:0 x:99:1"},
        {"removed and re-added as the other kind: replaced afterwards",
         [&] { d->removeDelegate(x), d->addStandardDelegate(x, 3); }, {"x.began 1", "y.began 1"},
         "y:1:0 | x:3"},
        {"re-added as the other kind, then removed: gone",
         [&] { d->removeDelegate(x), d->addStandardDelegate(x, 3), d->removeDelegate(x); },
         {"x.began 1", "y.began 1"}, "y:1:0"},
        {"re-added as the other kind, then as its own again: the old handler stays",
         [&] { d->removeDelegate(x), d->addStandardDelegate(x, 3), d->removeDelegate(x), d->addTargetedDelegate(x, 0, true); },
         {"x.began 1", "y.began 1"}, "x:0:1 y:1:0"},
        {"an unregistered delegate removed and added: registered",
         [&] { d->removeDelegate(z), d->addTargetedDelegate(z, -1, false); }, {"x.began 1", "y.began 1"},
         "z:-1:0 x:0:0 y:1:0"},
        {"added: served from the next event on", [&] { d->addTargetedDelegate(z, -1, false); },
         {"x.began 1", "y.began 1"}, "z:-1:0 x:0:0 y:1:0"},
        {"removed: still served in this dispatch", [&] { d->removeDelegate(y); }, {"x.began 1", "y.began 1"},
         "x:0:0"},
        {"remove all comes after the queued adds", [&] { d->addTargetedDelegate(z, -1, false), d->removeAllDelegates(); },
         {"x.began 1", "y.began 1"}, ""},
        {"a new priority sorts the lists afterwards", [&] { d->setPriority(5, x); }, {"x.began 1", "y.began 1"},
         "y:1:0 x:5:0"},
        {"a handler added and given a priority: the new one counts",
         [&] { d->addTargetedDelegate(z, -1, false), d->setPriority(7, z); }, {"x.began 1", "y.began 1"},
         "x:0:0 y:1:0 z:7:0"},
        {"a nested dispatch applies nothing early",
         [&] { d->removeDelegate(y), d->touchesMoved(host::TouchSet{touches.back()}, nullptr); },
         {"x.began 1", "y.began 1"}, "x:0:0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dispatcher = base::make<GXTouchDispatcher>();
        d = dispatcher.get();
        auto rx = recorder("x"), ry = recorder("y"), rz = recorder("z");
        x = rx.get(), y = ry.get(), z = rz.get();
        // Without claims no touch can be swallowed, so y is reached after x in every case. It also
        // means the nested move finds no claimer and adds nothing to the log.
        x->claims = y->claims = false;
        bool once = true;
        x->onBegan = [&] {
            // Lets the change run once per case, however often began is called.
            if (std::exchange(once, false)) c.duringXsBegan();
        };
        d->addTargetedDelegate(x, 0, false);
        d->addTargetedDelegate(y, 1, false);
        ids.clear();
        d->touchesBegan(makeTouches(1), nullptr);
        EXPECT_EQ(take(), c.expected);
        EXPECT_FALSE(d->isLocked());
        std::string after;
        // Builds the same text as the table. For the re-added x with priority 99 and swallowing
        // on, the re-sort puts it behind y, giving "y:1:0 x:99:1".
        for (const auto& h : d->targetedHandlers()) {
            if (!after.empty()) after += " ";
            // The cast holds because the delegates registered in this test are all Recorders.
            after += static_cast<Recorder*>(h->delegate())->name + ":" + std::to_string(h->priority()) + ":" +
                     std::to_string(h->swallowsTouches());
        }
        // The separator is written per standard handler, so a case without any has no " | " in its
        // text.
        for (const auto& h : d->standardHandlers()) {
            after += " | " + static_cast<Recorder*>(h->delegate())->name + ":" + std::to_string(h->priority());
        }
        EXPECT_EQ(after, c.after);
    }
}

// The standard handler is queued from a targeted callback, before the standard stage of the same
// dispatch begins, and still must not be served in it.
TEST_F(GXTouchDispatcherTest, StandardHandlerAddedDuringADispatchMissesIt) {
    auto x = recorder("x"), st = recorder("s");
    x->claims = false;
    x->onBegan = [&] { dispatcher->addStandardDelegate(st.get(), 0); };
    dispatcher->addTargetedDelegate(x.get(), 0, false);
    dispatcher->touchesBegan(makeTouches(1), nullptr);
    EXPECT_EQ(take(), (Log{"x.began 1"}));
    // The handler found is the very object in the list; at(0) throws if the queued add was not
    // applied.
    EXPECT_EQ(dispatcher->findHandler(st.get()), dispatcher->standardHandlers().at(0).get());
}

// The ended event is lost while the switch is off, so the claim outlives it. The cancel sent after
// switching back on still reaches x and clears the claim.
TEST_F(GXTouchDispatcherTest, SwitchedOffDropsEventsAndKeepsClaims) {
    auto x = recorder("x");
    dispatcher->addTargetedDelegate(x.get(), 0, true);
    const host::TouchSet set = makeTouches(1);
    dispatcher->touchesBegan(set, nullptr);
    dispatcher->setDispatchEvents(false);
    dispatcher->touchesMoved(set, nullptr);
    dispatcher->touchesEnded(set, nullptr);
    EXPECT_EQ(take(), (Log{"x.began 1"}));
    EXPECT_EQ(dispatcher->targetedHandlers()[0]->claimedTouches(), set);

    dispatcher->setDispatchEvents(true);
    dispatcher->touchesCancelled(set, nullptr);
    EXPECT_EQ(take(), (Log{"x.cancelled 1"}));
    EXPECT_TRUE(dispatcher->targetedHandlers()[0]->claimedTouches().empty());
}

TEST_F(GXTouchDispatcherTest, HandlersOwnTheirDelegatesAndTheDispatcherOutlivesItsOwnersRelease) {
    // Made directly rather than through recorder(), which would keep another reference and upset
    // the counts below.
    auto x = base::make<Recorder>("x", &log, &ids);
    dispatcher->addTargetedDelegate(x.get(), 0, false);
    dispatcher->addStandardDelegate(x.get(), 0);
    // One reference is the test's own, and each of the two handlers holds one more.
    EXPECT_EQ(x->retainCount(), 3u);
    dispatcher->removeDelegate(x.get());  // both kinds
    EXPECT_EQ(x->retainCount(), 1u);
    EXPECT_EQ(dispatcher->findHandler(x.get()), nullptr);
    // A null delegate has to be accepted without effect.
    dispatcher->removeDelegate(nullptr);

    // The owner lets go inside a callback; the dispatch still finishes cleanly.
    auto y = recorder("y"), z = recorder("z");
    y->claims = false;
    // Clears the fixture's reference in the middle of the targeted stage. z being logged
    // afterwards shows that the standard stage still ran.
    y->onBegan = [&] { dispatcher = nullptr; };
    // A raw pointer, because the member becomes null during the call; it must not be used once
    // touchesBegan has returned.
    GXTouchDispatcher* d = dispatcher.get();
    d->addTargetedDelegate(y.get(), 0, false);
    d->addStandardDelegate(z.get(), 0);
    d->touchesBegan(makeTouches(1), nullptr);
    EXPECT_EQ(take(), (Log{"y.began 1", "z.began 1"}));
    EXPECT_EQ(dispatcher, nullptr);
}
