/*
 * Checks drags from touch to drop, and the collision maps that limit where they start. The drag
 * tests write hooks, property changes and phase requests into one log and compare it whole, so
 * they pin down the order of events as well as their presence. The log is cleared between steps to
 * leave only the step under test. The map tests write small pictures into a temporary bundle, then
 * check the cells and try touches against them.
 */
#include "game/objects/Dragging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/fs/Bundle.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "engine/scene/GXNode.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTextureCache.h"
#include "game/objects/GameNotifications.h"
#include "game/objects/testing/GameStage.h"
#include "game/objects/testing/LoggingItem.h"
#include "game/play/testing/NamedPhase.h"

namespace {

// A cake at (100, 100, 60, 60) that can be dropped on a spot at (300, 200, 80, 80) and hovered
// over a glass at (200, 50, 50, 50). Every hook, the drag's state changes as "old>new", and
// every phase request go into one log.
class DraggingTest : public GameStage {
protected:
    void SetUp() override {
        GameStage::SetUp();
        cake = LoggingItem::make("cake", &log);
        spot = LoggingItem::make("spot", &log);
        glass = LoggingItem::make("glass", &log);
        // Plain pointers, used only to turn a component back into a name. The references in the
        // fixture keep the items alive.
        items = {cake.get(), spot.get(), glass.get()};
        spot->dropTarget()->setDropFrame(CGRectMake(300, 200, 80, 80));
        glass->hoverTarget()->setHoverFrame(CGRectMake(200, 50, 50, 50));
        drag()->setDragStartFrame(CGRectMake(100, 100, 60, 60));
        drag()->setDropHighlight("Cake_shadow.png");
        switchObserver = base::NotificationCenter::defaultCenter()->addObserverForName(
            kSwitchToNewPhaseNotification, nullptr, nullptr, [this](base::Notification* n) {
                // A request without a phase is logged as "switch none". Every drag start causes
                // one, because it resets wantsNextPhase.
                log.push_back("switch " + NamedPhase::nameOf(dynamic_cast<VDGamePhase*>(n->object())));
                // Runs inside the drag's setWantsNextPhase, so a test can change the drag's lists
                // in the middle of a drop.
                if (onSwitch) onSwitch();
            });
    }
    void TearDown() override {
        // The block captures the fixture, so it must be gone before the fixture is.
        base::NotificationCenter::defaultCenter()->removeObserver(switchObserver.get());
        GameStage::TearDown();
    }

    Dragging* drag() const { return cake->dragging(); }

    std::string nameOf(const VDComponent* component) const {
        if (!component) return "none";
        for (const LoggingItem* item : items) {
            if (item->dropTarget() == component || item->hoverTarget() == component) return item->name;
        }
        // Only items listed in items get their name, so a test that adds a hover target and wants
        // it named must push it there.
        return "other";
    }
    // Logs the drag's state changes from now on.
    void recordDragChanges() {
        // These observers are added after the item's own, which init() registered. For one set,
        // the item's hook is therefore logged before the "drag." line.
        auto flag = [this](const char* key) {
            drag()->observable<bool>(key)->addObserver(this, [this, key](bool was, bool now) {
                log.push_back(std::string("drag.") + key + " " + std::to_string(was) + ">" + std::to_string(now));
            });
        };
        flag("isDragging");
        flag("isHovering");
        drag()->observable<base::Ref<HoverTarget>>("hoverOnTarget")->addObserver(this, [this](auto& was, auto& now) {
            log.push_back("drag.hoverOnTarget " + nameOf(was.get()) + ">" + nameOf(now.get()));
        });
        drag()->observable<base::Ref<DropTarget>>("droppedOnTarget")->addObserver(this, [this](auto& was, auto& now) {
            log.push_back("drag.droppedOnTarget " + nameOf(was.get()) + ">" + nameOf(now.get()));
        });
        drag()->observable<base::Ref<VDGamePhase>>("wantsNextPhase")->addObserver(this, [this](auto& was, auto& now) {
            log.push_back("drag.wantsNextPhase " + NamedPhase::nameOf(was.get()) + ">" + NamedPhase::nameOf(now.get()));
        });
    }

