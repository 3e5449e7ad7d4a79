#include "engine/scene/GXLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/actions/testing/ProbeAction.h"
#include "engine/input/GXTouchDispatcher.h"
#include "engine/scene/GXLayerMultiplex.h"
#include "engine/scene/GXScene.h"
#include "engine/scene/testing/DirectorStage.h"
#include "host/TouchTracker.h"
#include "host/Window.h"

namespace {

using Log = std::vector<std::string>;

// Logs what reaches it as "<name>.<event> x,y" with each touch in the layer's own space.
class TouchLayer : public GXLayer {
public:
    static base::Ref<TouchLayer> make(std::string name, Log* log) {
        auto layer = base::make<TouchLayer>();
        layer->init();
        layer->name = std::move(name);
        layer->log = log;
        return layer;
    }
    bool gxTouchBegan(host::Touch* touch, host::TouchEvent*) override {
        const CGPoint p = record("began", touch);
        if (duringBegan) duringBegan();
        // Claims the left half of the window only.
        return p.x < 240;
    }
    void gxTouchMoved(host::Touch* touch, host::TouchEvent*) override { record("moved", touch); }
    void gxTouchEnded(host::Touch* touch, host::TouchEvent*) override { record("ended", touch); }
    void gxTouchesBegan(const host::TouchSet& t, host::TouchEvent*) override {
        recordAll("began", t);
        if (duringBegan) duringBegan();
    }
    void gxTouchesEnded(const host::TouchSet& t, host::TouchEvent*) override { recordAll("ended", t); }
    void accelerometerDidAccelerate(host::Accelerometer*, const host::Acceleration& a) override {
        log->push_back(name + ".accelerated " + std::to_string(static_cast<int>(a.x)));
    }

    CGPoint record(const char* what, host::Touch* touch) {
        const CGPoint p = convertTouchToNodeSpace(touch);
        log->push_back(name + "." + what + " " + std::to_string(std::lround(p.x)) + "," +
                       std::to_string(std::lround(p.y)));
        return p;
    }
    void recordAll(const char* what, const host::TouchSet& touches) {
        for (const auto& t : touches) record(what, t.get());
    }

    std::string name;
    Log* log = nullptr;
    std::function<void()> duringBegan;
};

class GXLayerTest : public DirectorStage {
protected:
    GXTouchDispatcher* dispatcher() const { return director->touchDispatcher(); }
    // "standard:priority" or "targeted:priority:swallows", or "none".
    std::string registration(GXLayer* layer) const {
        GXTouchHandler* h = dispatcher()->findHandler(layer);
        if (!h) return "none";
        if (auto* t = dynamic_cast<GXTargetedTouchHandler*>(h)) {
            return "targeted:" + std::to_string(t->priority()) + ":" + std::to_string(t->swallowsTouches());
        }
        return "standard:" + std::to_string(h->priority());
    }
    Log log;
};

}  // namespace

TEST_F(GXLayerTest, FillsTheWindowFromItsCorner) {
    auto layer = GXLayer::node();
    EXPECT_EQ(layer->contentSize(), (CGSize{480, 320}));
    EXPECT_EQ(layer->anchorPointInPoints(), (CGPoint{240, 160}));
    EXPECT_EQ(layer->position(), (CGPoint{0, 0}));
    EXPECT_TRUE(layer->ignoreAnchorPointForPosition());
    EXPECT_EQ(layer->boundingBox(), CGRectMake(0, 0, 480, 320));
    EXPECT_FALSE(layer->isTouchEnabled());
    EXPECT_EQ(layer->touchMode(), kGXTouchesAllAtOnce);
    EXPECT_TRUE(layer->isTouchSwallow());
    EXPECT_FALSE(layer->isAccelerometerEnabled());

    director->end();  // no view: no size
    EXPECT_EQ(GXLayer::node()->contentSize(), (CGSize{0, 0}));
}

