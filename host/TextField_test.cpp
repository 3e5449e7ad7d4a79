#include "host/TextField.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/text/Utf16.h"
#include "host/Keyboard.h"
#include "host/TouchTracker.h"
#include "host/ViewRenderer.h"
#include "host/Window.h"

namespace host {
namespace {

// Allows at most five characters and records what it is asked.
struct ShortAnswers : TextFieldDelegate {
    std::vector<std::string> log;
    bool textFieldShouldChangeCharactersInRange(TextField* f, TextRange r, const std::string& s) override {
        log.push_back("change " + std::to_string(r.location) + "+" + std::to_string(r.length) + " '" + s + "'");
        return base::utf16Length(f->text()) - r.length + base::utf16Length(s) <= 5;
    }
    bool textFieldShouldReturn(TextField*) override {
        log.push_back("return");
        return true;
    }
    void textFieldDidBeginEditing(TextField*) override { log.push_back("begin"); }
    void textFieldDidEndEditing(TextField*) override { log.push_back("end"); }
};

struct EventLog : base::Object {
    std::vector<std::string> events;
    void changed(Control*, TouchEvent*) { events.push_back("changed"); }
    void exited(Control*, TouchEvent*) { events.push_back("exit"); }
};

TEST(TextField, TypedTextGoesToTheFieldBeingEditedThroughItsDelegate) {
    auto window = Window::windowWithFrame({{0, 0}, {320, 200}});
    window->makeKeyAndVisible();
    auto field = TextField::textFieldWithFrame({{10, 10}, {200, 30}});
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    window->addSubview(field);
    ShortAnswers delegate;
    field->setDelegate(&delegate);
    auto events = base::make<EventLog>();
    field->addTarget(events.get(), controlAction(&EventLog::changed), ControlEventEditingChanged);
    field->addTarget(events.get(), controlAction(&EventLog::exited), ControlEventEditingDidEndOnExit);
    std::vector<std::string> keyboard;
    auto observer = base::NotificationCenter::defaultCenter()->addObserverForName(
        "", nullptr, nullptr, [&](base::Notification* n) {
            if (n->name().rfind("UIKeyboard", 0) == 0) keyboard.push_back(n->name());
        });

    Keyboard::typeText("lost");  // nobody is editing yet
    EXPECT_EQ(field->text(), "");

    TouchTracker touches(window.get());
    touches.began(1, {50, 25}, 0);
    touches.ended(1, {50, 25}, 0.05);
    ASSERT_TRUE(field->isEditing());
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(keyboard, (std::vector<std::string>{"UIKeyboardWillShowNotification", "UIKeyboardDidShowNotification"}));

    Keyboard::typeText("Hi ");
    Keyboard::typeText("é");
    EXPECT_EQ(field->text(), "Hi é");
    Keyboard::typeText("xy");  // six characters: refused whole
    EXPECT_EQ(field->text(), "Hi é");
    Keyboard::pressBackspace();
    EXPECT_EQ(field->text(), "Hi ");
    Keyboard::pressReturn();
    EXPECT_EQ(field->text(), "Hi ");
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"begin", "change 0+0 'Hi '", "change 3+0 'é'",
                                                      "change 4+0 'xy'", "change 3+1 ''", "return"}));
    EXPECT_EQ(events->events, (std::vector<std::string>{"changed", "changed", "changed", "exit"}));

    // Leaving the window ends the editing and hides the keyboard.
    field->removeFromSuperview();
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(delegate.log.back(), "end");
    EXPECT_EQ(keyboard.back(), "UIKeyboardDidHideNotification");
    base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
}

// A delegate may keep the field editing while it stays in its window, but a field taken out of the
// window ends editing all the same: no typed text or keyboard belongs to a field nobody sees.
TEST(TextField, LeavingTheWindowEndsEditingThatTheDelegateWouldKeep) {
    struct KeepsEditing : ShortAnswers {
        bool textFieldShouldEndEditing(TextField*) override { return false; }
    } delegate;
    auto window = Window::windowWithFrame({{0, 0}, {320, 200}});
    window->makeKeyAndVisible();
    auto field = TextField::textFieldWithFrame({{10, 10}, {200, 30}});
    window->addSubview(field);
    field->setDelegate(&delegate);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());

    field->removeFromSuperview();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->isEditing());
    EXPECT_FALSE(Keyboard::isVisible());
    Keyboard::typeText("lost");
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"begin", "end"}));
}