    EventLog log;
    base::Ref<LoggingItem> cake, spot, glass;
    std::vector<const LoggingItem*> items;  // named in the log
    base::Ref<base::NotificationObserver> switchObserver;
    std::function<void()> onSwitch;
};

// Follows one complete drag through start, hover, leave and drop, comparing the whole log at each
// stage.
TEST_F(DraggingTest, DragsOverAHoverTargetAndDropsOnATargetThatRequestsAPhase) {
    auto next = NamedPhase::make("choosePlates", nullptr);
    drag()->allowDragTo(spot->dropTarget(), next.get());
    drag()->allowHoverTo(glass->hoverTarget());
    recordDragChanges();

    // The position comes before dragStarted, and the highlight last. "none>none" shows that a set
    // notifies even when the value stays the same.
    EXPECT_TRUE(drag()->startDragWithTouch(down(1, {130, 130})));
    EXPECT_EQ(log, (EventLog{"cake.dragPositionChanged 130,130", "cake.dragStarted", "drag.isDragging 0>1",
                             "switch none", "drag.wantsNextPhase none>none", "spot.dropHighlight \"Cake_shadow.png\""}));

    log.clear();
    // The finger started at (130, 130), where the position was set too, so both stay equal. (225,
    // 75) lies in the glass, which spans 200 to 250 by 50 to 100. (340, 240) lies outside it and
    // in the spot, which spans 300 to 380 by 200 to 280.
    drag()->continueDragWithTouch(move(1, {225, 75}));
    drag()->continueDragWithTouch(move(1, {340, 240}));
    EXPECT_EQ(log, (EventLog{"cake.dragPositionChanged 225,75", "cake.dragHoverStarted", "drag.hoverOnTarget none>glass",
                             "drag.isHovering 0>1", "cake.dragPositionChanged 340,240", "cake.dragHoverEnded",
                             "drag.isHovering 1>0", "drag.hoverOnTarget glass>none"}));

    // The phase is requested before the dropped item hears of its drop.
    log.clear();
    // "droppedOnTarget spot>none" is logged before "isDragging 1>0" because the cake clears the
    // target inside its own isDragging observer, which runs ahead of the test's. "isHovering 0>0"
    // comes from finishDrag, which clears the hover whether or not there was one.
    drag()->endDragWithTouch(up(1, {340, 240}));
    EXPECT_EQ(log, (EventLog{"drag.droppedOnTarget none>spot", "switch choosePlates", "drag.wantsNextPhase none>choosePlates",
                             "drag.isHovering 0>0", "cake.droppedOnTarget", "drag.droppedOnTarget spot>none",
                             "drag.isDragging 1>0", "drag.hoverOnTarget none>none", "spot.dropHighlight none"}));
    EXPECT_EQ(drag()->droppedOnTarget(), nullptr);
    EXPECT_FALSE(drag()->didClaimTouch(tracker->touch(1)));
}

// Neither way of ending may log a "switch" line: wantsNextPhase is set at the end of a drag only
// when a target is hit.
TEST_F(DraggingTest, AMissEndsTheDragWithoutAPhaseAndACancelIsAMiss) {
    drag()->allowDragTo(spot->dropTarget());
    cake->quiet = true;
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "released outside");
        auto touch = down(1, {130, 130});
        ASSERT_TRUE(drag()->startDragWithTouch(touch));
        // The finger is put inside the spot so that the cancelled round would count as a drop if a
        // cancel looked for targets.
        drag()->continueDragWithTouch(move(1, {340, 240}));  // over the spot...
        log.clear();
        // The cake is heard only while the drag ends, which keeps the start and the move out of
        // the comparison.
        cake->quiet = false;
        if (cancelled) {
            drag()->cancelDragWithTouch(cancel(1));  // ...but a cancel searches nothing
        } else {
            drag()->endDragWithTouch(up(1, {20, 20}));
        }
        cake->quiet = true;
        EXPECT_EQ(log, (EventLog{"cake.dragEnded", "spot.dropHighlight none"}));
        EXPECT_FALSE(drag()->isDragging());
        EXPECT_FALSE(drag()->didClaimTouch(touch));
    }
}

// The finger goes from (150, 110) to (160, 105), which is +10 and −5. Added to the position the
// item chose, (130, 130), that gives (140, 125) and not the finger's own place.
TEST_F(DraggingTest, TheFingerMovesTheDragPositionByItsOwnMovement) {
    drag()->allowDragTo(spot->dropTarget());
    cake->quiet = true;
    ASSERT_TRUE(drag()->startDragWithTouch(down(1, {150, 110})));
    drag()->setDragPosition({130, 130});  // the item puts itself where it wants
    drag()->continueDragWithTouch(move(1, {160, 105}));
    EXPECT_FLOAT_EQ(drag()->dragPosition().x, 140);
    EXPECT_FLOAT_EQ(drag()->dragPosition().y, 125);
}