TEST_F(GXLayerTest, RegistersOnlyWhileRunningWithTouchEnabled) {
    auto layer = GXLayer::node();
    layer->setTouchEnabled(true);
    layer->setTouchPriority(4);
    EXPECT_EQ(registration(layer.get()), "none");  // not running: stored only

    layer->onEnter();
    EXPECT_EQ(registration(layer.get()), "standard:4");
    layer->setTouchPriority(-2);
    EXPECT_EQ(registration(layer.get()), "standard:-2");
    layer->setTouchMode(kGXTouchesOneByOne);
    EXPECT_EQ(registration(layer.get()), "targeted:-2:1");
    layer->setTouchSwallow(false);
    EXPECT_EQ(registration(layer.get()), "targeted:-2:0");
    EXPECT_EQ(dispatcher()->targetedHandlers().size() + dispatcher()->standardHandlers().size(), 1u);

    layer->setTouchEnabled(false);
    EXPECT_EQ(registration(layer.get()), "none");
    layer->setTouchPriority(9);  // disabled: stored only
    EXPECT_EQ(registration(layer.get()), "none");
    layer->setTouchEnabled(true);
    EXPECT_EQ(registration(layer.get()), "targeted:9:0");

    layer->onExit();
    EXPECT_EQ(registration(layer.get()), "none");
    EXPECT_EQ(layer->retainCount(), 1u);  // the dispatcher let go
}

// Settings a layer changes from inside a touch (its priority, mode or swallowing) hold once the
// dispatch ends, and it goes on receiving the touch it had.
TEST_F(GXLayerTest, TouchSettingsChangedFromInsideATouchHoldAfterIt) {
    auto layer = TouchLayer::make("a", &log);
    layer->setTouchEnabled(true);
    layer->onEnter();
    ASSERT_EQ(registration(layer.get()), "standard:0");
    struct Case {
        const char* name;
        std::function<void(GXLayer*)> change;
        const char* expected;
        size_t endsSeen;  // a targeted handler that came in mid-touch has not claimed it
    } cases[] = {
        {"priority", [](GXLayer* l) { l->setTouchPriority(-3); }, "standard:-3", 1},
        {"mode", [](GXLayer* l) { l->setTouchMode(kGXTouchesOneByOne); }, "targeted:-3:1", 0},
        {"swallowing", [](GXLayer* l) { l->setTouchSwallow(false); }, "targeted:-3:0", 1},
        {"priority of a targeted layer", [](GXLayer* l) { l->setTouchPriority(6); }, "targeted:6:0", 1},
        {"mode back", [](GXLayer* l) { l->setTouchMode(kGXTouchesAllAtOnce); }, "standard:6", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer->duringBegan = [&] { c.change(layer.get()); };
        const auto touch = base::make<host::Touch>();
        dispatcher()->touchesBegan(host::TouchSet{touch}, nullptr);
        layer->duringBegan = nullptr;
        EXPECT_EQ(registration(layer.get()), c.expected);
        EXPECT_EQ(dispatcher()->targetedHandlers().size() + dispatcher()->standardHandlers().size(), 1u);
        log.clear();
        dispatcher()->touchesEnded(host::TouchSet{touch}, nullptr);
        EXPECT_EQ(log.size(), c.endsSeen);
        log.clear();
    }
    layer->onExit();
}

// A child that turns its layer's touch on or off as it enters.
class TouchSwitchingChild : public GXNode {
public:
    explicit TouchSwitchingChild(bool on) : _on(on) {}
    void onEnter() override {
        static_cast<GXLayer*>(parent())->setTouchEnabled(_on);
        GXNode::onEnter();
    }

private:
    bool _on;
};

TEST_F(GXLayerTest, TouchTurnedOnOrOffByAChildEnteringHoldsOnceTheLayerRuns) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "turned on" : "turned off");
        auto layer = GXLayer::node();
        layer->setTouchEnabled(!on);
        auto child = base::make<TouchSwitchingChild>(on);
        child->init();
        layer->addChild(child);

        layer->onEnter();
        EXPECT_EQ(registration(layer.get()), on ? "standard:0" : "none");
        layer->onExit();
        EXPECT_EQ(registration(layer.get()), "none");
        layer->removeAllChildrenWithCleanup(true);
        EXPECT_EQ(layer->retainCount(), 1u);  // the dispatcher let go
    }
}

