#include "host/TextField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/text/Utf16.h"
#include "host/Keyboard.h"
#include "host/TouchTracker.h"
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

}  // namespace
}  // namespace host
