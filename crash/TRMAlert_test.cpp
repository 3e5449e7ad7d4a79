/*
 * Checks that a three-button prompt refuses to show without a window, and that once shown it
 * reports a tap exactly once. The prompt writes into an Answer owned by the test, and touches are
 * fed through a tracker at the centre of a button found in the view tree. A manual clock lets the
 * test step past the fade without waiting.
 */
#include <gtest/gtest.h>

#include "crash/TRMApplication.h"
#include "host/ManualClock.h"
#include "host/TouchTracker.h"
#include "host/Window.h"

namespace {

// The index starts at -1, which is no button's index, so an unanswered prompt differs from button
// 0.
struct Answer {
    int clicks = 0;
    int index = -1;
};

// The callback keeps the raw pointer, so the Answer must outlive the alert.
base::Ref<TRMAlert> sendPrompt(Answer* answer) {
    auto alert = TRMAlert::alertWithTitle(
        "Send Crash Report?", "Looks like we crashed!",
        [answer](TRMAlert*, int index) {
            answer->clicks += 1;
            answer->index = index;
        },
        "Don't Send");
    alert->addButtonWithTitle("Send");
    alert->addButtonWithTitle("Always Send");
    return alert;
}

// Depth-first search that tests the view itself before its subviews and returns null when nothing
// matches. Titles must be equal, so "Send" does not find "Always Send".
host::Button* buttonTitled(host::View* view, const std::string& title) {
    if (auto* button = dynamic_cast<host::Button*>(view); button && button->titleForState(0) == title) return button;
    for (const auto& subview : view->subviews())
        if (host::Button* found = buttonTitled(subview.get(), title)) return found;
    return nullptr;
}

TEST(TRMAlert, WithoutAWindowOrPresenterNothingIsShown) {
    Answer answer;
    EXPECT_FALSE(sendPrompt(&answer)->show());
    EXPECT_EQ(answer.clicks, 0);
}

TEST(TRMAlert, ShowsAsTheHostsAlertAndATapAnswersOnce) {
    host::ManualClock::install();
    auto window = host::Window::windowWithFrame({{0, 0}, {320, 480}});
    window->makeKeyAndVisible();
    Answer answer;
    ASSERT_TRUE(sendPrompt(&answer)->show());  // the caller lets go of the alert at once
    auto* view = window->subviews().empty() ? nullptr : dynamic_cast<host::AlertView*>(window->subviews().back().get());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->title(), "Send Crash Report?");
    ASSERT_EQ(view->numberOfButtons(), 3);
    EXPECT_EQ(view->buttonTitleAtIndex(view->cancelButtonIndex()), "Don't Send");

    host::Button* send = buttonTitled(view, "Send");
    ASSERT_NE(send, nullptr);
    const host::Rect frame = send->bounds();
    // Bounds are in the button's own coordinates, so the centre is converted to the window's,
    // where the tracker works.
    const host::Point tap = send->convertPointToWindow({frame.size.width / 2, frame.size.height / 2});
    host::TouchTracker tracker{window.get()};
    tracker.began(1, tap, 1.0);
    tracker.ended(1, tap, 1.1);
    EXPECT_EQ(answer.clicks, 1);
    EXPECT_EQ(answer.index, 1);
    host::ManualClock::advance(30);
    EXPECT_TRUE(window->subviews().empty()) << "the alert is gone once it has faded";
    // The same spot is tapped again to show that a dismissed alert no longer answers.
    tracker.began(1, tap, 2.0);
    tracker.ended(1, tap, 2.1);
    EXPECT_EQ(answer.clicks, 1);
    host::ManualClock::uninstall();
}

}  // namespace
