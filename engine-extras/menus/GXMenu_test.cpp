#include "engine-extras/menus/GXMenu.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine-extras/menus/GXMenuItem.h"
#include "engine/input/GXTouchDispatcher.h"
#include "engine/scene/GXScene.h"
#include "engine/scene/testing/DirectorStage.h"
#include "host/TouchTracker.h"
#include "host/Window.h"

namespace {

using Log = std::vector<std::string>;

// An item of a given size that logs "<name>.selected", "<name>.unselected" and "<name>.activate".
class LoggingItem : public GXMenuItem {
public:
    static base::Ref<LoggingItem> make(std::string name, Log* log, CGSize size = {100, 40}) {
        auto item = base::make<LoggingItem>();
        item->initWithBlock([log, name](GXMenuItem*) { log->push_back(name + ".activate"); });
        item->setContentSize(size);
        item->name = std::move(name);
        item->log = log;
        return item;
    }
    void selected() override {
        log->push_back(name + ".selected");
        GXMenuItem::selected();
    }
    void unselected() override {
        log->push_back(name + ".unselected");
        GXMenuItem::unselected();
    }

    std::string name;
    Log* log = nullptr;
};

// A layer under the menus (priority 0) that claims every touch and logs it.
class CatchAllLayer : public GXLayer {
public:
    static base::Ref<CatchAllLayer> make(Log* log) {
        auto layer = base::make<CatchAllLayer>();
        layer->init();
        layer->log = log;
        layer->setTouchMode(kGXTouchesOneByOne);
        layer->setTouchEnabled(true);
        return layer;
    }
    bool gxTouchBegan(host::Touch*, host::TouchEvent*) override {
        log->push_back("layer.began");
        return true;
    }
    Log* log = nullptr;
};

// A layer above the menus (priority -200) that claims every touch without swallowing it and runs a
// hook the first time it is offered a touch's began or moved.
class HookLayer : public GXLayer {
public:
    static base::Ref<HookLayer> make() {
        auto layer = base::make<HookLayer>();
        layer->init();
        layer->setTouchMode(kGXTouchesOneByOne);
        layer->setTouchPriority(-200);
        layer->setTouchSwallow(false);
        layer->setTouchEnabled(true);
        return layer;
    }
    bool gxTouchBegan(host::Touch*, host::TouchEvent*) override {
        if (auto hook = std::exchange(onBegan, {})) hook();
        return true;
    }
    void gxTouchMoved(host::Touch*, host::TouchEvent*) override {
        if (auto hook = std::exchange(onMoved, {})) hook();
    }
    std::function<void()> onBegan, onMoved;
};

// A 480 × 320 screen whose menu (centred, so item positions are offsets from the screen's centre)
// holds "a" above the centre and "b" below it, over a catch-all layer.
class GXMenuTest : public DirectorStage {
public:
    void SetUp() override {
        DirectorStage::SetUp();
        if (HasFatalFailure()) return;  // no view to stage on
        window = host::Window::windowWithFrame({{0, 0}, {480, 320}});
        window->setRootViewController(base::Ref<host::ViewController>(director));
        window->makeKeyAndVisible();
        // Shown, as each test finds the shared director: one an earlier test left on the screen does not start.
        EXPECT_TRUE(director->isAnimating());
        a = LoggingItem::make("a", &log);
        a->setPosition(CGPoint{0, 45});
        b = LoggingItem::make("b", &log);
        b->setPosition(CGPoint{0, -45});
        menu = GXMenu::menuWithItems({a.get(), b.get()});
        scene = GXScene::node();
        holder = GXNode::node();
        holder->addChild(menu.get());
        scene->addChild(CatchAllLayer::make(&log).get());
        scene->addChild(holder.get());
        director->runWithScene(scene.get());
        tracker = std::make_unique<host::TouchTracker>(window.get());
    }
    void TearDown() override {
        tracker.reset();
        // Off the screen while the director still has its view (end lets the view go, and the window could no longer
        // tell it), or it stays shown for good and the next window that shows it never starts its animation.
        if (window) window->setRootViewController(nullptr);
        director->end();
        DirectorStage::TearDown();
    }

    // Screen points with GL's orientation (origin bottom left) into the window's (top left).
    static host::Point at(float x, float y) { return {x, 320 - y}; }

