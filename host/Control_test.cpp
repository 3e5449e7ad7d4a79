#include "host/Control.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/Button.h"
#include "host/TouchTracker.h"
#include "host/Window.h"

namespace host {
namespace {

// A 100×40 button at (100, 100) of a window, logging each touch event it sends by name.
struct ControlTest : ::testing::Test {
    void SetUp() override {
        window = Window::windowWithFrame({{0, 0}, {480, 320}});
        window->makeKeyAndVisible();
        button = Button::buttonWithFrame({{100, 100}, {100, 40}});
        window->addSubview(button);
        const std::pair<unsigned, const char*> names[] = {
            {ControlEventTouchDown, "down"},          {ControlEventTouchDragInside, "drag inside"},
            {ControlEventTouchDragOutside, "drag outside"}, {ControlEventTouchDragEnter, "enter"},
            {ControlEventTouchDragExit, "exit"},      {ControlEventTouchUpInside, "up inside"},
            {ControlEventTouchUpOutside, "up outside"}, {ControlEventTouchCancel, "cancel"},
        };
        for (const auto& [event, name] : names) {
            button->addAction([this, name = std::string(name)](Control*, TouchEvent*) { log.push_back(name); }, event);
        }
    }
    std::vector<std::string> take() { return std::exchange(log, {}); }

    base::Ref<Window> window;
    base::Ref<Button> button;
    std::vector<std::string> log;
    TouchTracker touches{nullptr};
};

// Dragged out past the slop and back, the control says so once at each crossing and is
// highlighted only while the finger is near it; let go far away, it sends up-outside.
TEST_F(ControlTest, ADragOutAndBackCrossesOnceEachWayAndHighlightsOnlyNearTheControl) {
    touches.began(1, {150, 120}, 1);
    EXPECT_TRUE(button->isHighlighted());
    touches.moved(1, {150, 200}, 1.1);  // 60 points below: still within the slop
    touches.moved(1, {150, 300}, 1.2);
    EXPECT_FALSE(button->isHighlighted());
    touches.moved(1, {150, 310}, 1.3);
    touches.moved(1, {150, 130}, 1.4);
    EXPECT_TRUE(button->isHighlighted());
    EXPECT_EQ(take(), (std::vector<std::string>{"down", "drag inside", "drag outside", "exit", "drag outside", "drag inside",
                                                "enter"}));
    touches.moved(1, {400, 300}, 1.5);
    touches.ended(1, {400, 300}, 1.6);
    EXPECT_EQ(take(), (std::vector<std::string>{"drag outside", "exit", "up outside"}));
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FALSE(button->isTracking());
}

// A touch the window loses (focus gone, window hidden) cancels the press: no up-inside, nothing
// left highlighted or tracking, and the next tap works.
TEST_F(ControlTest, ACancelledPressLeavesTheControlReadyForTheNextTap) {
    touches.began(1, {150, 120}, 1);
    touches.cancelAll(1.1);
    EXPECT_EQ(take(), (std::vector<std::string>{"down", "cancel"}));
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FALSE(button->isTracking());
    touches.began(2, {150, 120}, 2);
    touches.ended(2, {150, 120}, 2.1);
    EXPECT_EQ(take(), (std::vector<std::string>{"down", "up inside"}));
}

// A target made where a freed one stood is another target: adding it makes a pair of its own, which its
// events reach, instead of joining the gone target's pair.
TEST_F(ControlTest, ATargetAtAFreedTargetsAddressIsANewTarget) {
    struct Target : base::Object {
        int taps = 0;
        void tapped(Control*, TouchEvent*) { ++taps; }
    };
    auto first = base::make<Target>();
    button->addTarget(first.get(), controlAction(&Target::tapped), ControlEventTouchUpInside);
    const Target* oldAddress = first.get();
    first.reset();
    auto second = base::make<Target>();
    if (second.get() != oldAddress) GTEST_SKIP() << "the allocator did not reuse the address";
    button->addTarget(second.get(), controlAction(&Target::tapped), ControlEventTouchUpInside);
    touches.began(1, {150, 120}, 1);
    touches.ended(1, {150, 120}, 1.1);
    EXPECT_EQ(second->taps, 1);
}

}  // namespace
}  // namespace host
