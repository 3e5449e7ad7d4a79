#include "game/play/GameplayLayer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/text/Log.h"
#include "engine/input/GXTouchDispatcher.h"
#include "game/objects/GameNotifications.h"
#include "game/objects/PropertyTrigger.h"
#include "game/objects/ShopGameObject.h"
#include "game/objects/testing/GameStage.h"
#include "game/objects/testing/LoggingItem.h"
#include "game/play/testing/NamedPhase.h"

namespace {

// Takes every touch the layer passes on when it claims, and logs what reaches it.
class Receiver : public base::Object, public GXTouchOneByOneDelegate {
public:
    Receiver(EventLog* log, bool claims) : log(log), claims(claims) {}
    bool gxTouchBegan(host::Touch*, host::TouchEvent*) override {
        log->push_back("receiver.began");
        return claims;
    }
    void gxTouchMoved(host::Touch*, host::TouchEvent*) override { log->push_back("receiver.moved"); }
    void gxTouchEnded(host::Touch*, host::TouchEvent*) override { log->push_back("receiver.ended"); }
    EventLog* log;
    bool claims;
};

// Stands behind the gameplay layer (priority 1) and logs the touches it is offered.
class BackLayer : public GXLayer {
public:
    explicit BackLayer(EventLog* log) : log(log) {}
    bool gxTouchBegan(host::Touch*, host::TouchEvent*) override {
        log->push_back("behind.began");
        return false;
    }
    EventLog* log;
};

// A game object with a node of its own.
class DrawnObject : public ShopGameObject {
public:
    static base::Ref<DrawnObject> make() {
        auto object = create<DrawnObject>();
        object->_node = GXNode::node();
        return object;
    }
    GXNode* node() const override { return _node.get(); }

private:
    base::Ref<GXNode> _node;
};

class GameplayLayerTest : public GameStage {
protected:
    // Runs a play scene whose cast has the phases "A", "B", "C" (first "A") and no objects.
    GameplayLayer* play(GameplayCast cast) {
        auto scene = GXScene::node();
        auto layer = GameplayLayer::layerWithCast(std::move(cast));
        scene->addChild(layer);
        director->runWithScene(scene);
        return layer.get();
    }
    GameplayCast namedPhases(std::vector<std::string> names) {
        GameplayCast cast;
        for (const std::string& name : names) {
            cast.phases.push_back({name, [this, name](VDGameDataManager* game) {
                                       auto phase = NamedPhase::make(name, &log, game);
                                       phases[name] = phase.get();
                                       return base::Ref<VDGamePhase>(phase);
                                   }});
        }
        cast.firstPhase = names.front();
        return cast;
    }
    void add(const std::string& key, VDGameObject* object) {
        auto objects = GameObjectDictionary::dictionaryWithCapacity(1);
        objects->setObject(base::Ref<VDGameObject>(object), key);
        postAddGameObjects(objects.get());
    }

    EventLog log;
    std::map<std::string, NamedPhase*> phases;  // borrowed from the layer
};

TEST_F(GameplayLayerTest, ThePartyPhasesWriteTheirConsoleLinesInOrder) {
    base::LogCapture capture;
    auto scene = GameplayLayer::scene();
    director->runWithScene(scene);
    auto* layer = dynamic_cast<GameplayLayer*>(scene->children()->objectAtIndex(0));
    ASSERT_NE(layer, nullptr);
    EXPECT_NE(layer->objectNamed("trigger"), nullptr);
    for (const char* key : {kChoosePlatesPhase, kChoosePackagePhase, kBlowCandlesPhase, kServeCakePhase, kWashingPhase,
                            kWaitingForRestartPhase, kChooseCakePhase, kChooseCakePhase, kReturnHomePhase}) {
        postSwitchToNewPhase(layer->phaseNamed(key));
    }
    postSwitchToNewPhase(nullptr);
    std::vector<std::string> lines;
    for (const std::string& m : capture.messages()) {
        if (m.starts_with("-[")) lines.push_back(m);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "-[ChooseCake phaseWillEnterFromPhase:]",
                         "-[ChooseCake phaseWillExitToPhase:]",         "-[ChoosePlates phaseWillEnterFromPhase:]",
                         "-[ChoosePlates phaseWillExitToPhase:]",       "-[ChoosePackage phaseWillEnterFromPhase:]",
                         "-[ChoosePackage phaseWillExitToPhase:]",      "-[BlowCandles phaseWillEnterFromPhase:]",
                         "-[BlowCandles phaseWillExitToPhase:]",        "-[ServeAndEatCake phaseWillEnterFromPhase:]",
                         "-[ServeAndEatCake phaseWillExitToPhase:]",    "-[WashingUp phaseWillEnterFromPhase:]",
                         "-[WashingUp phaseWillExitToPhase:]",          "-[WaitingForRestart phaseWillEnterFromPhase:]",
                         "-[WaitingForRestart phaseWillExitToPhase:]",  "-[ChooseCake phaseWillEnterFromPhase:]",
                         "-[ChooseCake phaseWillExitToPhase:]",  // going home writes nothing of its own
                     }));
    EXPECT_EQ(layer->currentPhase(), layer->phaseNamed(kReturnHomePhase));
}

