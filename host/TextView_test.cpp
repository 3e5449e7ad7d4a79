#include "host/TextView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Keyboard.h"
#include "host/ManualClock.h"
#include "host/TouchTracker.h"
#include "host/ViewRenderer.h"
#include "host/Window.h"
#include "host/testing/GoldenPicture.h"

namespace host {
namespace {

// Logs what it is asked; refuses return when told to (as a form that answers on return does).
struct Recorder : TextViewDelegate {
    std::vector<std::string> log;
    bool returnAnswers = false;
    bool keepsEditing = false;
    bool refusesToBegin = false;
    bool textViewShouldBeginEditing(TextView*) override { return !refusesToBegin; }
    bool textViewShouldEndEditing(TextView*) override { return !keepsEditing; }
    bool textViewShouldChangeTextInRange(TextView*, TextRange r, const std::string& s) override {
        log.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + " '" + s + "'");
        if (s == "\n" && returnAnswers) {
            log.push_back("answer");
            return false;
        }
        return true;
    }
    void textViewDidChange(TextView*) override { log.push_back("changed"); }
    void textViewDidBeginEditing(TextView*) override { log.push_back("begin"); }
    void textViewDidEndEditing(TextView*) override { log.push_back("end"); }
};

class TextViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = Window::windowWithFrame({{0, 0}, {320, 200}});
        window->makeKeyAndVisible();
        view = TextView::textViewWithFrame({{10, 10}, {200, 64}});
        view->setFont(Font::systemFontOfSize(16));
        view->setDelegate(&delegate);
        window->addSubview(view);
        window->layoutIfNeeded();
    }
    void TearDown() override { view->removeFromSuperview(); }
    void tap(Point inWindow) {
        TouchTracker touches(window.get());
        touches.began(1, inWindow, 0);
        touches.ended(1, inWindow, 0.05);
    }
    // The line the caret stands on, counted from the text's first.
    int caretLine() const {
        return int((view->caretRect().origin.y - view->textContainerInset().top) / view->caretRect().size.height + 0.5f);
    }

    base::Ref<Window> window;
    base::Ref<TextView> view;
    Recorder delegate;
};

// However the delegate answers, a text view taken out of its window ends editing.
TEST_F(TextViewTest, LeavingTheWindowEndsEditingThatTheDelegateWouldKeep) {
    delegate.keepsEditing = true;
    ASSERT_TRUE(view->becomeFirstResponder());
    EXPECT_FALSE(view->resignFirstResponder());
    view->removeFromSuperview();
    EXPECT_FALSE(view->isFirstResponder());
    EXPECT_FALSE(view->isEditing());
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"begin", "end"}));
}

// A text view in no window that is freed while editing takes its keyboard with it.
TEST(TextView, AViewFreedWhileEditingHidesTheKeyboard) {
    auto view = TextView::textViewWithFrame({{10, 10}, {200, 64}});
    ASSERT_TRUE(view->becomeFirstResponder());
    ASSERT_TRUE(Keyboard::isVisible());
    view = nullptr;
    EXPECT_EQ(Responder::firstResponder(), nullptr);
    EXPECT_FALSE(Keyboard::isVisible());
}

TEST_F(TextViewTest, ReturnBreaksTheLineThroughTheDelegateAndLongTextWraps) {
    tap({100, 30});
    ASSERT_TRUE(view->isEditing());
    EXPECT_TRUE(view->isFirstResponder());
    Keyboard::typeText("one");
    Keyboard::pressReturn();
    Keyboard::typeText("two");
    EXPECT_EQ(view->text(), "one\ntwo");
    EXPECT_EQ(caretLine(), 1);
    delegate.returnAnswers = true;
    Keyboard::pressReturn();
    EXPECT_EQ(view->text(), "one\ntwo");
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"begin", "0+0 'one'", "changed", "3+0 '\n'", "changed", "4+0 'two'",
                                                      "changed", "7+0 '\n'", "answer"}));

    // Words that do not fit the width go on to the next line, whole.
    Keyboard::typeText(" and a sentence long enough to wrap");
    EXPECT_GE(caretLine(), 2);
    EXPECT_EQ(view->text().find('\n'), 3u);  // no break was added to the text
    // The view scrolled to keep the caret in sight.
    EXPECT_GT(view->contentOffset().y, 0);
    EXPECT_LE(view->caretRect().maxY(), view->contentOffset().y + view->bounds().size.height);
    EXPECT_GE(view->contentSize().height, 8 + 3 * 16 + 8);
}

