#include "game/objects/Tap.h"

#include <gtest/gtest.h>

#include <string>

#include "game/objects/testing/GameStage.h"
#include "game/objects/testing/LoggingItem.h"
#include "game/play/testing/NamedPhase.h"

namespace {

// A gift that is its own tap target at (100, 100, 50, 50); its tap changes are logged as
// "tap.<key> old>new" beside its hooks.
class TapTest : public GameStage {
protected:
    void SetUp() override {
        GameStage::SetUp();
        gift = LoggingItem::make("gift", &log, CGRectMake(100, 100, 50, 50));
        gift->tap()->observable<bool>("isTapping")->addObserver(this, [this](bool was, bool now) {
            log.push_back("tap.isTapping " + std::to_string(was) + ">" + std::to_string(now));
        });
        gift->tap()->observable<base::Ref<VDGamePhase>>("wantsNextPhase")
            ->addObserver(this, [this](const auto& was, const auto& now) {
                log.push_back("tap.wantsNextPhase " + NamedPhase::nameOf(was.get()) + ">" +
                              NamedPhase::nameOf(now.get()));
            });
    }
    Tap* tap() const { return gift->tap(); }

    EventLog log;
    base::Ref<LoggingItem> gift;
};

TEST_F(TapTest, FiresOnTouchDownAndRequestsItsPhaseOnlyWhenLiftedInside) {
    auto next = NamedPhase::make("unwrap", nullptr);
    tap()->allowTapOnObject(gift.get(), next.get());

    // Down inside, slide away, lift outside: tapped all the same, no phase.
    EXPECT_TRUE(tap()->startTapWithTouch(down(1, {120, 120})));
    EXPECT_EQ(log, (EventLog{"gift.tapped", "tap.isTapping 0>1", "tap.wantsNextPhase none>none"}));
    EXPECT_FALSE(tap()->startTapWithTouch(down(2, {110, 110})));  // a second finger meanwhile
    move(1, {300, 300});
    log.clear();
    tap()->endTapWithTouch(up(1, {300, 300}));
    EXPECT_EQ(log, (EventLog{"tap.isTapping 1>0"}));
    EXPECT_EQ(tap()->wantsNextPhase(), nullptr);
    tracker->cancelAll(tick());

    // Lifted inside: the target's phase, even though the tap was disabled meanwhile.
    ASSERT_TRUE(tap()->startTapWithTouch(down(1, {120, 120})));
    tap()->setDisabled(true);
    log.clear();
    tap()->endTapWithTouch(up(1, {125, 125}));
    EXPECT_EQ(log, (EventLog{"tap.wantsNextPhase none>unwrap", "tap.isTapping 1>0"}));
    EXPECT_FALSE(tap()->didClaimTouch(tracker->touch(1)));

    // A cancel only ends the tap.
    tap()->setDisabled(false);
    ASSERT_TRUE(tap()->startTapWithTouch(down(1, {120, 120})));
    log.clear();
    tap()->cancelTapWithTouch(cancel(1));
    EXPECT_EQ(log, (EventLog{"tap.isTapping 1>0"}));
}

TEST_F(TapTest, ClaimsNothingWithoutTargetsWhenDisabledOrOutside) {
    EXPECT_FALSE(tap()->startTapWithTouch(down(1, {120, 120})));  // no targets
    tap()->allowTapOnObject(gift.get());
    EXPECT_FALSE(tap()->startTapWithTouch(down(2, {99, 120})));  // outside
    tap()->setDisabled(true);
    log.clear();
    EXPECT_FALSE(tap()->startTapWithTouch(down(3, {120, 120})));
    EXPECT_TRUE(log.empty());
    tap()->setDisabled(false);
    tap()->disallowTaps();
    EXPECT_FALSE(tap()->startTapWithTouch(down(4, {120, 120})));
}

TEST_F(TapTest, HoldsItsTargetsWeakly) {
    // An item that is its own tap target must still go when the game lets go of it.
    auto popper = LoggingItem::make("popper", &log, CGRectMake(0, 0, 50, 50));
    popper->tap()->allowTapOnObject(popper.get());
    base::Weak<LoggingItem> weakPopper(popper);
    // Another tap watching the popper skips it once it has gone.
    tap()->allowTapOnObject(popper.get());
    tap()->allowTapOnObject(gift.get());
    EXPECT_EQ(tap()->tapRects().size(), 2u);
    popper = nullptr;
    EXPECT_TRUE(weakPopper.expired());
    EXPECT_EQ(tap()->tapRects(), (std::vector<CGRect>{CGRectMake(100, 100, 50, 50)}));
    EXPECT_FALSE(tap()->startTapWithTouch(down(1, {20, 20})));
    EXPECT_TRUE(tap()->startTapWithTouch(down(2, {120, 120})));
}

TEST_F(TapTest, TargetComponentsReachTheirOwnersHooks) {
    // Every set is announced, equal values too; the owner gets the new value.
    auto record = base::make<base::Object>();
    gift->dropTarget()->setDroppedObject(record);
    gift->dropTarget()->setDropHighlight("");
    gift->dropTarget()->setDropHighlight(std::nullopt);
    gift->hoverTarget()->setHoverObject(record);
    gift->hoverTarget()->setHoverObject(record);
    gift->hoverTarget()->setHoverObject(nullptr);
    EXPECT_EQ(log, (EventLog{"gift.droppedObject object", "gift.dropHighlight \"\"", "gift.dropHighlight none",
                             "gift.hoverEnter", "gift.hoverEnter", "gift.hoverLeave"}));
    // Components never keep their owner alive.
    base::Ref<DropTarget> target(gift->dropTarget());
    EXPECT_EQ(target->owner().get(), gift.get());
    gift = nullptr;
    EXPECT_EQ(target->owner(), nullptr);
    target->setDroppedObject(record);  // no owner left to tell
}

}  // namespace