TEST_F(GameplayLayerTest, APhaseRequestedFromAHookFollowsTheChangeUnderWay) {
    GameplayLayer* layer = play(namedPhases({"A", "B", "C"}));
    EXPECT_EQ(log, (EventLog{"A.enter from none"}));
    // A asks again for B as it is left (B is current by then: ignored); B asks for C as it is entered.
    phases["A"]->onExit = [this] { postSwitchToNewPhase(phases["B"]); };
    phases["B"]->onEnter = [this] {
        postSwitchToNewPhase(phases["C"]);
        log.push_back("B.enter done");
    };
    log.clear();
    postSwitchToNewPhase(phases["B"]);
    log.push_back("posted");  // the whole change is over before the poster goes on
    EXPECT_EQ(log, (EventLog{"A.exit to B", "B.enter from A", "B.enter done", "B.exit to C", "C.enter from B",
                             "posted"}));
    EXPECT_EQ(layer->currentPhase(), phases["C"]);
}

TEST_F(GameplayLayerTest, RoutesTouchesToDragsNewestFirstThenTapsThenTheReceiver) {
    GameplayLayer* layer = play(namedPhases({"A"}));
    auto spot = LoggingItem::make("spot", &log);
    // An old item with a drag and a tap over (0, 0, 200, 200); a newer one with a drag over the
    // left half; the newest with only a tap over the right half.
    auto tray = LoggingItem::make("tray", &log, CGRectMake(0, 0, 200, 200));
    auto plate = LoggingItem::make("plate", &log);
    auto gift = LoggingItem::make("gift", &log, CGRectMake(100, 0, 100, 200));
    tray->dragging()->setDragStartFrame(CGRectMake(0, 0, 200, 100));  // lower half only
    tray->tap()->allowTapOnObject(tray.get());
    plate->dragging()->setDragStartFrame(CGRectMake(0, 0, 100, 200));
    gift->tap()->allowTapOnObject(gift.get());
    for (LoggingItem* item : {tray.get(), plate.get()}) {
        item->dragging()->allowDragTo(spot->dropTarget());
        item->quiet = true;
    }
    spot->quiet = true;
    add("tray", tray.get());
    add("plate", plate.get());
    add("gift", gift.get());
    auto behind = base::make<BackLayer>(&log);
    behind->init();
    director->touchDispatcher()->addTargetedDelegate(behind.get(), 1, true);

    struct Case {
        CGPoint at;
        const char* firstHeard;
    };
    // The first line of the log tells who took the touch.
    tray->quiet = plate->quiet = false;
    const Case cases[] = {
        {{50, 50}, "plate.drag"},     // both drags: the newer one
        {{150, 50}, "tray.drag"},     // the tray's drag before the newer gift's tap
        {{150, 150}, "gift.tapped"},  // taps newest first
        {{50, 150}, "plate.drag"},
        {{250, 250}, "behind.began"},  // nobody and no receiver: the touch goes on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstHeard);
        log.clear();
        down(1, c.at);
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log.front().starts_with(c.firstHeard)) << log.front();
        up(1, c.at);
    }

    // With a receiver that claims, unclaimed touches and their later events reach it.
    auto receiver = base::make<Receiver>(&log, true);
    layer->passTouchEventsTo(receiver.get());
    log.clear();
    down(1, {250, 250});
    move(1, {260, 250});
    up(1, {260, 250});
    EXPECT_EQ(log, (EventLog{"receiver.began", "receiver.moved", "receiver.ended"}));
    // A touch a tap holds gets no moves of its own: they go to the receiver.
    log.clear();
    down(1, {150, 150});
    move(1, {155, 150});
    up(1, {155, 150});
    EXPECT_EQ(log, (EventLog{"gift.tapped", "receiver.moved"}));
    layer->stopPassingTouchEvents();
    EXPECT_EQ(layer->touchDelegate(), nullptr);
    director->touchDispatcher()->removeDelegate(behind.get());
}