// Each case fails a different test in startDragWithTouch. A refused touch must leave no claim and
// no log line, so that something else can take it.
TEST_F(DraggingTest, RefusesTouchesItMayNotTake) {
    struct Case {
        const char* name;
        std::function<void(Dragging*)> setUp;
        CGPoint at;
    };
    const Case cases[] = {
        {"no drop or hover targets", [](Dragging*) {}, {130, 130}},
        {"outside the start frame", [this](Dragging* d) { d->allowDragTo(spot->dropTarget()); }, {170, 130}},
        {"disabled",
         [this](Dragging* d) {
             d->allowDragTo(spot->dropTarget());
             d->setDisabled(true);
         },
         {130, 130}},
        {"already dragging",
         [this](Dragging* d) {
             d->allowDragTo(spot->dropTarget());
             ASSERT_TRUE(d->startDragWithTouch(down(2, {110, 110})));
         },
         {130, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new item for each case, so that targets, the disabled flag and a running drag do not
        // carry over to the next one.
        auto item = LoggingItem::make("item", &log);
        item->dragging()->setDragStartFrame(CGRectMake(100, 100, 60, 60));
        c.setUp(item->dragging());
        // The set-up may log too: the last case starts a real drag with finger 2.
        log.clear();
        auto touch = down(1, c.at);
        EXPECT_FALSE(item->dragging()->startDragWithTouch(touch));
        EXPECT_FALSE(item->dragging()->didClaimTouch(touch));
        EXPECT_TRUE(log.empty());
        // Lifts finger 1, and finger 2 where the set-up used it, so that the next case can put
        // them down again.
        tracker->cancelAll(tick());
    }
    // A hover target alone is enough to drag, and allowing a drop clears disabled.
    drag()->allowHoverTo(glass->hoverTarget());
    // The cake has no drop target at this point, only the glass to hover over.
    EXPECT_TRUE(drag()->startDragWithTouch(down(1, {130, 130})));
    drag()->setDisabled(true);
    drag()->allowDragTo(spot->dropTarget());
    EXPECT_FALSE(drag()->disabled());
}

// The spot spans 300 to 380 by 200 to 280 and the other 320 to 400 by 220 to 300, so (330, 230) is
// in both and only list order and the disabled flags decide.
TEST_F(DraggingTest, TheFirstEnabledTargetUnderTheDropPointWins) {
    auto other = LoggingItem::make("other", &log);
    other->dropTarget()->setDropFrame(CGRectMake(320, 220, 80, 80));
    auto phaseA = NamedPhase::make("A", nullptr), phaseB = NamedPhase::make("B", nullptr);
    drag()->allowDragTo(spot->dropTarget(), phaseA.get());
    drag()->allowDragTo(other->dropTarget(), phaseB.get());
    // With the items quiet, the last log entry is a phase request and not a hook.
    cake->quiet = spot->quiet = other->quiet = true;
    struct Case {
        bool spotDisabled, otherDisabled;
        const char* requested;  // the last phase request
    };
    for (const Case c : {Case{false, false, "switch A"}, Case{true, false, "switch B"}, Case{true, true, "switch none"}}) {
        spot->dropTarget()->setDisabled(c.spotDisabled);
        other->dropTarget()->setDisabled(c.otherDisabled);
        ASSERT_TRUE(drag()->startDragWithTouch(down(1, {130, 130})));
        drag()->endDragWithTouch(up(1, {330, 230}));  // inside both
        // With both targets disabled the drop is a miss and requests nothing. The last entry is
        // then the "switch none" from the start of that drag.
        EXPECT_EQ(log.back(), c.requested);
    }
}

// The lists are emptied between finding the target and finishing the drag. The end must work from
// the copy taken before, or it would walk a list that has changed under it.
TEST_F(DraggingTest, APhaseThatEmptiesTheDropListsDuringTheDropStillEndsTheDragCleanly) {
    // As the old phase's exit does: the lists go while the drop is being handled.
    auto other = LoggingItem::make("other", &log);
    auto next = NamedPhase::make("next", nullptr);
    drag()->allowDragTo(spot->dropTarget(), next.get());
    drag()->allowDragTo(other->dropTarget());
    drag()->allowHoverTo(glass->hoverTarget());
    cake->quiet = true;
    ASSERT_TRUE(drag()->startDragWithTouch(down(1, {130, 130})));
    // Set only after the drag has started: the start posts a request of its own, which would empty
    // the lists too early.
    onSwitch = [this] {
        drag()->disallowDrags();
        drag()->disallowHover();
    };
    log.clear();
    cake->quiet = false;
    drag()->endDragWithTouch(up(1, {340, 240}));
    // The other target was highlighted at the start along with the spot, so it has to be cleared
    // as well, although it is no longer on the list.
    EXPECT_EQ(log, (EventLog{"switch next", "cake.droppedOnTarget", "spot.dropHighlight none", "other.dropHighlight none"}));
    EXPECT_TRUE(drag()->dropTargets().empty());
    EXPECT_FALSE(drag()->isDragging());
}

// Two drags share one drop target. When the first ends, the spot must show the highlight of the
// drag still running, and it may go dark only when the second ends.
TEST_F(DraggingTest, TwoHandsCarryingTowardsOneTargetKeepItHighlightedUntilTheLastLetsGo) {
    auto plate = LoggingItem::make("plate", &log);
    // The start frame spans 20 to 60 by 200 to 240, so finger 2 at (40, 220) picks up the plate
    // while finger 1 holds the cake.
    plate->dragging()->setDragStartFrame(CGRectMake(20, 200, 40, 40));
    plate->dragging()->setDropHighlight("Plate_shadow.png");
    drag()->allowDragTo(spot->dropTarget());
    plate->dragging()->allowDragTo(spot->dropTarget());
    cake->quiet = plate->quiet = true;
    struct Case {
        const char* name;
        bool plateLetGoFirst;
        bool spotTakenMeanwhile;  // it takes no more drops
        EventLog afterFirst;
    };
    const Case cases[] = {
        {"the cake let go first", false, false, {"spot.dropHighlight \"Plate_shadow.png\""}},
        {"the plate let go first", true, false, {"spot.dropHighlight \"Cake_shadow.png\""}},
        {"the spot taken meanwhile", false, true, {"spot.dropHighlight none"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spot->dropTarget()->setDisabled(false);
        ASSERT_TRUE(drag()->startDragWithTouch(down(1, {130, 130})));
        ASSERT_TRUE(plate->dragging()->startDragWithTouch(down(2, {40, 220})));
        // Disabled only after both drags have begun, so both have highlighted the spot. It then
        // shows nothing once the first lets go, even with the second still under way.
        spot->dropTarget()->setDisabled(c.spotTakenMeanwhile);
        Dragging* first = c.plateLetGoFirst ? plate->dragging() : drag();
        Dragging* second = c.plateLetGoFirst ? drag() : plate->dragging();
        log.clear();
        // Finger 1 carries the cake and finger 2 the plate, so the finger lifted has to match the
        // drag that ends. (20, 20) is outside the spot, which makes both ends a miss.
        first->endDragWithTouch(up(c.plateLetGoFirst ? 2 : 1, {20, 20}));
        EXPECT_EQ(log, c.afterFirst);
        log.clear();
        second->endDragWithTouch(up(c.plateLetGoFirst ? 1 : 2, {20, 20}));
        EXPECT_EQ(log, EventLog{"spot.dropHighlight none"});
    }
}

// At the end the drag remembers the spot as highlighted, while its list holds only the other.
// finishDrag joins the two, highlighted ones first, which gives the order expected here. The other
// is told "none" although this drag never lit it.
TEST_F(DraggingTest, ATargetTakenOffTheListDuringTheDragIsClearedAtItsEnd) {
    auto other = LoggingItem::make("other", &log);
    drag()->allowDragTo(spot->dropTarget());
    cake->quiet = true;
    ASSERT_TRUE(drag()->startDragWithTouch(down(1, {130, 130})));
    drag()->disallowDrags();
    drag()->allowDragTo(other->dropTarget());
    log.clear();
    drag()->endDragWithTouch(up(1, {20, 20}));
    EXPECT_EQ(log, (EventLog{"spot.dropHighlight none", "other.dropHighlight none"}));
}

// The glass spans 200 to 250 by 50 to 100 and the jug 210 to 260 by 60 to 110. The glass was
// allowed first, so it wins wherever both hold the finger.
TEST_F(DraggingTest, OverlappingHoverTargetsKeepTheFirstOneHovered) {
    auto jug = LoggingItem::make("jug", &log);
    items.push_back(jug.get());
    jug->hoverTarget()->setHoverFrame(CGRectMake(210, 60, 50, 50));
    drag()->allowHoverTo(glass->hoverTarget());
    drag()->allowHoverTo(jug->hoverTarget());
    recordDragChanges();
    cake->quiet = true;
    ASSERT_TRUE(drag()->startDragWithTouch(down(1, {130, 130})));
    log.clear();
    // x = 255 is past the glass's right edge at 250 but within the jug's at 260.
    drag()->continueDragWithTouch(move(1, {255, 100}));  // only the jug
    // The glass is tested first and takes the hover over from the jug: the old hover is ended
    // completely before the new target is set.
    drag()->continueDragWithTouch(move(1, {230, 80}));   // both: the glass comes first
    // The loop returns at the glass, the current target, before it gets to the jug, so nothing is
    // set and nothing logged.
    drag()->continueDragWithTouch(move(1, {231, 81}));   // still both: nothing changes
    EXPECT_EQ(log, (EventLog{"drag.hoverOnTarget none>jug", "drag.isHovering 0>1", "drag.isHovering 1>0",
                             "drag.hoverOnTarget jug>none", "drag.hoverOnTarget none>glass", "drag.isHovering 0>1"}));
    // A disabled target cannot be hovered: the hover moves on to the next one.
    log.clear();
    // A disabled target counts as not holding the finger. At the next move the glass is let go,
    // and the same pass goes on to the jug.
    glass->hoverTarget()->setDisabled(true);
    drag()->continueDragWithTouch(move(1, {232, 82}));
    EXPECT_EQ(log, (EventLog{"drag.isHovering 1>0", "drag.hoverOnTarget glass>none", "drag.hoverOnTarget none>jug",
                             "drag.isHovering 0>1"}));
}

// A PNG of width × height pixels in dir, opaque where rows[y][x] is '#' (top row first).
void writePicture(const std::filesystem::path& path, const std::vector<std::string>& rows) {
    // The first row gives the width, so there must be at least one row and the others must be as
    // long as it.
    const int height = static_cast<int>(rows.size()), width = static_cast<int>(rows[0].size());
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Only the alpha byte is written, since the collision map reads nothing else. The
            // colours stay 0.
            if (rows[y][x] == '#') rgba[(static_cast<size_t>(y) * width + x) * 4 + 3] = 255;
        }
    }
    auto image = host::Image::imageWithPixels(width, height, std::move(rgba), host::ImageAlphaInfo::Last);
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_TRUE(image && image->writePNG(path.string()));
}

// Pictures in a bundle of their own; a piece item with a drop target to drag to.
class CollisionMapTest : public GameStage {
protected:
    void SetUp() override {
        GameStage::SetUp();
        GXFileUtils::sharedFileUtils()->setBundle(base::Bundle::bundleWithPath(folder.path()));
        piece = LoggingItem::make("piece", nullptr);
        target = LoggingItem::make("target", nullptr);
        // Without a target every touch would be refused before the map is even asked.
        piece->dragging()->allowDragTo(target->dropTarget());
        // Four by three points, the size of the pictures' maps, so that a refused touch inside it
        // is the map's doing.
        piece->dragging()->setDragStartFrame(CGRectMake(100, 100, 4, 3));
    }
    void TearDown() override {
        // Tests reuse the name piece.png in different folders, so textures and file look-ups must
        // not survive into the next test.
        GXTextureCache::sharedTextureCache()->removeAllTextures();
        GXFileUtils::sharedFileUtils()->setBundle(nullptr);
        GXFileUtils::sharedFileUtils()->purgeCachedEntries();
        GameStage::TearDown();
    }
    bool grabs(CGPoint p) {
        const bool claimed = piece->dragging()->startDragWithTouch(down(1, p));
        // A drag left running would make the next call fail as already dragging.
        if (claimed) piece->dragging()->cancelDragWithTouch(tracker->touch(1));
        // The finger is lifted after a refused touch too, so each call starts with none down.
        tracker->cancelAll(tick());
        return claimed;
    }

    base::testing::TemporaryDirectory folder;
    base::Ref<LoggingItem> piece, target;
};

// Checks the cells one by one, then the points that reach them. In this 4 × 3 map, point (3, 2) is
// row 3 − 2 = 1, cell 1 × 4 + 3 = 7, which is set. Point (2, 1) is row 2, cell 10, which is clear.
TEST_F(CollisionMapTest, HitsOnlyInsideTheEdgesWithRowsCountedFromTheTop) {
    writePicture(folder / "piece.png", {"####", "#..#", ".#.#"});
    Dragging* drag = piece->dragging();
    // With no node the map takes the picture's size in points, and the points are looked up
    // without conversion.
    ASSERT_TRUE(drag->initCollisionMapWithImageName("piece.png", nullptr));
    EXPECT_TRUE(drag->useCollisionMap());
    const CollisionInfoStruct& map = drag->collisionInfo();
    EXPECT_EQ(map.width, 4);
    EXPECT_EQ(map.height, 3);
    EXPECT_EQ(map.data, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 1}));
    // The point's y counts from the bottom: row = height − y.
    struct Case {
        CGPoint p;
        bool hit;
    };
    for (const Case c : {
             Case{{1, 1}, true},         // bottom row, column 1
             Case{{1.9f, 1.9f}, true},   // truncated to (1, 1)
             Case{{2, 1}, false},        // bottom row, column 2 is clear
             Case{{3, 2}, true},         // middle row, last column
             Case{{1, 2}, false},
             Case{{0, 2}, false},        // x below 1, although the cell is set
             Case{{-0.5f, 1}, false},
             Case{{1, 0.5f}, false},     // y below 1
             Case{{4, 1}, false},        // x at the width
             Case{{1, 3}, false},        // the top row is never reached
             Case{{1, 7}, false},
         }) {
        SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y));
        EXPECT_EQ(drag->collisionForPoint(c.p), c.hit);
    }
}

