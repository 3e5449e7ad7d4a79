#include "engine/scene/GXNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/text/Log.h"
#include "engine/actions/testing/ProbeAction.h"
#include "engine/director/GXDirector.h"
#include "engine/math/MatrixStack.h"
#include "engine/scene/testing/GXActingNode.h"
#include "engine/scene/testing/GXNodeLogger.h"

namespace {

using LogNode = GXNodeLogger<GXNode>;

std::vector<std::string> drawOrder(GXNode* root, std::vector<std::string>* log) {
    log->clear();
    root->visit();
    return *log;
}

void expectTransform(CGAffineTransform t, CGAffineTransform want) {
    EXPECT_NEAR(t.a, want.a, 1e-5);
    EXPECT_NEAR(t.b, want.b, 1e-5);
    EXPECT_NEAR(t.c, want.c, 1e-5);
    EXPECT_NEAR(t.d, want.d, 1e-5);
    EXPECT_NEAR(t.tx, want.tx, 1e-4);
    EXPECT_NEAR(t.ty, want.ty, 1e-4);
}

}  // namespace

TEST(GXNode, InitDefaults) {
    auto n = GXNode::node();
    EXPECT_EQ(n->tag(), kGXNodeTagInvalid);
    EXPECT_EQ(n->scaleX(), 1);
    EXPECT_EQ(n->scaleY(), 1);
    EXPECT_TRUE(n->visible());
    EXPECT_FALSE(n->isRunning());
    EXPECT_EQ(n->scheduler(), GXDirector::sharedDirector()->scheduler());
    EXPECT_EQ(n->actionManager(), GXDirector::sharedDirector()->actionManager());
    EXPECT_EQ(n->children(), nullptr);
    EXPECT_EQ(n->description().rfind("<GXNode = 0x", 0), 0u);
    EXPECT_NE(n->description().find("| Tag = -1>"), std::string::npos);
}

TEST(GXNode, DrawsNegativeZBeforeItselfAndTiesInArrivalOrder) {
    std::vector<std::string> log;
    auto root = LogNode::make("root", &log);
    auto a = LogNode::make("a", &log);
    auto b = LogNode::make("b", &log);
    auto c = LogNode::make("c", &log);
    root->addChild(a, 0);
    root->addChild(b, -1);
    root->addChild(c, 0);
    EXPECT_EQ(drawOrder(root, &log), (std::vector<std::string>{"b", "root", "a", "c"}));

    // Re-ordering to the same z stamps a new arrival: a now draws after c.
    root->reorderChild(a, 0);
    EXPECT_EQ(drawOrder(root, &log), (std::vector<std::string>{"b", "root", "c", "a"}));

    // setZOrder goes through the parent.
    c->setZOrder(-2);
    EXPECT_EQ(drawOrder(root, &log), (std::vector<std::string>{"c", "b", "root", "a"}));
}

TEST(GXNode, VisitResetsArrivalAndSortComparesUnsigned) {
    std::vector<std::string> log;
    auto root = LogNode::make("root", &log);
    auto a = LogNode::make("a", &log);
    auto b = LogNode::make("b", &log);
    root->addChild(a);
    root->addChild(b);
    root->visit();
    EXPECT_EQ(a->orderOfArrival(), 0u);
    EXPECT_EQ(root->orderOfArrival(), 0u);

    // A stamp with the top bit set is still the later arrival.
    a->setOrderOfArrival(0x80000000u);
    b->setOrderOfArrival(1);
    root->reorderChild(b, 0);  // marks for sorting; b gets a fresh stamp
    b->setOrderOfArrival(1);
    EXPECT_EQ(drawOrder(root, &log), (std::vector<std::string>{"root", "b", "a"}));
}

TEST(GXNode, InvisibleNodeSkipsItsSubtree) {
    std::vector<std::string> log;
    auto root = LogNode::make("root", &log);
    auto a = LogNode::make("a", &log);
    auto child = LogNode::make("child", &log);
    root->addChild(a);
    a->addChild(child);
    a->setVisible(false);
    EXPECT_EQ(drawOrder(root, &log), (std::vector<std::string>{"root"}));
}