TEST_F(TextViewTest, UpAndDownMoveBetweenLinesAndHomeAndEndWithinOne) {
    view->setText("first line\nsecond\nthird line");
    ASSERT_TRUE(view->becomeFirstResponder());
    view->setSelectedRange({3, 0});  // fir|st
    Keyboard::pressMovement(CaretMovement::Down);
    EXPECT_EQ(caretLine(), 1);
    EXPECT_EQ(view->selectedRange().location, 11u + 2);  // se|cond, nearest the same x
    Keyboard::pressMovement(CaretMovement::LineEnd);
    EXPECT_EQ(view->selectedRange().location, 17u);  // second|
    Keyboard::pressMovement(CaretMovement::Down);
    EXPECT_EQ(caretLine(), 2);
    Keyboard::pressMovement(CaretMovement::Down);  // no line below: the end
    EXPECT_EQ(view->selectedRange().location, 28u);
    Keyboard::pressMovement(CaretMovement::LineStart);
    EXPECT_EQ(view->selectedRange().location, 18u);
    Keyboard::pressBackspace();  // joins the lines
    EXPECT_EQ(view->text(), "first line\nsecondthird line");
    Keyboard::pressMovement(CaretMovement::Up);
    Keyboard::pressMovement(CaretMovement::Up);  // no line above: the start
    EXPECT_EQ(view->selectedRange().location, 0u);
    EXPECT_EQ(view->contentOffset().y, 0);
}

TEST_F(TextViewTest, ATapPutsTheCaretOnTheTappedLine) {
    view->setText("alpha\nbeta\ngamma");
    const Rect frame = view->frame();
    // Left of the second line, then far right of it.
    tap({frame.origin.x + 2, frame.origin.y + 8 + 16 * 1.5f});
    EXPECT_EQ(view->selectedRange().location, 6u);
    tap({frame.maxX() - 4, frame.origin.y + 8 + 16 * 1.5f});
    EXPECT_EQ(view->selectedRange().location, 10u);
}

// A tap that starts editing on a line in sight leaves the text where it stands: the caret is put there
// before editing begins, not first kept in sight where it stood before (the end, or an earlier tap).
TEST_F(TextViewTest, ATapThatStartsEditingOnALineInSightDoesNotScroll) {
    view->setText("l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9\nl10");
    window->layoutIfNeeded();
    for (const float offset : {0.f, 40.f}) {
        view->setContentOffset({0, offset});
        tap({20, 10 + 30});
        ASSERT_TRUE(view->isEditing());
        EXPECT_EQ(view->contentOffset().y, offset);
        EXPECT_EQ(caretLine(), int((offset + 30 - 8) / view->caretRect().size.height)) << offset;
        ASSERT_TRUE(view->resignFirstResponder());
    }
    // A delegate that keeps editing from beginning keeps the caret where it was too.
    delegate.refusesToBegin = true;
    view->setSelectedRange({3, 0});
    tap({20, 10 + 50});
    EXPECT_FALSE(view->isEditing());
    EXPECT_EQ(view->selectedRange().location, 3u);
}

