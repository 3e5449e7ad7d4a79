#include "host/AlertView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/AlertController.h"
#include "host/ManualClock.h"
#include "host/TouchTracker.h"
#include "host/ViewRenderer.h"
#include "host/Window.h"
#include "host/testing/GoldenPicture.h"

namespace host {
namespace {

bool inside(const Rect& inner, const Rect& outer) {
    return inner.minX() >= outer.minX() && inner.minY() >= outer.minY() && inner.maxX() <= outer.maxX() &&
           inner.maxY() <= outer.maxY();
}

// The buttons under view, in order.
void collectButtons(View& view, std::vector<Button*>& buttons) {
    for (const auto& subview : view.subviews()) {
        if (auto* button = dynamic_cast<Button*>(subview.get())) buttons.push_back(button);
        else collectButtons(*subview, buttons);
    }
}

// The alert's buttons, in order.
std::vector<Button*> buttonsOf(AlertView& alert) {
    std::vector<Button*> buttons;
    collectButtons(alert, buttons);
    return buttons;
}

// A tap at the middle of view, as finger id at time, and the fade out after it.
void tapMiddle(TouchTracker& touches, View& view, int id, double time) {
    const Rect frame = view.convertRectToView(view.bounds(), nullptr);
    const Point middle{frame.minX() + frame.size.width / 2, frame.minY() + frame.size.height / 2};
    touches.began(id, middle, time);
    touches.ended(id, middle, time + 0.05);
    ManualClock::advance(30);
}

// A message longer than a landscape phone is high: the buttons stay on screen and the text scrolls.
TEST(AlertView, ALongMessageScrollsAboveButtonsThatStayOnScreen) {
    ManualClock::install();
    auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
    window->setBackgroundColor(Color::colorWithWhite(0.6f, 1));
    window->makeKeyAndVisible();
    std::string message;
    for (int i = 0; i < 12; ++i) message += "This report tells us what went wrong so that we can mend it soon. ";
    long clicked = -1;
    auto alert = AlertView::alertWithTitle("Send Crash Report?", message, nullptr, "Don't Send", {"Send", "Always Send"});
    alert->setDismissHandler([&](long index) { clicked = index; });
    ASSERT_TRUE(alert->show());
    ManualClock::advance(30);
    const std::vector<Button*> buttons = buttonsOf(*alert);
    ASSERT_EQ(buttons.size(), 3u);
    for (Button* button : buttons)
        EXPECT_TRUE(inside(button->convertRectToView(button->bounds(), nullptr), window->bounds())) << button->currentTitle();
    EXPECT_EQ(hosttest::goldenPixelsDiffering(ViewRenderer::imageOfView(*window, 1, true)->pixels(), 480, 320,
                                              HOST_TESTDATA "/alert_long_message.png"),
              0);

    // A drag over the text scrolls it; the last button still answers.
    auto* text = dynamic_cast<ScrollView*>(alert->subviews().front()->subviews().front().get());
    ASSERT_NE(text, nullptr);
    EXPECT_GT(text->contentSize().height, text->bounds().size.height);
    TouchTracker touches(window.get());
    touches.began(1, {240, 150}, 1);
    for (int i = 1; i <= 5; ++i) touches.moved(1, {240, 150.f - 20 * i}, 1 + 0.02 * i);
    touches.ended(1, {240, 50}, 1.2);
    ManualClock::advance(120);
    EXPECT_GT(text->contentOffset().y, 50);
    tapMiddle(touches, *buttons.back(), 2, 3);
    EXPECT_EQ(clicked, 2);
    EXPECT_FALSE(alert->isVisible());
    ManualClock::uninstall();
}

// Buttons that take more than the screen leaves them (seven on a landscape phone) scroll under the text, and
// the whole card stays on screen; it ran off the bottom, and the last buttons could not be reached. A drag
// that begins on a button scrolls the buttons instead of pressing it, and so does a touch that stops them
// gliding; a tap presses the button under it.
TEST(AlertView, ButtonsThatDoNotFitTheScreenScroll) {
    ManualClock::install();
    auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
    window->setBackgroundColor(Color::colorWithWhite(0.6f, 1));
    window->makeKeyAndVisible();
    long clicked = -1;
    auto alert = AlertView::alertWithTitle("Pick the icing", "Which colour shall the cake be?", nullptr, "Cancel",
                                           {"Red", "Orange", "Yellow", "Green", "Blue", "Purple"});
    alert->setDismissHandler([&](long index) { clicked = index; });
    ASSERT_TRUE(alert->show());
    ManualClock::advance(30);
    View* card = alert->subviews().front().get();
    EXPECT_TRUE(inside(card->convertRectToView(card->bounds(), nullptr), window->bounds()));
    EXPECT_EQ(hosttest::goldenPixelsDiffering(ViewRenderer::imageOfView(*window, 1, true)->pixels(), 480, 320,
                                              HOST_TESTDATA "/alert_many_buttons.png"),
              0);

    const std::vector<Button*> buttons = buttonsOf(*alert);
    ASSERT_EQ(buttons.size(), 7u);
    auto* list = dynamic_cast<ScrollView*>(buttons.back()->superview());
    ASSERT_NE(list, nullptr);
    const Rect shown = list->convertRectToView(list->bounds(), nullptr);
    EXPECT_FALSE(inside(buttons.back()->convertRectToView(buttons.back()->bounds(), nullptr), shown));

    TouchTracker touches(window.get());
    const Rect third = buttons[2]->convertRectToView(buttons[2]->bounds(), nullptr);
    const Point start{third.minX() + third.size.width / 2, third.minY() + third.size.height / 2};
    touches.began(1, start, 1);
    for (int i = 1; i <= 5; ++i) touches.moved(1, {start.x, start.y - 30.f * i}, 1 + 0.02 * i);
    touches.ended(1, {start.x, start.y - 150}, 1.2);
    // A finger that stops the glide is no tap either: it lights and presses nothing.
    touches.began(3, start, 1.21);
    touches.ended(3, start, 1.25);
    ManualClock::advance(120);
    EXPECT_EQ(clicked, -1) << "a drag presses nothing";
    for (Button* button : buttons) EXPECT_FALSE(button->isHighlighted()) << button->titleForState(ControlStateNormal);
    EXPECT_GT(list->contentOffset().y, 0);
    ASSERT_TRUE(inside(buttons.back()->convertRectToView(buttons.back()->bounds(), nullptr), shown));
    tapMiddle(touches, *buttons.back(), 2, 3);
    EXPECT_EQ(clicked, 6);
    EXPECT_FALSE(alert->isVisible());
    ManualClock::uninstall();
}

// A short message needs no scrolling: the card fits it whole.
TEST(AlertView, AShortMessageIsShownWhole) {
    ManualClock::install();  // the fade in runs on it, not on a real clock that later tests would inherit
    auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
    window->makeKeyAndVisible();
    auto alert = AlertView::alertWithTitle("A new beta is available", "Would you like to install it now?", nullptr,
                                           "Not Now", {"Install"});
    ASSERT_TRUE(alert->show());
    auto* text = dynamic_cast<ScrollView*>(alert->subviews().front()->subviews().front().get());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->contentSize().height, text->bounds().size.height);
    alert->dismissWithClickedButtonIndex(0, false);
    ManualClock::advance(30);
    ManualClock::uninstall();
}

// The alert view may outlive its controller (held elsewhere, or left in a window): a tap then does
// nothing rather than reach for the controller.
TEST(AlertView, AButtonOfAControllersAlertLeftWithoutItDoesNothing) {
    bool handled = false;
    base::Ref<AlertView> view;
    {
        auto alert = AlertController::alertControllerWithTitle("Title", "Message");
        alert->addAction({"OK", AlertActionStyle::Default, [&](const AlertAction&) { handled = true; }});
        view = base::Ref<AlertView>(alert->alertView());
    }
    ASSERT_TRUE(view);
    buttonsOf(*view)[0]->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_FALSE(handled);
}

// A cancel title given empty (a server's prompt settings may say "") is still the cancel button, at index 0, so
// the others keep their indexes; an alert controller's cancel action without a title likewise. The button was
// left out, and every other one answered with the index (or ran the action) of the one before it.
TEST(AlertView, AnEmptyCancelTitleIsStillTheCancelButton) {
    ManualClock::install();
    struct Clicks : AlertViewDelegate {
        std::vector<long> indexes;
        void alertViewClickedButtonAtIndex(AlertView*, long index) override { indexes.push_back(index); }
    } clicks;
    auto prompt = AlertView::alertWithTitle("Send Crash Report?", "", &clicks, "", {"Send", "Always Send"});
    ASSERT_EQ(prompt->numberOfButtons(), 3);
    EXPECT_EQ(prompt->cancelButtonIndex(), 0);
    EXPECT_EQ(prompt->buttonTitleAtIndex(1), "Send");
    buttonsOf(*prompt)[1]->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(clicks.indexes, std::vector<long>{1});
    EXPECT_EQ(AlertView::alertWithTitle("Oh no!", "", nullptr, std::nullopt, {"OK"})->numberOfButtons(), 1);

    auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
    auto root = base::make<ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    std::vector<std::string> chosen;
    auto alert = AlertController::alertControllerWithTitle("Title", "Message");
    alert->addAction({"Sure", AlertActionStyle::Default, [&](const AlertAction&) { chosen.push_back("sure"); }});
    alert->addAction({"", AlertActionStyle::Cancel, [&](const AlertAction&) { chosen.push_back("cancel"); }});
    root->presentViewController(alert, false);
    const auto buttons = buttonsOf(*alert->alertView());
    ASSERT_EQ(buttons.size(), 2u);
    ASSERT_EQ(buttons[1]->titleForState(ControlStateNormal), "Sure");
    buttons[1]->sendActionsForControlEvents(ControlEventTouchUpInside);
    ManualClock::advance(60);
    EXPECT_EQ(chosen, std::vector<std::string>{"sure"});
    ManualClock::uninstall();
}

}  // namespace
}  // namespace host