TEST(GXNode, LifeCycleCascades) {
    std::vector<std::string> log;
    auto root = LogNode::make("root", &log);
    auto child = LogNode::make("child", &log);
    auto grandchild = LogNode::make("grandchild", &log);
    root->addChild(child);
    child->addChild(grandchild);

    root->onEnter();
    EXPECT_EQ(log, (std::vector<std::string>{"root.enter", "child.enter", "grandchild.enter"}));
    EXPECT_TRUE(root->isRunning());
    EXPECT_TRUE(grandchild->isRunning());

    // A child added to a running parent enters at once.
    log.clear();
    auto late = LogNode::make("late", &log);
    root->addChild(late);
    EXPECT_EQ(log, (std::vector<std::string>{"late.enter", "late.enterDone"}));
    EXPECT_TRUE(late->isRunning());

    // Removing from a running parent exits, then cleans up, the whole subtree.
    log.clear();
    root->removeChild(child, true);
    EXPECT_EQ(log, (std::vector<std::string>{"child.exitStart", "grandchild.exitStart", "child.exit",
                                             "grandchild.exit", "child.cleanup", "grandchild.cleanup"}));
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_FALSE(child->isRunning());
    EXPECT_EQ(root->childrenCount(), 1u);

    log.clear();
    root->onExit();
    EXPECT_EQ(log, (std::vector<std::string>{"root.exit", "late.exit"}));
    EXPECT_FALSE(late->isRunning());
}

TEST(GXNode, RunningFlagFollowsChildrenOnEnterAndPrecedesChildrenOnExit) {
    std::vector<bool> parentRunningSeen;
    class Probe : public GXNode {
    public:
        std::vector<bool>* seen = nullptr;
        void onEnter() override {
            seen->push_back(parent()->isRunning());
            GXNode::onEnter();
        }
        void onExit() override {
            seen->push_back(parent()->isRunning());
            GXNode::onExit();
        }
    };
    auto root = GXNode::node();
    auto probe = base::make<Probe>();
    probe->init();
    probe->seen = &parentRunningSeen;
    root->addChild(probe);
    root->onEnter();
    root->onExit();
    EXPECT_EQ(parentRunningSeen, (std::vector<bool>{false, false}));
}