TEST_F(GameplayLayerTest, ADragEndsAtItsObjectWhileObjectsComeAndGo) {
    GameplayLayer* layer = play(namedPhases({"A", "next"}));
    auto spot = LoggingItem::make("spot", &log);
    spot->dropTarget()->setDropFrame(CGRectMake(300, 200, 80, 80));
    spot->quiet = true;
    auto cake = LoggingItem::make("cake", &log);
    cake->dragging()->setDragStartFrame(CGRectMake(0, 0, 100, 100));
    cake->dragging()->allowDragTo(spot->dropTarget(), phases["next"]);
    add("cake", cake.get());
    add("spot", spot.get());

    // A newer object over the cake arrives while the cake is carried: the drop still reaches the
    // cake, and the phase changes before the cake hears of its drop. The new phase clears the
    // table and sets a new object on it while the touch is being routed.
    cake->quiet = true;
    down(1, {50, 50});
    auto cover = LoggingItem::make("cover", &log);
    cover->dragging()->setDragStartFrame(CGRectMake(0, 0, 480, 320));
    cover->dragging()->allowDragTo(spot->dropTarget());
    add("cover", cover.get());
    move(1, {340, 240});
    auto newcomer = LoggingItem::make("newcomer", &log);
    phases["next"]->onEnter = [&] {
        postRemoveGameObjects({"cake", "spot"});
        add("newcomer", newcomer.get());
    };
    cake->quiet = false;
    log.clear();
    up(1, {340, 240});
    EXPECT_EQ(log, (EventLog{"A.exit to next", "next.enter from A", "cake.droppedOnTarget"}));
    EXPECT_EQ(layer->gameObjects()->keys(), (std::vector<std::string>{"cover", "newcomer"}));

    // An object taken out of the game while it is carried still ends its drag.
    cover->quiet = true;
    down(2, {10, 10});  // the cover takes it
    postRemoveGameObjects({"cover"});
    cover->quiet = false;
    log.clear();
    up(2, {20, 20});
    EXPECT_EQ(log, (EventLog{"cover.dragEnded"}));
    EXPECT_FALSE(cover->dragging()->isDragging());

    // Keys to remove may also come as a dictionary.
    auto leaving = GameObjectDictionary::dictionaryWithCapacity(1);
    leaving->setObject(base::Ref<VDGameObject>(newcomer.get()), "newcomer");
    base::NotificationCenter::defaultCenter()->postNotificationName(kRemoveGameObjectsNotification, leaving.get());
    EXPECT_EQ(layer->gameObjects()->count(), 0u);
}

TEST_F(GameplayLayerTest, EnteringAgainBuildsAFreshCastAndLeavingRunsNoHook) {
    GameplayCast cast = namedPhases({"A", "B"});
    int made = 0;
    cast.objects.push_back({"trigger", [&made] {
                                ++made;
                                return base::Ref<VDGameObject>(PropertyTrigger::object());
                            }});
    cast.objects.push_back({"drawn", [] { return base::Ref<VDGameObject>(DrawnObject::make()); }, 7});
    auto scene = GXScene::node();
    auto layer = GameplayLayer::layerWithCast(cast);
    scene->addChild(layer);
    director->runWithScene(scene);
    base::Weak<VDGameObject> first(layer->objectNamed("trigger"));
    postSwitchToNewPhase(phases["B"]);
    log.clear();
    scene->onExit();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(layer->gameObjects(), nullptr);
    EXPECT_EQ(layer->phaseNamed("A"), nullptr);
    postSwitchToNewPhase(nullptr);  // no longer heard
    scene->onEnter();
    EXPECT_EQ(made, 2);
    ASSERT_EQ(layer->childrenCount(), 1u);  // the new object's node alone
    EXPECT_EQ(layer->children()->objectAtIndex(0), layer->objectNamed("drawn")->node());
    EXPECT_EQ(layer->objectNamed("drawn")->node()->zOrder(), 7);
    EXPECT_TRUE(first.expired());
    EXPECT_NE(layer->objectNamed("trigger"), nullptr);
    EXPECT_EQ(log, (EventLog{"A.enter from none"}));
    EXPECT_EQ(layer->currentPhase(), phases["A"]);
}

}  // namespace