    Log log;
    base::Ref<host::Window> window;
    base::Ref<LoggingItem> a, b;
    base::Ref<GXMenu> menu;
    base::Ref<GXScene> scene;
    base::Ref<GXNode> holder;
    std::unique_ptr<host::TouchTracker> tracker;
    double now = 1;
};

// Screen centre (240, 160): "a" covers y 185..225, "b" 95..135, both x 190..290.
constexpr float kOnA = 205, kOnB = 115, kNowhere = 300;

TEST_F(GXMenuTest, PressAndRelease) {
    struct Step {
        char phase;  // b began, m moved, e ended, c cancelled
        float y;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Log expected;
    } cases[] = {
        {"release inside", {{'b', kOnA}, {'e', kOnA}}, {"a.selected", "a.unselected", "a.activate"}},
        {"slide out and release", {{'b', kOnA}, {'m', kNowhere}, {'e', kNowhere}}, {"a.selected", "a.unselected"}},
        {"slide out and back", {{'b', kOnA}, {'m', kNowhere}, {'m', kOnA}, {'e', kOnA}},
         {"a.selected", "a.unselected", "a.selected", "a.unselected", "a.activate"}},
        {"slide onto another item", {{'b', kOnA}, {'m', kOnB}, {'e', kOnB}},
         {"a.selected", "a.unselected", "b.selected", "b.unselected", "b.activate"}},
        {"moving on the item", {{'b', kOnA}, {'m', kOnA + 5}, {'e', kOnA + 5}},
         {"a.selected", "a.unselected", "a.activate"}},
        {"cancelled", {{'b', kOnA}, {'c', kOnA}}, {"a.selected", "a.unselected"}},
        {"press outside every item", {{'b', kNowhere}, {'m', kOnA}, {'e', kOnA}}, {"layer.began"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        for (const Step& s : c.steps) {
            const host::Point p = at(240, s.y);
            switch (s.phase) {
                case 'b': tracker->began(1, p, now); break;
                case 'm': tracker->moved(1, p, now); break;
                case 'e': tracker->ended(1, p, now); break;
                case 'c': tracker->cancelled(1, p, now); break;
            }
            now += 1;  // far apart: no multi-taps
        }
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(menu->state(), kGXMenuStateWaiting);
        EXPECT_FALSE(a->isSelected());
        EXPECT_FALSE(b->isSelected());
    }
}

TEST_F(GXMenuTest, TouchesGoPastAMenuThatCannotTakeThem) {
    struct Case {
        const char* name;
        void (*apply)(GXMenuTest&, bool on);
    } cases[] = {
        {"menu disabled", [](GXMenuTest& t, bool on) { t.menu->setEnabled(!on); }},
        {"menu invisible", [](GXMenuTest& t, bool on) { t.menu->setVisible(!on); }},
        {"ancestor invisible", [](GXMenuTest& t, bool on) { t.holder->setVisible(!on); }},
        {"item disabled", [](GXMenuTest& t, bool on) { t.a->setIsEnabled(!on); }},
        {"item invisible", [](GXMenuTest& t, bool on) { t.a->setVisible(!on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.apply(*this, true);
        tracker->began(1, at(240, kOnA), now++);
        tracker->ended(1, at(240, kOnA), now++);
        EXPECT_EQ(log, Log{"layer.began"});
        c.apply(*this, false);
    }
}

TEST_F(GXMenuTest, HitTestTakesTheEarlierEnabledChild) {
    // "c" lies over "a" (added later, so drawn on top), and the earlier "a" wins.
    auto c = LoggingItem::make("c", &log);
    c->setPosition(a->position());
    menu->addChild(c.get(), 5);
    tracker->began(1, at(240, kOnA), now++);
    tracker->ended(1, at(240, kOnA), now++);
    EXPECT_EQ(log, (Log{"a.selected", "a.unselected", "a.activate"}));

    // With "a" disabled, the item under it is hit.
    log.clear();
    a->setIsEnabled(false);
    tracker->began(1, at(240, kOnA), now++);
    tracker->ended(1, at(240, kOnA), now++);
    EXPECT_EQ(log, (Log{"c.selected", "c.unselected", "c.activate"}));
}

TEST_F(GXMenuTest, HitTestUsesTheItemsTransformAndActiveArea) {
    // Scaled twice around its centre, "a" covers x 140..340; the top edge is outside.
    a->setScale(2);
    struct Case {
        float x, y;
        const char* hit;
    } cases[] = {{141, 205, "a"}, {339, 205, "a"}, {139, 205, ""}, {240, 164.5f, ""}, {240, 165.5f, "a"},
                 {240, 244.5f, "a"}, {240, 245.5f, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        log.clear();
        tracker->began(1, at(c.x, c.y), now++);
        tracker->ended(1, at(c.x, c.y), now++);
        EXPECT_EQ(log.empty() ? "" : log[0], *c.hit ? std::string(c.hit) + ".selected" : "layer.began");
    }

    // A narrower active area narrows the hits.
    a->setScale(1);
    a->setActiveArea(CGRect{{0, 0}, {50, 40}});
    log.clear();
    tracker->began(1, at(260, kOnA), now++);
    tracker->ended(1, at(260, kOnA), now++);
    EXPECT_EQ(log, Log{"layer.began"});
}

TEST_F(GXMenuTest, FollowsOneFingerAtATime) {
    view->setMultipleTouchEnabled(true);
    tracker->began(1, at(240, kOnA), now);
    tracker->began(2, at(240, kOnB), now);
    EXPECT_EQ(log, (Log{"a.selected", "layer.began"}));
    tracker->ended(2, at(240, kOnB), now + 1);
    tracker->ended(1, at(240, kOnA), now + 1);
    EXPECT_EQ(log, (Log{"a.selected", "layer.began", "a.unselected", "a.activate"}));
}

TEST_F(GXMenuTest, LeavingTheStageWhilePressedUnselectsWithoutActivating) {
    tracker->began(1, at(240, kOnA), now++);
    menu->removeFromParentAndCleanup(false);
    EXPECT_EQ(log, (Log{"a.selected", "a.unselected"}));
    EXPECT_EQ(menu->state(), kGXMenuStateWaiting);
    tracker->ended(1, at(240, kOnA), now++);  // the handler is gone
    EXPECT_EQ(log.size(), 2u);
}

// Switching the menu's touches off (or re-registering it for a new priority) takes its handler from
// the dispatcher with the touch it claimed, whose end then never comes: the press is dropped, and the
// menu takes the next one.
TEST_F(GXMenuTest, TouchesSwitchedOffWhilePressedDropThePress) {
    struct Case {
        const char* name;
        void (*apply)(GXMenu*);
    } cases[] = {
        {"touches off and on", [](GXMenu* m) { m->setTouchEnabled(false); m->setTouchEnabled(true); }},
        {"new priority", [](GXMenu* m) { m->setTouchPriority(kGXMenuHandlerPriority - 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        tracker->began(1, at(240, kOnA), now++);
        c.apply(menu.get());
        EXPECT_EQ(log, (Log{"a.selected", "a.unselected"}));
        EXPECT_EQ(menu->state(), kGXMenuStateWaiting);
        tracker->ended(1, at(240, kOnA), now++);
        tracker->began(1, at(240, kOnB), now++);
        tracker->ended(1, at(240, kOnB), now++);
        EXPECT_EQ(log, (Log{"a.selected", "a.unselected", "b.selected", "b.unselected", "b.activate"}));
    }
}

// An item's action that switches the menu's touches off or takes the menu off the stage (a popup
// closing on its button) finds the press already over: the item is unselected once, not again.
TEST_F(GXMenuTest, AnActionThatEndsTheMenusTouchesUnselectsItsItemOnce) {
    struct Case {
        const char* name;
        void (*act)(GXMenu*);
    } cases[] = {
        {"touches off", [](GXMenu* m) { m->setTouchEnabled(false); }},
        {"new priority", [](GXMenu* m) { m->setTouchPriority(kGXMenuHandlerPriority - 1); }},
        {"off the stage", [](GXMenu* m) { m->removeFromParentAndCleanup(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        GXMenu* const m = menu.get();
        a->setBlock([this, m, act = c.act](GXMenuItem*) {
            log.push_back("a.activate");
            act(m);
        });
        tracker->began(1, at(240, kOnA), now++);
        tracker->ended(1, at(240, kOnA), now++);
        EXPECT_EQ(log, (Log{"a.selected", "a.unselected", "a.activate"}));
        EXPECT_EQ(menu->state(), kGXMenuStateWaiting);
        if (!menu->parent()) holder->addChild(menu.get());
        menu->setTouchEnabled(true);
    }
}

// Touches switched off (or the menu taken off the stage) part way through an event, by a handler
// served before the menu, end the menu's part in it: the rest of the event neither starts a press
// nor moves the dropped one, which would leave an item selected, or the menu following a touch
// whose end never comes.
TEST_F(GXMenuTest, TouchesSwitchedOffDuringAnEventEndTheMenusPartInIt) {
    view->setMultipleTouchEnabled(true);
    auto hooks = HookLayer::make();
    scene->addChild(hooks.get());
    struct Case {
        const char* name;
        void (*play)(GXMenuTest&, HookLayer&);
        Log expected;
    } cases[] = {
        {"off at the first of two touches beginning together",
         [](GXMenuTest& t, HookLayer& h) {
             h.onBegan = [&t] { t.menu->setTouchEnabled(false); };
             t.tracker->send(host::TouchPhase::Began, {{1, at(240, kNowhere)}, {2, at(240, kOnA)}}, t.now++);
             t.tracker->send(host::TouchPhase::Ended, {{1, at(240, kNowhere)}, {2, at(240, kOnA)}}, t.now++);
         },
         {"layer.began", "layer.began"}},
        {"off as the pressing finger moves",
         [](GXMenuTest& t, HookLayer& h) {
             t.tracker->began(1, at(240, kOnA), t.now++);
             h.onMoved = [&t] { t.menu->setTouchEnabled(false); };
             t.tracker->moved(1, at(240, kOnB), t.now++);
             t.tracker->ended(1, at(240, kOnB), t.now++);
         },
         {"a.selected", "a.unselected"}},
        {"taken off the stage at the first of two touches beginning together",
         [](GXMenuTest& t, HookLayer& h) {
             h.onBegan = [&t] { t.menu->removeFromParentAndCleanup(false); };
             t.tracker->send(host::TouchPhase::Began, {{1, at(240, kNowhere)}, {2, at(240, kOnA)}}, t.now++);
             t.tracker->send(host::TouchPhase::Ended, {{1, at(240, kNowhere)}, {2, at(240, kOnA)}}, t.now++);
             t.holder->addChild(t.menu.get());
         },
         {"layer.began", "layer.began"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        c.play(*this, *hooks);
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(menu->state(), kGXMenuStateWaiting);
        EXPECT_FALSE(a->isSelected());
        EXPECT_FALSE(b->isSelected());
        // Switched on again (from off, so that a stuck press cannot leak into the next case), the
        // menu takes the next press.
        log.clear();
        menu->setTouchEnabled(false);
        menu->setTouchEnabled(true);
        tracker->began(1, at(240, kOnB), now++);
        tracker->ended(1, at(240, kOnB), now++);
        EXPECT_EQ(log, (Log{"b.selected", "b.unselected", "b.activate"}));
    }
}

// Touches switched off and on again during an event keep the menu's handler and the touch it claimed, whose
// press was dropped: that finger's move or lift must not move or end a press another finger made since.
TEST_F(GXMenuTest, TheFingerOfADroppedPressDoesNotActOnTheNextPress) {
    view->setMultipleTouchEnabled(true);
    auto hooks = HookLayer::make();
    scene->addChild(hooks.get());
    const auto has = [this](const std::string& entry) { return std::count(log.begin(), log.end(), entry) > 0; };
    tracker->began(1, at(240, kOnA), now++);
    hooks->onBegan = [this] {
        menu->setTouchEnabled(false);
        menu->setTouchEnabled(true);
    };
    tracker->began(2, at(240, kNowhere), now++);
    EXPECT_FALSE(a->isSelected());
    tracker->began(3, at(240, kOnB), now++);
    ASSERT_TRUE(b->isSelected());
    tracker->moved(1, at(240, kOnA), now++);
    tracker->ended(1, at(240, kOnA), now++);
    EXPECT_TRUE(b->isSelected()) << "still pressed by its own finger";
    EXPECT_FALSE(has("a.activate") || has("b.activate"));
    tracker->ended(3, at(240, kOnB), now++);
    EXPECT_TRUE(has("b.activate"));
    EXPECT_FALSE(has("a.activate"));
    tracker->ended(2, at(240, kNowhere), now++);
}

TEST_F(GXMenuTest, AnItemRemovedWhilePressedIsForgotten) {
    tracker->began(1, at(240, kOnA), now++);
    menu->removeChild(a.get(), true);
    a = nullptr;
    tracker->moved(1, at(240, kOnB), now++);
    tracker->ended(1, at(240, kOnB), now++);
    EXPECT_EQ(log, (Log{"a.selected", "b.selected", "b.unselected", "b.activate"}));
}

TEST_F(GXMenuTest, AnItemTakenOutWhilePressedButKeptIsNotActivated) {
    tracker->began(1, at(240, kOnA), now++);
    menu->removeChild(a.get(), false);  // kept, as a game may keep a button to show it again later
    tracker->ended(1, at(240, kOnA), now++);
    EXPECT_EQ(log, (Log{"a.selected", "a.unselected"}));
}

TEST_F(GXMenuTest, RegistersAboveLayersAndHandlerPriorityLastsUntilTheNextEntry) {
    GXTouchDispatcher* dispatcher = director->touchDispatcher();
    auto* handler = dynamic_cast<GXTargetedTouchHandler*>(dispatcher->findHandler(menu.get()));
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->priority(), kGXMenuHandlerPriority);
    EXPECT_TRUE(handler->swallowsTouches());

    menu->setHandlerPriority(10);
    EXPECT_EQ(dispatcher->findHandler(menu.get())->priority(), 10);
    EXPECT_EQ(menu->touchPriority(), kGXMenuHandlerPriority);
    // Below the layer now: the layer claims first.
    tracker->began(1, at(240, kOnA), now++);
    tracker->ended(1, at(240, kOnA), now++);
    EXPECT_EQ(log, Log{"layer.began"});

    menu->removeFromParentAndCleanup(false);
    holder->addChild(menu.get());
    EXPECT_EQ(dispatcher->findHandler(menu.get())->priority(), kGXMenuHandlerPriority);
}

TEST_F(GXMenuTest, FillsTheWindowFromTheScreensCentre) {
    EXPECT_EQ(menu->contentSize(), (CGSize{480, 320}));
    EXPECT_EQ(menu->position(), (CGPoint{240, 160}));
    EXPECT_TRUE(menu->ignoreAnchorPointForPosition());
    EXPECT_EQ(a->zOrder(), 0);
    EXPECT_EQ(b->zOrder(), 1);
    // Up to the first null.
    EXPECT_EQ(GXMenu::menuWithItems({nullptr, a.get()})->childrenCount(), 0u);
}

struct Item {
    float w, h, scale;
};

struct LayoutCase {
    const char* name;
    std::vector<Item> items;
    void (*align)(GXMenu*);
    std::vector<CGPoint> expected;
};

class GXMenuLayoutTest : public DirectorStage {};

TEST_F(GXMenuLayoutTest, PlacesItemsAroundTheMenusOrigin) {
    // Window 480 × 320.
    const LayoutCase cases[] = {
        {"vertical, three of height 40",
         {{10, 40, 1}, {10, 40, 1}, {10, 40, 1}},
         [](GXMenu* m) { m->alignItemsVertically(); },
         {{0, 45}, {0, 0}, {0, -45}}},
        {"vertical with padding 10, scaled",
         {{10, 40, 1}, {10, 10, 2}},
         [](GXMenu* m) { m->alignItemsVerticallyWithPadding(10); },
         {{0, 15}, {0, -25}}},
        {"horizontal, one scaled",
         {{40, 10, 1}, {60, 10, 1}, {20, 10, 2}},
         [](GXMenu* m) { m->alignItemsHorizontally(); },
         {{-55, 0}, {0, 0}, {55, 0}}},
        {"horizontal with padding 0",
         {{40, 10, 1}, {60, 10, 1}},
         [](GXMenu* m) { m->alignItemsHorizontallyWithPadding(0); },
         {{-30, 0}, {20, 0}}},
        {"columns 2 and 1",
         {{40, 40, 1}, {60, 30, 1}, {20, 20, 1}},
         [](GXMenu* m) { m->alignItemsInColumns({2, 1}); },
         {{-80, 12}, {80, 17}, {0, -23}}},
        {"columns ignore scale",
         {{40, 40, 3}, {60, 30, 1}, {20, 20, 1}},
         [](GXMenu* m) { m->alignItemsInColumns({2, 1}); },
         {{-80, 12}, {80, 17}, {0, -23}}},
        {"rows 2 and 1",
         {{40, 40, 1}, {60, 30, 1}, {20, 20, 1}},
         [](GXMenu* m) { m->alignItemsInRows({2, 1}); },
         {{-15, 37.5f}, {-15, -12.5f}, {30, 10}}},
        {"columns that cover fewer items leave the rest alone",
         {{40, 40, 1}, {60, 30, 1}, {20, 20, 1}},
         [](GXMenu* m) { m->alignItemsInColumns({1}); },
         {{0, 0}, {7, 7}, {7, 7}}},
        {"rows that cover fewer items leave the rest alone",
         {{40, 40, 1}, {60, 30, 1}, {20, 20, 1}},
         [](GXMenu* m) { m->alignItemsInRows({1}); },
         {{0, 20}, {7, 7}, {7, 7}}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto menu = GXMenu::menuWithItems({});
        std::vector<base::Ref<GXMenuItem>> items;
        for (const Item& i : c.items) {
            auto item = GXMenuItem::itemWithBlock(nullptr);
            item->setContentSize(CGSize{i.w, i.h});
            item->setScale(i.scale);
            item->setPosition(CGPoint{7, 7});
            menu->addChild(item.get(), static_cast<int32_t>(items.size()));
            items.push_back(item);
        }
        c.align(menu.get());
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_FLOAT_EQ(items[i]->position().x, c.expected[i].x) << "item " << i;
            EXPECT_FLOAT_EQ(items[i]->position().y, c.expected[i].y) << "item " << i;
        }
    }
}

}  // namespace