TEST_F(GXLayerTest, AccelerometerFollowsTheStage) {
    host::Accelerometer* accelerometer = host::Accelerometer::sharedAccelerometer();
    {
        auto layer = TouchLayer::make("a", &log);
        layer->setAccelerometerEnabled(true);
        EXPECT_EQ(accelerometer->delegate(), nullptr);  // not running
        layer->onEnter();
        EXPECT_EQ(accelerometer->delegate(), nullptr);  // waits for the transition's end
        layer->onEnterTransitionDidFinish();
        EXPECT_EQ(accelerometer->delegate(), layer.get());
        accelerometer->simulate({2, 0, 0, 0});
        EXPECT_EQ(log, (Log{"a.accelerated 2"}));
        layer->setAccelerometerInterval(0.25f);
        EXPECT_EQ(accelerometer->updateInterval(), 0.25);

        layer->setAccelerometerEnabled(false);
        EXPECT_EQ(accelerometer->delegate(), nullptr);
        layer->setAccelerometerEnabled(true);
        EXPECT_EQ(accelerometer->delegate(), layer.get());
        layer->onExit();
        EXPECT_EQ(accelerometer->delegate(), nullptr);
        accelerometer->setDelegate(layer.get());
    }
    // A layer that goes away does not leave itself behind.
    EXPECT_EQ(accelerometer->delegate(), nullptr);
}

// A layer that leaves, or turns its accelerometer off, gives up the delegate only when it holds it:
// the layer of the scene coming in keeps readings that another going out would have cut off.
TEST_F(GXLayerTest, ALayerLeavingKeepsAnotherLayersAccelerometer) {
    host::Accelerometer* accelerometer = host::Accelerometer::sharedAccelerometer();
    auto outgoing = TouchLayer::make("out", &log);
    auto incoming = TouchLayer::make("in", &log);
    for (GXLayer* layer : {outgoing.get(), incoming.get()}) {
        layer->setAccelerometerEnabled(true);
        layer->onEnter();
        layer->onEnterTransitionDidFinish();
    }
    ASSERT_EQ(accelerometer->delegate(), incoming.get());
    outgoing->setAccelerometerEnabled(false);
    EXPECT_EQ(accelerometer->delegate(), incoming.get());
    outgoing->setAccelerometerEnabled(true);  // takes it back
    EXPECT_EQ(accelerometer->delegate(), outgoing.get());
    incoming->onExit();
    EXPECT_EQ(accelerometer->delegate(), outgoing.get());
    incoming->onEnter();
    incoming->onEnterTransitionDidFinish();
    outgoing->onExit();
    EXPECT_EQ(accelerometer->delegate(), incoming.get());
    accelerometer->simulate({3, 0, 0, 0});
    EXPECT_EQ(log, (Log{"in.accelerated 3"}));
    incoming->onExit();
    EXPECT_EQ(accelerometer->delegate(), nullptr);
}

TEST_F(GXLayerTest, HostTouchesReachLayersThroughTheDirectorAndView) {
    view->setMultipleTouchEnabled(true);
    auto window = host::Window::windowWithFrame({{0, 0}, {480, 320}});
    window->setRootViewController(base::Ref<host::ViewController>(director));
    window->makeKeyAndVisible();

    auto scene = GXScene::node();
    auto claimer = TouchLayer::make("claimer", &log);
    claimer->setTouchMode(kGXTouchesOneByOne);
    claimer->setTouchEnabled(true);
    auto rest = TouchLayer::make("rest", &log);
    rest->setPosition(CGPoint{100, 0});
    rest->setTouchEnabled(true);
    scene->addChild(claimer);
    scene->addChild(rest);
    director->runWithScene(scene);
    EXPECT_EQ(registration(claimer.get()), "targeted:0:1");
    EXPECT_EQ(registration(rest.get()), "standard:0");

    // View points have their origin top left; layers see GL points, origin bottom left.
    host::TouchTracker tracker(window.get());
    tracker.began(1, {10, 20}, 0.1);
    tracker.began(2, {300, 20}, 0.1);
    tracker.moved(1, {15, 20}, 0.2);
    tracker.ended(2, {300, 20}, 0.3);
    tracker.ended(1, {15, 20}, 0.3);
    EXPECT_EQ(log, (Log{"claimer.began 10,300", "claimer.began 300,300", "rest.began 200,300",
                        "claimer.moved 15,300", "rest.ended 200,300", "claimer.ended 15,300"}));

    // A transition switches dispatching off.
    log.clear();
    dispatcher()->setDispatchEvents(false);
    tracker.began(3, {10, 20}, 0.4);
    EXPECT_TRUE(log.empty());
    dispatcher()->setDispatchEvents(true);
    tracker.ended(3, {10, 20}, 0.5);

    // Off the screen while it still has its view (end lets the view go), or the director stays shown for good and
    // the next window that shows it never starts its animation.
    window->setRootViewController(nullptr);
    director->end();  // the scene exits: both layers unregister
    EXPECT_TRUE(dispatcher()->targetedHandlers().empty());
    EXPECT_TRUE(dispatcher()->standardHandlers().empty());
}