TEST(GXNode, CascadesReachEveryChildOnceWhileChildrenComeAndGo) {
    using Log = std::vector<std::string>;
    // a removes itself and adds e; then c takes b (already called) out and puts it back at the end.
    // Removal of a child that has entered, and addition to a running node, make their own calls, listed
    // in brackets; b, out and back while its parent enters, enters again.
    struct Case {
        const char* after;
        bool running;
        std::function<void(GXNode*)> cascade;
        Log expected;
    } cases[] = {
        {".enter", false, [](GXNode* n) { n->onEnter(); },
         {"a.enter", /*[*/ "a.exitStart", "a.exit" /*]*/, "b.enter", "c.enter", /*[*/ "b.exitStart", "b.exit" /*]*/,
          "d.enter", "e.enter", "b.enter"}},
        {".enterDone", true, [](GXNode* n) { n->onEnterTransitionDidFinish(); },
         {"a.enterDone", /*[*/ "a.exitStart", "a.exit", "e.enter", "e.enterDone" /*]*/, "b.enterDone", "c.enterDone",
          /*[*/ "b.exitStart", "b.exit", "b.enter", "b.enterDone" /*]*/, "d.enterDone"}},
        {".exitStart", true, [](GXNode* n) { n->onExitTransitionDidStart(); },
         {"a.exitStart", /*[*/ "a.exitStart", "a.exit", "e.enter", "e.enterDone" /*]*/, "b.exitStart", "c.exitStart",
          /*[*/ "b.exitStart", "b.exit", "b.enter", "b.enterDone" /*]*/, "d.exitStart", "e.exitStart"}},
        // e, added as its parent exits, never entered: it has nothing to leave.
        {".exit", true, [](GXNode* n) { n->onExit(); }, {"a.exit", "b.exit", "c.exit", "d.exit"}},
        {".cleanup", false, [](GXNode* n) { n->cleanup(); },
         {"a.cleanup", "b.cleanup", "c.cleanup", "d.cleanup", "e.cleanup"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after);
        Log log;
        auto root = GXNode::node();
        std::vector<base::Ref<GXActingNode>> kids;
        for (const char* name : {"a", "b", "c", "d", "e"}) kids.push_back(GXActingNode::make(name, &log));
        for (int i = 0; i < 4; ++i) root->addChild(kids[i].get());
        if (c.running) root->onEnter();
        GXNode* r = root.get();
        kids[0]->after = kids[2]->after = c.after;
        kids[0]->act = [&] {
            r->removeChild(kids[0].get(), false);
            r->addChild(kids[4].get());
        };
        kids[2]->act = [&] {
            r->removeChild(kids[1].get(), false);
            r->addChild(kids[1].get());
        };
        log.clear();
        c.cascade(r);
        EXPECT_EQ(log, c.expected);
    }
}

TEST(GXNode, RemovingAllChildrenDetachesOneThatAnotherRemovedBeforeIt) {
    std::vector<std::string> log;
    auto root = GXNode::node();
    auto a = GXActingNode::make("a", &log), b = GXActingNode::make("b", &log), c = GXActingNode::make("c", &log);
    for (GXNode* n : {a.get(), b.get(), c.get()}) root->addChild(n);
    root->onEnter();
    b->after = ".exit";
    b->act = [&] { root->removeChild(a.get(), false); };
    log.clear();
    root->removeAllChildrenWithCleanup(false);
    EXPECT_EQ(log, (std::vector<std::string>{"a.exitStart", "a.exit", "b.exitStart", "b.exit", "c.exitStart",
                                             "c.exit"}));
    EXPECT_EQ(root->childrenCount(), 0u);
    for (GXNode* n : {a.get(), b.get(), c.get()}) {
        EXPECT_EQ(n->parent(), nullptr);
        EXPECT_FALSE(n->isRunning());
    }
}

// A parent counts as running only after its children have entered, and no more before they exit: a
// child taken out meanwhile exits (and is cleaned up when asked) if it has entered and not yet left,
// and only then, so that nothing of it runs on once it is off the tree.
TEST(GXNode, ChildrenRemovedWhileTheirParentEntersOrExitsLeaveIfTheyHadEntered) {
    using Log = std::vector<std::string>;
    struct Case {
        const char* name;
        bool entering;  // else the parent, running, exits
        int actor;
        const char* after;
        std::function<void(GXNode* root, GXActingNode* const* kids)> act;
        Log expected;
    } cases[] = {
        {"a removes itself", true, 0, ".enter", [](GXNode* r, GXActingNode* const* k) { r->removeChild(k[0], false); },
         {"a.enter", "a.exitStart", "a.exit", "b.enter", "c.enter"}},
        {"a removes itself and is cleaned up", true, 0, ".enter",
         [](GXNode*, GXActingNode* const* k) { k[0]->removeFromParent(); },
         {"a.enter", "a.exitStart", "a.exit", "a.cleanup", "b.enter", "c.enter"}},
        {"a removes b, which has not entered", true, 0, ".enter",
         [](GXNode* r, GXActingNode* const* k) { r->removeChild(k[1], false); }, {"a.enter", "c.enter"}},
        {"c removes a, which has entered", true, 2, ".enter",
         [](GXNode* r, GXActingNode* const* k) { r->removeChild(k[0], false); },
         {"a.enter", "b.enter", "c.enter", "a.exitStart", "a.exit"}},
        {"b removes every child", true, 1, ".enter", [](GXNode* r, GXActingNode* const*) {
             r->removeAllChildrenWithCleanup(false);
         },
         {"a.enter", "b.enter", "a.exitStart", "a.exit", "b.exitStart", "b.exit"}},
        {"a removes c, which has not exited", false, 0, ".exit",
         [](GXNode* r, GXActingNode* const* k) { r->removeChild(k[2], false); },
         {"a.exit", "c.exitStart", "c.exit", "b.exit"}},
        {"c removes a, which has exited", false, 2, ".exit",
         [](GXNode* r, GXActingNode* const* k) { r->removeChild(k[0], false); }, {"a.exit", "b.exit", "c.exit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        auto root = GXNode::node();
        std::vector<base::Ref<GXActingNode>> kids;
        for (const char* name : {"a", "b", "c"}) {
            kids.push_back(GXActingNode::make(name, &log));
            root->addChild(kids.back().get());
            kids.back()->scheduleUpdate();
        }
        GXActingNode* const k[] = {kids[0].get(), kids[1].get(), kids[2].get()};
        if (!c.entering) root->onEnter();
        kids[c.actor]->after = c.after;
        kids[c.actor]->act = [&] { c.act(root.get(), k); };
        log.clear();
        c.entering ? root->onEnter() : root->onExit();
        EXPECT_EQ(log, c.expected);
        // Only the children still on the tree of a running parent run; the others' updates stay paused.
        root->scheduler()->update(0.1f);
        for (GXActingNode* kid : k) {
            SCOPED_TRACE(kid->name);
            const bool shouldRun = c.entering && kid->parent() == root.get();
            EXPECT_EQ(kid->isRunning(), shouldRun);
            EXPECT_EQ(kid->updates.size(), shouldRun ? 1u : 0u);
            kid->cleanup();
        }
    }
}

// A child added to a running node that takes itself off the tree again in its own entry has left:
// it is not told afterwards that its entry finished (a layer would then take input off the stage).
TEST(GXNode, ChildLeavingInItsOwnEntryIsNotToldItFinished) {
    std::vector<std::string> log;
    auto root = GXNode::node();
    root->onEnter();
    auto kid = GXActingNode::make("a", &log);
    kid->after = ".enter";
    kid->act = [&] { kid->removeFromParent(); };
    root->addChild(kid.get());
    EXPECT_EQ(log, (std::vector<std::string>{"a.enter", "a.exitStart", "a.exit", "a.cleanup"}));
    EXPECT_FALSE(kid->isRunning());
    EXPECT_EQ(kid->parent(), nullptr);
}

// A node whose child's entry takes it off the tree before it has itself entered ends up off the stage:
// it leaves once its entry is done, its class's own work after the base's entry included, and nothing
// of it runs on. Put back elsewhere meanwhile, it ends up running once under a running parent, or
// enters later with a parent that has not entered yet.
TEST(GXNode, NodeTakenOffTheTreeByItsChildsEntryEndsWhereItWasPut) {
    using Log = std::vector<std::string>;
    enum class Moves { off, toRunning, toIdle, toEnteringGrandparent, backToSameParent };
    struct Case {
        const char* name;
        Moves moves;
        bool parentEnters;  // x is entered by its parent's entry, else added to its running parent
        Log expected;
        bool running;
    } cases[] = {
        {"added, then taken off", Moves::off, false,
         {"x.enter", "c.enter", "x.work", "x.exitStart", "c.exitStart", "x.exit", "c.exit"}, false},
        {"entered with its parent, then taken off", Moves::off, true,
         {"x.enter", "c.enter", "x.work", "x.exitStart", "c.exitStart", "x.exit", "c.exit"}, false},
        {"moved to a running node", Moves::toRunning, false,
         {"x.enter", "c.enter", "x.work", "x.enterDone", "c.enterDone"}, true},
        {"moved to a node off the stage", Moves::toIdle, false,
         {"x.enter", "c.enter", "x.work", "x.exitStart", "c.exitStart", "x.exit", "c.exit"}, false},
        {"moved up to an ancestor still entering", Moves::toEnteringGrandparent, true,
         {"x.enter", "c.enter", "x.work", "x.exitStart", "c.exitStart", "x.exit", "c.exit", "x.enter", "c.enter"},
         true},
        {"put back at the end of its parent", Moves::backToSameParent, true, {"x.enter", "c.enter", "x.work"}, true},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Log log;
        auto root = GXNode::node(), parent = GXNode::node(), other = GXNode::node();
        root->addChild(parent.get());
        auto x = GXActingNode::make("x", &log), c = GXActingNode::make("c", &log);
        x->addChild(c.get());
        x->scheduleUpdate();
        if (tc.moves == Moves::toRunning) other->onEnter();
        // x's class's own work, after the base's entry.
        x->after = ".enter";
        x->act = [&] { log.push_back("x.work"); };
        c->after = ".enter";
        c->act = [&] {
            parent->removeChild(x.get(), false);
            if (tc.moves == Moves::toRunning || tc.moves == Moves::toIdle) other->addChild(x.get());
            if (tc.moves == Moves::toEnteringGrandparent) root->addChild(x.get());
            if (tc.moves == Moves::backToSameParent) parent->addChild(x.get());
        };
        if (tc.parentEnters) {
            parent->addChild(x.get());
            root->onEnter();
        } else {
            root->onEnter();
            parent->addChild(x.get());
        }
        EXPECT_EQ(log, tc.expected);
        EXPECT_EQ(x->isRunning(), tc.running);
        EXPECT_EQ(c->isRunning(), tc.running);
        x->scheduler()->update(0.1f);
        EXPECT_EQ(x->updates.size(), tc.running ? 1u : 0u);
        if (tc.moves == Moves::toIdle) {
            log.clear();
            other->onEnter();
            EXPECT_EQ(log, (Log{"x.enter", "c.enter"}));
            EXPECT_TRUE(x->isRunning());
        }
        x->cleanup();
    }
}

// A node whose parent, or an ancestor further up, leaves while the node is still entering (its first
// child's entry takes them off the stage) passes no exit to children that have not entered: it leaves
// once its own entry is done, and each child exits once, after it entered.
TEST(GXNode, NodeWhoseAncestorLeavesWhileItEntersLeavesWhenItsEntryEnds) {
    using Log = std::vector<std::string>;
    for (const bool grandparent : {false, true}) {
        SCOPED_TRACE(grandparent ? "grandparent taken off" : "parent taken off");
        Log log;
        auto root = GXNode::node(), g = GXNode::node();
        auto p = GXActingNode::make("p", &log), x = GXActingNode::make("x", &log);
        auto c1 = GXActingNode::make("c1", &log), c2 = GXActingNode::make("c2", &log);
        root->addChild(g.get());
        g->addChild(p.get());
        x->addChild(c1.get());
        x->addChild(c2.get());
        root->onEnter();
        GXNode* leaving = grandparent ? g.get() : p.get();
        c1->after = ".enter";
        c1->act = [&] { leaving->parent()->removeChild(leaving, false); };
        log.clear();
        p->addChild(x.get());
        EXPECT_EQ(log, (Log{"x.enter", "c1.enter", "p.exitStart", "p.exit", "c2.enter", "x.exitStart",
                            "c1.exitStart", "c2.exitStart", "x.exit", "c1.exit", "c2.exit"}));
        for (const GXActingNode* n : {p.get(), x.get(), c1.get(), c2.get()}) EXPECT_FALSE(n->isRunning()) << n->name;
        root->onExit();
    }
}

// A child that takes itself off the tree again from its own exit or cleanup, while its parent
// removes it, leaves once and is not touched after it is gone (the parent held it alone).
TEST(GXNode, ChildRemovingItselfAgainWhileBeingRemoved) {
    using Log = std::vector<std::string>;
    const std::pair<const char*, Log> cases[] = {
        {".exit", {"a.exitStart", "a.exit", "a.cleanup"}},
        // Its own removal asks for a cleanup of its own.
        {".cleanup", {"a.exitStart", "a.exit", "a.cleanup", "a.cleanup"}},
    };
    for (const auto& [after, expected] : cases) {
        SCOPED_TRACE(after);
        std::vector<std::string> log;
        auto root = GXNode::node();
        root->onEnter();
        GXActingNode* child = nullptr;
        {
            auto made = GXActingNode::make("a", &log);
            child = made.get();
            root->addChild(child);
        }
        child->after = after;
        child->act = [child] { child->removeFromParent(); };
        log.clear();
        root->removeChild(child, true);
        EXPECT_EQ(log, expected);
        EXPECT_EQ(root->childrenCount(), 0u);
    }
}

namespace {

// A node that logs its draws and its end, and runs `act` once from its draw.
class DrawGXActingNode : public GXNode {
public:
    static DrawGXActingNode* addTo(GXNode* parent, std::string name, std::vector<std::string>* log, int32_t z = 0) {
        auto n = base::make<DrawGXActingNode>();
        n->init();
        n->name = std::move(name);
        n->log = log;
        parent->addChild(n, z);
        return n.get();  // the tree holds it alone
    }
    ~DrawGXActingNode() override { log->push_back("~" + name); }
    void draw() override {
        log->push_back(name);
        if (act) std::exchange(act, nullptr)();
    }

    std::string name;
    std::vector<std::string>* log = nullptr;
    std::function<void()> act;
};

}  // namespace

// A draw that takes its own node, its parent or a sibling off the tree leaves every node the walk still
// stands in alive until the visit ends: the node goes on with its own children, and the parent's walk
// goes on with the sibling after the last one it visited, wherever removals moved it (none misses the
// frame, none is drawn twice). The removed nodes end after the visit (their ends listed here in name
// order).
TEST(GXNode, DrawRemovingNodesFromTheTreeBeingVisited) {
    using Log = std::vector<std::string>;
    struct Case {
        const char* name;
        const char* actor;
        std::function<void(GXNode* root, GXNode* a, GXNode* a1, GXNode* a2, GXNode* c)> act;
        Log expected;
    };
    const Case cases[] = {
        {"a removes itself", "a", [](GXNode*, GXNode* a, GXNode*, GXNode*, GXNode*) { a->removeFromParent(); },
         {"a1", "a", "a2", "b", "c", "~a", "~a1", "~a2"}},
        {"a1 removes its parent", "a1", [](GXNode*, GXNode* a, GXNode*, GXNode*, GXNode*) { a->removeFromParent(); },
         {"a1", "a", "a2", "b", "c", "~a", "~a1", "~a2"}},
        {"a2 removes itself", "a2", [](GXNode*, GXNode*, GXNode*, GXNode* a2, GXNode*) { a2->removeFromParent(); },
         {"a1", "a", "a2", "b", "c", "~a2"}},
        {"a2 empties the root", "a2", [](GXNode* root, GXNode*, GXNode*, GXNode*, GXNode*) { root->removeAllChildren(); },
         {"a1", "a", "a2", "~a", "~a1", "~a2", "~b", "~c"}},
        {"a empties itself", "a", [](GXNode*, GXNode* a, GXNode*, GXNode*, GXNode*) { a->removeAllChildren(); },
         {"a1", "a", "b", "c", "~a1", "~a2"}},
        {"a removes a1, visited before it", "a",
         [](GXNode*, GXNode*, GXNode* a1, GXNode*, GXNode*) { a1->removeFromParent(); },
         {"a1", "a", "a2", "b", "c", "~a1"}},
        {"a1 removes a2, not visited yet", "a1",
         [](GXNode*, GXNode*, GXNode*, GXNode* a2, GXNode*) { a2->removeFromParent(); },
         {"a1", "a", "b", "c", "~a2"}},
        {"b removes a, an earlier sibling", "b",
         [](GXNode*, GXNode* a, GXNode*, GXNode*, GXNode*) { a->removeFromParent(); },
         {"a1", "a", "a2", "b", "c", "~a", "~a1", "~a2"}},
        {"b removes c, a later sibling", "b",
         [](GXNode*, GXNode*, GXNode*, GXNode*, GXNode* c) { c->removeFromParent(); },
         {"a1", "a", "a2", "b", "~c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        auto root = GXNode::node();
        auto* a = DrawGXActingNode::addTo(root.get(), "a", &log);
        auto* a1 = DrawGXActingNode::addTo(a, "a1", &log, -1);
        auto* a2 = DrawGXActingNode::addTo(a, "a2", &log);
        auto* b = DrawGXActingNode::addTo(root.get(), "b", &log);
        auto* cc = DrawGXActingNode::addTo(root.get(), "c", &log);
        DrawGXActingNode* actors[] = {a, a1, a2, b, cc};
        for (DrawGXActingNode* n : actors) {
            if (n->name == c.actor) n->act = [&] { c.act(root.get(), a, a1, a2, cc); };
        }
        root->visit();
        const auto ends = std::find_if(log.begin(), log.end(), [](const std::string& s) { return s[0] == '~'; });
        std::sort(ends, log.end());
        EXPECT_EQ(log, c.expected);
        log.clear();
        root.reset();
    }
}

TEST(GXNode, RefusesNullParentedAndAncestorChildren) {
    auto root = GXNode::node();
    auto child = GXNode::node();
    auto other = GXNode::node();
    root->addChild(child, 3, 7);
    EXPECT_EQ(child->tag(), 7);
    EXPECT_EQ(child->zOrder(), 3);

    base::LogCapture capture;
    root->addChild(nullptr);
    other->addChild(child);  // already has a parent
    child->addChild(root);   // would close a cycle
    child->addChild(child);
    EXPECT_EQ(capture.messages().size(), 4u);
    EXPECT_EQ(capture.messages()[0].rfind("engine: addChild refused nil", 0), 0u);
    EXPECT_EQ(root->childrenCount(), 1u);
    EXPECT_EQ(other->childrenCount(), 0u);
    EXPECT_EQ(child->childrenCount(), 0u);
    EXPECT_EQ(child->parent(), root.get());
    EXPECT_EQ(root->parent(), nullptr);
}

TEST(GXNode, RemovalKeepsOrderAndIgnoresStrangers) {
    auto root = GXNode::node();
    auto a = GXNode::node(), b = GXNode::node(), c = GXNode::node();
    root->addChild(a, 0, 1);
    root->addChild(b, 0, 2);
    root->addChild(c, 0, 2);
    root->removeChild(GXNode::node());
    root->removeChild(nullptr);
    EXPECT_EQ(root->childrenCount(), 3u);

    EXPECT_EQ(root->getChildByTag(2), b.get());
    root->removeChildByTag(2);  // the first with the tag
    EXPECT_EQ(root->childrenCount(), 2u);
    EXPECT_EQ(root->children()->objectAtIndex(0), a.get());
    EXPECT_EQ(root->children()->objectAtIndex(1), c.get());

    c->removeFromParent();
    EXPECT_EQ(c->parent(), nullptr);
    root->removeAllChildren();
    EXPECT_EQ(root->childrenCount(), 0u);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(a->retainCount(), 1u);  // only the test holds it now
}

TEST(GXNode, DeadParentLeavesChildrenWithoutParent) {
    auto child = GXNode::node();
    {
        auto root = GXNode::node();
        root->addChild(child);
    }
    EXPECT_EQ(child->parent(), nullptr);
}

TEST(GXNode, NodeToParentTransform) {
    struct Case {
        const char* name;
        CGPoint anchor;
        CGSize size;
        CGPoint position;
        bool ignoreAnchor;
        float rotation, scaleX, scaleY, skewX, skewY;
        CGAffineTransform want;
    };
    const float s = std::sqrt(3.0f);
    const Case cases[] = {
        {"anchor", {0.5f, 0.5f}, {100, 50}, {10, 10}, false, 0, 1, 1, 0, 0, {1, 0, 0, 1, -40, -15}},
        {"ignoreAnchor", {0.5f, 0.5f}, {100, 50}, {10, 10}, true, 0, 1, 1, 0, 0, {1, 0, 0, 1, 10, 10}},
        {"scale", {0, 0}, {10, 10}, {5, 6}, false, 0, 2, 3, 0, 0, {2, 0, 0, 3, 5, 6}},
        // Clockwise: the x axis turns to -y.
        {"rotation90", {0, 0}, {10, 10}, {0, 0}, false, 90, 1, 1, 0, 0, {0, -1, 1, 0, 0, 0}},
        // Rotating about the anchor keeps the anchor on the position.
        {"rotationAnchor", {0.5f, 0.5f}, {20, 20}, {0, 0}, false, 180, 1, 1, 0, 0, {-1, 0, 0, -1, 10, 10}},
        // Skew applies before scale and moves the anchor back afterwards.
        {"skewX", {0, 0}, {10, 10}, {0, 0}, false, 0, 1, 1, 60, 0, {1, 0, s, 1, 0, 0}},
        {"skewAnchor", {0.5f, 0.5f}, {10, 10}, {0, 0}, false, 0, 1, 1, 60, 0, {1, 0, s, 1, -5 - 5 * s, -5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto n = GXNode::node();
        n->setContentSize(c.size);
        n->setAnchorPoint(c.anchor);
        n->setPosition(c.position);
        n->setIgnoreAnchorPointForPosition(c.ignoreAnchor);
        n->setRotation(c.rotation);
        n->setScaleX(c.scaleX);
        n->setScaleY(c.scaleY);
        n->setSkewX(c.skewX);
        n->setSkewY(c.skewY);
        expectTransform(n->nodeToParentTransform(), c.want);
        const CGAffineTransform round =
            CGAffineTransformConcat(n->nodeToParentTransform(), n->parentToNodeTransform());
        expectTransform(round, CGAffineTransformIdentity);
    }
}

// The x and y axes turn by their own angles; the node keeps the turned terms between changes.
TEST(GXNode, AxesTurnApartAndTogether) {
    const auto turned = [](float degreesX, float degreesY) {
        const float rx = degreesX * 0.017453292f, ry = degreesY * 0.017453292f;
        return CGAffineTransform{std::cos(ry), std::sin(-ry), -std::sin(-rx), std::cos(rx), 0, 0};
    };
    auto n = GXNode::node();
    n->setRotation(30);
    expectTransform(n->nodeToParentTransform(), turned(30, 30));
    n->setRotationY(120);
    expectTransform(n->nodeToParentTransform(), turned(30, 120));
    n->setRotationX(120);
    expectTransform(n->nodeToParentTransform(), turned(120, 120));
    n->setRotationX(0);
    expectTransform(n->nodeToParentTransform(), turned(0, 120));
    n->setRotationY(0);
    expectTransform(n->nodeToParentTransform(), CGAffineTransformIdentity);
}

TEST(GXNode, UnchangedAnchorKeepsCacheClean) {
    auto n = GXNode::node();
    n->setContentSize(CGSize{100, 50});
    n->setAnchorPoint(CGPoint{0.5f, 0.5f});
    EXPECT_EQ(n->anchorPointInPoints(), (CGPoint{50, 25}));
    n->nodeToParentTransform();
    n->parentToNodeTransform();
    n->setAnchorPoint(CGPoint{0.5f, 0.5f});
    n->setContentSize(CGSize{100, 50});
    n->setIgnoreAnchorPointForPosition(false);
    EXPECT_FALSE(n->isTransformDirty());
    EXPECT_FALSE(n->isInverseDirty());
    n->setVertexZ(3);
    EXPECT_FALSE(n->isTransformDirty());
    n->setPosition(CGPoint{1, 1});
    EXPECT_TRUE(n->isTransformDirty());
    EXPECT_TRUE(n->isInverseDirty());
}

TEST(GXNode, ConversionsThroughAncestors) {
    auto root = GXNode::node();
    auto parent = GXNode::node();
    auto child = GXNode::node();
    root->addChild(parent);
    parent->addChild(child);
    parent->setPosition(CGPoint{100, 50});
    parent->setScale(2);
    child->setContentSize(CGSize{10, 10});
    child->setAnchorPoint(CGPoint{0.5f, 0.5f});
    child->setPosition(CGPoint{5, 5});
    child->setRotation(90);

    // The child's anchor sits at (5, 5) in the parent, (110, 60) in the world.
    const CGPoint anchorWorld = child->convertToWorldSpaceAR(CGPointZero);
    EXPECT_NEAR(anchorWorld.x, 110, 1e-4);
    EXPECT_NEAR(anchorWorld.y, 60, 1e-4);
    const CGPoint back = child->convertToNodeSpaceAR(anchorWorld);
    EXPECT_NEAR(back.x, 0, 1e-4);
    EXPECT_NEAR(back.y, 0, 1e-4);

    // The child's (10, 5) lies, after the clockwise quarter turn, below the anchor.
    const CGPoint corner = child->convertToWorldSpace(CGPoint{10, 5});
    EXPECT_NEAR(corner.x, 110, 1e-4);
    EXPECT_NEAR(corner.y, 50, 1e-4);
    const CGPoint cornerBack = child->convertToNodeSpace(corner);
    EXPECT_NEAR(cornerBack.x, 10, 1e-4);
    EXPECT_NEAR(cornerBack.y, 5, 1e-4);
}

TEST(GXNode, BoundingBoxSurroundsTransformedContent) {
    auto n = GXNode::node();
    n->setContentSize(CGSize{100, 50});
    EXPECT_EQ(n->boundingBox(), CGRectMake(0, 0, 100, 50));
    n->setPosition(CGPoint{10, 20});
    n->setScale(2);
    EXPECT_EQ(n->boundingBox(), CGRectMake(10, 20, 200, 100));
    n->setScale(1);
    n->setRotation(90);
    const CGRect box = n->boundingBox();
    EXPECT_NEAR(box.origin.x, 10, 1e-4);
    EXPECT_NEAR(box.origin.y, -80, 1e-4);
    EXPECT_NEAR(box.size.width, 50, 1e-4);
    EXPECT_NEAR(box.size.height, 100, 1e-4);
}

TEST(GXNode, TransformMultipliesModelViewWithVertexZ) {
    auto n = GXNode::node();
    n->setPosition(CGPoint{3, 4});
    n->setVertexZ(-7);
    matrixMode(MX_MODELVIEW);
    matrixPush();
    matrixLoadIdentity();
    n->transform();
    mxMat4 top;
    matrixGet(MX_MODELVIEW, &top);
    matrixPop();
    EXPECT_EQ(top.mat[12], 3);
    EXPECT_EQ(top.mat[13], 4);
    EXPECT_EQ(top.mat[14], -7);
    EXPECT_EQ(top.mat[0], 1);
}

namespace {

class TickNode : public GXNode {
public:
    void tick(float dt) { ticks.push_back(dt); }
    void update(float dt) override { updates.push_back(dt); }
    std::vector<float> ticks;
    std::vector<float> updates;
};

}  // namespace

TEST(GXNode, ActionsAndTimersWaitForEnterAndEndWithCleanup) {
    auto node = base::make<TickNode>();
    node->init();
    GXScheduler* scheduler = node->scheduler();
    auto action = ProbeAction::probe(10);
    node->runAction(action);
    node->scheduleOnce(gxSelector(&TickNode::tick), 0.5f);
    node->scheduleUpdate();
    EXPECT_EQ(node->numberOfRunningActions(), 1u);

    // Registered paused: nothing moves while the node is off stage.
    scheduler->update(0.1f);
    scheduler->update(1.0f);
    EXPECT_EQ(action->steps, 0);
    EXPECT_TRUE(node->ticks.empty());
    EXPECT_TRUE(node->updates.empty());

    node->onEnter();
    scheduler->update(0.25f);  // starts the timer; the action takes its first step
    scheduler->update(0.25f);
    scheduler->update(0.25f);
    EXPECT_EQ(action->steps, 3);
    EXPECT_EQ(node->updates.size(), 3u);
    ASSERT_EQ(node->ticks.size(), 1u);  // once, after the delay
    EXPECT_FLOAT_EQ(node->ticks[0], 0.5f);

    node->onExit();
    scheduler->update(0.25f);
    EXPECT_EQ(action->steps, 3);

    node->cleanup();
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    node->onEnter();
    scheduler->update(0.25f);
    EXPECT_EQ(node->updates.size(), 3u);
    node->onExit();
}

TEST(GXNode, StopActionByTagAndSwitchingManagers) {
    auto node = GXNode::node();
    node->onEnter();
    auto a = ProbeAction::probe(1);
    a->setTag(5);
    node->runAction(a);
    EXPECT_EQ(node->getActionByTag(5), a.get());
    node->stopActionByTag(5);
    EXPECT_EQ(node->getActionByTag(5), nullptr);

    node->runAction(ProbeAction::probe(1));
    auto other = base::make<GXActionManager>();
    node->setActionManager(other);  // stops what ran in the old one
    EXPECT_EQ(GXDirector::sharedDirector()->actionManager()->numberOfRunningActionsInTarget(node.get()), 0u);
    EXPECT_EQ(node->numberOfRunningActions(), 0u);
    node->onExit();
    node->setActionManager(GXDirector::sharedDirector()->actionManager());
}

TEST(GXNode, CameraTurnsAboutTheAnchor) {
    auto n = GXNode::node();
    n->setContentSize(CGSize{20, 10});
    n->setAnchorPoint(CGPoint{0.5f, 0.5f});
    EXPECT_FALSE(n->hasCamera());
    n->camera()->setEye(0, 0, 5);
    n->camera()->setCenter(1, 0, 0);
    ASSERT_TRUE(n->hasCamera());

    matrixMode(MX_MODELVIEW);
    matrixPush();
    matrixLoadIdentity();
    n->transform();
    mxMat4 got;
    matrixGet(MX_MODELVIEW, &got);
    matrixPop();

    // node transform × translate(anchor) × look-at × translate(−anchor)
    const CGAffineTransform t = n->nodeToParentTransform();
    mxMat4 want, step, lookAt;
    affineToMat4(&t, &want);
    mat4Translation(&step, 10, 5, 0);
    mat4Multiply(&want, &want, &step);
    mxVec3 eye{0, 0, 5}, center{1, 0, 0}, up{0, 1, 0};
    mat4LookAt(&lookAt, &eye, &center, &up);
    mat4Multiply(&want, &want, &lookAt);
    mat4Translation(&step, -10, -5, 0);
    mat4Multiply(&want, &want, &step);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got.mat[i], want.mat[i], 1e-5) << i;
}