TEST_F(TextViewTest, TextPulledPastItsEndStaysThereUntilItSpringsBack) {
    ManualClock::install();
    view->setText("one\ntwo\nthree\nfour\nfive\nsix");
    window->layoutIfNeeded();
    const float end = view->maximumContentOffset().y;
    ASSERT_GT(end, 0);
    view->setContentOffset({0, end});
    TouchTracker touches(window.get());
    touches.began(1, {100, 60}, 0);
    touches.moved(1, {100, 20}, 0.1);
    window->layoutIfNeeded();  // laying out the text does not cut the pull short
    EXPECT_GT(view->contentOffset().y, end + 5);
    touches.ended(1, {100, 20}, 0.3);
    window->layoutIfNeeded();
    EXPECT_GT(view->contentOffset().y, end + 5);
    ManualClock::advance(90);
    EXPECT_EQ(view->contentOffset().y, end);
    ManualClock::uninstall();
}

TEST_F(TextViewTest, AViewThatGrowsLeavesNoOffsetPastItsEnd) {
    // Editing starts before the view has its size, as a screen that opens with the keyboard does.
    auto early = TextView::textViewWithFrame({});
    window->addSubview(early);
    ASSERT_TRUE(early->becomeFirstResponder());
    early->setFrame({{10, 100}, {200, 72}});
    window->layoutIfNeeded();
    const Rect caret = early->caretRect(), visible = early->bounds();
    EXPECT_GE(caret.origin.y, visible.minY());
    EXPECT_LE(caret.maxY(), visible.maxY());
    EXPECT_EQ(early->contentOffset().y, early->minimumContentOffset().y);
    early->resignFirstResponder();
    early->removeFromSuperview();

    // Scrolled to the end, then made tall enough for the whole text: nothing is left to scroll.
    view->setText("one\ntwo\nthree\nfour\nfive\nsix");
    window->layoutIfNeeded();
    view->setContentOffset(view->maximumContentOffset());
    ASSERT_GT(view->contentOffset().y, 0);
    view->setFrame({{10, 10}, {200, 190}});
    window->layoutIfNeeded();
    EXPECT_EQ(view->contentOffset().y, view->minimumContentOffset().y);
}

// A range in UTF-16 units puts the caret where the same units count to, also in text that is not
// UTF-8, whose stray bytes count as one unit each.
TEST_F(TextViewTest, ASelectedRangePutsTheCaretWhereItsUnitsCountTo) {
    ASSERT_TRUE(view->becomeFirstResponder());
    const struct {
        std::string text;
        size_t location, caret;  // caret: where it stands afterwards, in units
    } cases[] = {
        {"\xff\xff" "ab", 2, 2},
        {"\xe9t\xe9", 2, 2},
        {"a\xf0\x9f\x8e\x82" "b", 3, 3},  // after the cake
        {"a\xf0\x9f\x8e\x82" "b", 2, 1},  // within it: before it
        {"ab", 9, 2},
    };
    for (const auto& c : cases) {
        view->setText(c.text);
        view->setSelectedRange({c.location, 0});
        EXPECT_EQ(view->selectedRange(), (TextRange{c.caret, 0})) << c.location;
    }
}

TEST_F(TextViewTest, WrappedTextWithItsCaretAsAPersonSeesIt) {
    view->setFrame({{0, 0}, {180, 96}});
    view->setBackgroundColor(Color::colorWithRGBA(0.2f, 0.5f, 0.8f, 1));
    view->setBorderColor(Color::colorWithWhite(1, 0.5f));
    view->setBorderWidth(1);
    view->setCornerRadius(5);
    view->setTextColor(Color::whiteColor());
    view->setText("The cake had seven candles\nand a paper crown on top");
    ASSERT_TRUE(view->becomeFirstResponder());
    view->setSelectedRange({9, 0});
    window->layoutIfNeeded();
    const base::Ref<Image> image = ViewRenderer::imageOfView(*view, 2, true);
    EXPECT_EQ(hosttest::goldenPixelsDiffering(image->pixels(), image->width(), image->height(),
                                              HOST_TESTDATA "/text_view_wrapped.png"),
              0);
}

}  // namespace
}  // namespace host