TEST_F(GXLayerTest, MultiplexShowsOneLayerAtATime) {
    auto a = TouchLayer::make("a", &log), b = TouchLayer::make("b", &log), c = TouchLayer::make("c", &log);
    auto multiplex = GXLayerMultiplex::layerWithLayers({a.get(), b.get(), nullptr, c.get()});
    ASSERT_EQ(multiplex->layers().size(), 2u);  // up to the first null
    EXPECT_EQ(a->parent(), multiplex.get());
    EXPECT_EQ(multiplex->childrenCount(), 1u);

    multiplex->onEnter();
    a->runAction(ProbeAction::probe(5));
    EXPECT_TRUE(multiplex->switchTo(1));
    EXPECT_EQ(multiplex->enabledLayer(), 1u);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(b->parent(), multiplex.get());
    EXPECT_EQ(multiplex->childrenCount(), 1u);
    EXPECT_EQ(a->numberOfRunningActions(), 0u);  // cleaned up
    EXPECT_EQ(multiplex->layers()[0], a);  // but still held

    EXPECT_FALSE(multiplex->switchTo(2));  // out of range: nothing changes
    EXPECT_FALSE(multiplex->switchToAndReleaseMe(1));  // the shown layer itself
    EXPECT_EQ(b->parent(), multiplex.get());

    const uint32_t held = b->retainCount();
    EXPECT_TRUE(multiplex->switchToAndReleaseMe(0));
    EXPECT_EQ(b->retainCount(), held - 2);  // neither child nor held any more
    EXPECT_EQ(multiplex->layers()[1], nullptr);
    EXPECT_EQ(a->parent(), multiplex.get());
    EXPECT_FALSE(multiplex->switchTo(1));  // released
    EXPECT_EQ(a->parent(), multiplex.get());
    multiplex->onExit();

    auto empty = GXLayerMultiplex::layerWithArray({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->childrenCount(), 0u);
    EXPECT_FALSE(empty->switchTo(0));
}

// A child whose entry takes its layer off the stage leaves the layer off the dispatcher, also when
// another child turns the layer's touch on as it leaves with it.
TEST_F(GXLayerTest, LayerTakenOffTheStageByAChildEnteringTakesNoTouches) {
    class RemovingChild : public GXNode {
    public:
        void onEnter() override {
            parent()->removeFromParent();
            GXNode::onEnter();
        }
    };
    class TouchOnLeavingChild : public GXNode {
    public:
        void onExit() override {
            static_cast<GXLayer*>(parent())->setTouchEnabled(true);
            GXNode::onExit();
        }
    };
    for (const bool onLeaving : {false, true}) {
        SCOPED_TRACE(onLeaving ? "turned on by a child leaving" : "on from the start");
        auto root = GXNode::node();
        root->onEnter();
        auto layer = GXLayer::node();
        layer->setTouchEnabled(!onLeaving);
        auto child = base::make<RemovingChild>();
        child->init();
        layer->addChild(child);
        if (onLeaving) {
            auto leaving = base::make<TouchOnLeavingChild>();
            leaving->init();
            layer->addChild(leaving);
        }
        root->addChild(layer);
        EXPECT_EQ(layer->parent(), nullptr);
        EXPECT_FALSE(layer->isRunning());
        EXPECT_TRUE(layer->isTouchEnabled());
        EXPECT_EQ(registration(layer.get()), "none");
        layer->removeAllChildrenWithCleanup(true);
        EXPECT_EQ(layer->retainCount(), 1u);  // the dispatcher let go
        root->onExit();
    }
}