// A field in no window that is freed while editing takes its keyboard with it: nothing else would hide it.
TEST(TextField, AFieldFreedWhileEditingHidesTheKeyboard) {
    std::vector<std::string> keyboard;
    auto observer = base::NotificationCenter::defaultCenter()->addObserverForName(
        "", nullptr, nullptr, [&](base::Notification* n) {
            if (n->name().rfind("UIKeyboard", 0) == 0) keyboard.push_back(n->name());
        });
    auto field = TextField::textFieldWithFrame({{10, 10}, {200, 30}});
    ASSERT_TRUE(field->becomeFirstResponder());
    ASSERT_TRUE(Keyboard::isVisible());
    field = nullptr;
    EXPECT_EQ(Responder::firstResponder(), nullptr);
    EXPECT_FALSE(Keyboard::isVisible());
    EXPECT_EQ(keyboard, (std::vector<std::string>{"UIKeyboardWillShowNotification", "UIKeyboardDidShowNotification",
                                                  "UIKeyboardWillHideNotification", "UIKeyboardDidHideNotification"}));
    base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
}

// A field taken out of its form ends its editing, and a delegate that closes the whole form when
// editing ends lets the form go meanwhile: the field still leaves it whole.
TEST(TextField, EndingEditingMayCloseTheFormTheFieldLeaves) {
    struct ClosesTheForm : TextFieldDelegate {
        View* form = nullptr;
        void textFieldDidEndEditing(TextField*) override { form->removeFromSuperview(); }
    } delegate;
    auto window = Window::windowWithFrame({{0, 0}, {320, 200}});
    window->makeKeyAndVisible();
    auto field = TextField::textFieldWithFrame({{10, 10}, {200, 30}});
    {
        auto form = View::viewWithFrame({{0, 0}, {320, 100}});
        form->addSubview(field);
        window->addSubview(form);
        delegate.form = form.get();  // the window holds it from here on
    }
    field->setDelegate(&delegate);
    ASSERT_TRUE(field->becomeFirstResponder());

    field->removeFromSuperview();
    EXPECT_EQ(field->superview(), nullptr);
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(window->subviews().empty());
}

// A delegate may move the editing on to another field as the one it watches ends editing, also while
// a third field is taking over: the field it moved to keeps it. Whichever field ends up editing is the
// first responder, gets the typed text, and hides the keyboard when it ends.
TEST(TextField, EndingEditingMayMoveItToAnotherFieldWhileAThirdTakesOver) {
    struct MovesOn : TextFieldDelegate {
        TextField* next = nullptr;
        std::vector<std::string> log;
        void textFieldDidBeginEditing(TextField* f) override { log.push_back("begin " + f->placeholder()); }
        void textFieldDidEndEditing(TextField* f) override {
            log.push_back("end " + f->placeholder());
            if (f->placeholder() == "a") next->becomeFirstResponder();
        }
    };
    struct Case {
        const char* movesTo;
        std::vector<std::string> log;
    } cases[] = {
        {"b", {"begin a", "end a", "begin b"}},
        {"c", {"begin a", "end a", "begin c"}},  // the field taking over, once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movesTo);
        auto window = Window::windowWithFrame({{0, 0}, {320, 200}});
        window->makeKeyAndVisible();
        MovesOn delegate;
        std::vector<base::Ref<TextField>> fields;
        for (const char* name : {"a", "b", "c"}) {
            fields.push_back(TextField::textFieldWithFrame({{10, 10.f + 40 * float(fields.size())}, {200, 30}}));
            fields.back()->setPlaceholder(name);
            fields.back()->setDelegate(&delegate);
            window->addSubview(fields.back());
        }
        TextField* const moved = fields[c.movesTo[0] - 'a'].get();
        delegate.next = moved;
        ASSERT_TRUE(fields[0]->becomeFirstResponder());

        EXPECT_EQ(fields[2]->becomeFirstResponder(), moved == fields[2].get());
        for (const auto& field : fields) {
            SCOPED_TRACE(field->placeholder());
            EXPECT_EQ(field->isEditing(), field.get() == moved);
            EXPECT_EQ(field->isFirstResponder(), field.get() == moved);
        }
        EXPECT_EQ(delegate.log, c.log);
        Keyboard::typeText("x");
        EXPECT_EQ(moved->text(), "x");
        EXPECT_TRUE(moved->resignFirstResponder());
        EXPECT_FALSE(Keyboard::isVisible());
        for (const auto& field : fields) EXPECT_FALSE(field->isEditing()) << field->placeholder();
    }
}

// Records every change it is asked about and allows it.
struct ChangeLog : TextFieldDelegate {
    std::vector<std::string> log;
    bool textFieldShouldChangeCharactersInRange(TextField*, TextRange r, const std::string& s) override {
        log.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + " '" + s + "'");
        return true;
    }
};