// Each cell covers 2 × 2 pixels. In the last pixel row, the marks in columns 3 and 6 set cells 1
// and 3 of the bottom map row, so a single opaque pixel is enough.
TEST_F(CollisionMapTest, AnHdPictureMapsOntoItsNodeInPointsAndDragsStartOnlyOnOpaquePoints) {
    // Twice the points in pixels; a cell counts as opaque when any of its pixels is.
    writePicture(folder / "piece-hd.png", {"########", "########", "#.......", "......#.", "........", "...#..#."});
    auto node = GXNode::node();
    node->setContentSize({4, 3});
    node->setPosition({100, 100});
    ASSERT_TRUE(piece->dragging()->initCollisionMapWithImageName("piece-hd.png", node));
    EXPECT_EQ(piece->dragging()->collisionInfo().data, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(piece->dragging()->node(), node.get());
    // The node stands at (100, 100), so the touch is (1.5, 1.5) in its space and is truncated to
    // (1, 1): row 2, cell 9, which is set. One point to the right is cell 10, which is clear.
    EXPECT_TRUE(grabs({101.5f, 101.5f}));   // (1, 1) in the node
    EXPECT_FALSE(grabs({102.5f, 101.5f}));  // (2, 1): transparent, so the touch falls through
}

// The sprite stands far outside a 4 × 3 texture, so drawing it in place would leave the map empty.
// The same cells as from the file show that it was moved to the corner first, and the last two
// checks that it was put back.
TEST_F(CollisionMapTest, ASpriteIsMappedAsDrawnWhereverItStands) {
    writePicture(folder / "piece.png", {"####", "#..#", ".#.#"});
    auto sprite = GXSprite::spriteWithFile("piece.png");
    ASSERT_TRUE(sprite);
    sprite->setPosition({200, 100});
    sprite->setAnchorPoint({0.5f, 0.5f});
    ASSERT_TRUE(piece->dragging()->initCollisionMapWithSprite(sprite));
    EXPECT_EQ(piece->dragging()->collisionInfo().data, (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(piece->dragging()->node(), sprite.get());
    EXPECT_EQ(sprite->position(), (CGPoint{200, 100}));
    EXPECT_EQ(sprite->anchorPoint(), (CGPoint{0.5f, 0.5f}));
}

// A failed load must not switch the map on. The last touch is at a point that the pictures above
// leave transparent, and it still starts a drag because only the start frame counts.
TEST_F(CollisionMapTest, AMissingPictureIsReportedAndTheItemStaysDraggable) {
    // Collects the log so that the test can check that the message names the missing picture.
    base::LogCapture capture;
    EXPECT_FALSE(piece->dragging()->initCollisionMapWithImageName("Cake_piece1_1-hd.png", nullptr));
    EXPECT_TRUE(capture.contains("Cake_piece1_1-hd.png"));
    EXPECT_FALSE(piece->dragging()->useCollisionMap());
    EXPECT_TRUE(grabs({102.5f, 101.5f}));
}

}  // namespace