TEST(TextField, TheCaretGoesWhereTappedAndTheKeysEditThere) {
    // An accented letter of two code points and a two-person emoji sequence each count as one.
    const std::string mixed = "Cafe\u0301 \U0001F469\u200D\U0001F467!";
    auto window = Window::windowWithFrame({{0, 0}, {320, 200}});
    window->makeKeyAndVisible();
    auto field = TextField::textFieldWithFrame({{10, 10}, {280, 30}});
    field->setBorderStyle(TextBorderStyle::RoundedRect);
    field->setText(mixed);
    window->addSubview(field);
    ChangeLog delegate;
    field->setDelegate(&delegate);
    TouchTracker touches(window.get());
    const Rect text = field->textRectForBounds(field->bounds());
    const TextLayout ruler(mixed, {field->font(), TextAlignment::Left, LineBreakMode::Clip, 1}, 0);
    auto tapAt = [&](size_t byte, float dx) {
        const Point p = field->convertPointToView({text.origin.x + ruler.caretRect(byte).origin.x + dx, 25}, nullptr);
        touches.began(1, p, 0);
        touches.ended(1, p, 0.05);
    };
    // A tap a little either side of a boundary puts the caret on it (UTF-16 locations).
    struct Tap {
        size_t byte;
        float dx;
        size_t location;
    };
    for (const Tap t : {Tap{0, -5, 0}, Tap{1, 1.5f, 1}, Tap{6, -1.5f, 5}, Tap{7, 2, 6}, Tap{18, -2, 11},
                        Tap{19, 100, 12}}) {
        tapAt(t.byte, t.dx);
        ASSERT_TRUE(field->isEditing());
        EXPECT_EQ(field->selectedRange().location, t.location) << t.byte << " " << t.dx;
    }

    tapAt(7, 2);  // before the emoji
    Keyboard::typeText("\u00E9");
    Keyboard::pressMovement(CaretMovement::Right);  // over the whole emoji sequence
    Keyboard::pressBackspace();
    Keyboard::pressMovement(CaretMovement::LineStart);
    Keyboard::pressDelete();
    Keyboard::pressMovement(CaretMovement::Right);
    Keyboard::pressMovement(CaretMovement::Right);
    Keyboard::pressMovement(CaretMovement::Left);
    Keyboard::typeText("h");
    Keyboard::pressMovement(CaretMovement::LineEnd);
    Keyboard::typeText("?");
    EXPECT_EQ(field->text(), "ahfe\u0301 \u00E9!?");
    EXPECT_EQ(delegate.log, (std::vector<std::string>{"6+0 '\u00E9'", "7+5 ''", "0+1 ''", "1+0 'h'", "8+0 '?'"}));
    EXPECT_EQ(field->selectedRange().location, 9u);
    field->removeFromSuperview();
}

// The first and last columns with ink of a view drawn on white (-1, -1 when none).
std::pair<int, int> inkedColumns(View& view) {
    const base::Ref<Image> image = ViewRenderer::imageOfView(view, 1, true);
    const std::vector<uint8_t>& pixels = image->pixels();
    const int width = int(view.bounds().size.width), height = int(view.bounds().size.height);
    std::pair<int, int> columns{-1, -1};
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y) {
            const uint8_t* pixel = &pixels[size_t(y * width + x) * 4];
            if (pixel[0] < 0xf0 || pixel[1] < 0xf0 || pixel[2] < 0xf0) {
                if (columns.first < 0) columns.first = x;
                columns.second = x;
                break;
            }
        }
    return columns;
}

// Text written right to left stands at the right of a field in its natural alignment, as in a label, and
// its placeholder too; left and right stay the sides they name. It stood at the left.
TEST(TextField, RightToLeftTextStandsAtTheRightInItsNaturalAlignment) {
    const std::string hebrew = "\u05E9\u05E0\u05D4";
    struct Case {
        std::string text, placeholder;
        TextAlignment alignment;
        bool atRight;
    };
    for (const Case& c : {Case{hebrew, "", TextAlignment::Natural, true}, Case{"", hebrew, TextAlignment::Natural, true},
                          Case{"Year", "", TextAlignment::Natural, false}, Case{hebrew, "", TextAlignment::Left, false},
                          Case{hebrew, "", TextAlignment::Right, true}}) {
        auto field = TextField::textFieldWithFrame({{0, 0}, {200, 30}});
        field->setBackgroundColor(Color::whiteColor());
        field->setText(c.text);
        field->setPlaceholder(c.placeholder);
        field->setTextAlignment(c.alignment);
        const auto [left, right] = inkedColumns(*field);
        ASSERT_GE(left, 0) << c.text << c.placeholder;
        if (c.atRight) EXPECT_GE(right, 195) << c.text << c.placeholder << " " << int(c.alignment);
        else EXPECT_LE(left, 4) << c.text << c.placeholder << " " << int(c.alignment);
    }
}

}  // namespace
}  // namespace host
