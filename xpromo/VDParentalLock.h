// The birth-year gate before the parents' section: a dimmed backdrop with a small panel asking for
// the year of birth. A year that makes the age at least kVDMinimumAge and less than kVDMaximumAge
// passes (the success block runs); any other year hides the keyboard, shakes the panel and fails; a
// touch anywhere outside the field and the button fails too. Either way the lock removes itself
// first, and only the first outcome counts. Texts come from the library bundle's "ParentalLock"
// table. Main thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/core/Ref.h"
#include "host/Button.h"
#include "host/View.h"
#include "xpromo/VDTextFieldYear.h"

inline constexpr int kVDMinimumAge = 18;
inline constexpr int kVDMaximumAge = 100;

// A view that swallows every touch.
class VDBlockingView : public host::View {
public:
    [[nodiscard]] static base::Ref<VDBlockingView> viewWithFrame(host::Rect frame);
    void touchesBegan(const host::TouchSet&, host::TouchEvent*) override {}
    void touchesMoved(const host::TouchSet&, host::TouchEvent*) override {}
    void touchesEnded(const host::TouchSet&, host::TouchEvent*) override {}
    void touchesCancelled(const host::TouchSet&, host::TouchEvent*) override {}
};

class VDParentalLock : public host::View {
public:
    // A new lock over the whole screen, in the screen's current orientation.
    [[nodiscard]] static base::Ref<VDParentalLock> view();
    bool initWithFrame(host::Rect frame) override;
    ~VDParentalLock() override;

    // Shows the lock over the first window without an alert on top; each block runs after the lock
    // has removed itself.
    void displayWithCompletion(std::function<void()> completion, std::function<void()> failure);
    // The Enter button.
    void done();

    // Whether a birth year passes in the given year (absent: the current one).
    [[nodiscard]] static bool acceptedBirthYear(std::optional<int> birthYear, std::optional<int> currentYear = {});
    // The words of a line with the keywords as parts of their own, every blank kept (between keywords, a part of its own):
    // "year of birth to" with keywords year, of, birth gives "year", " ", "of", " ", "birth", " to"...
    [[nodiscard]] static std::vector<std::string> getPartsOfString(const std::string& text,
                                                                   const std::vector<std::string>& keywords);
    // Tests fix the year the age is counted in (absent: the clock's).
    static void setCurrentYearForTesting(std::optional<int> year);

    // A touch ending on the lock or its plain views fails it; no touch goes on to the game under it.
    void touchesBegan(const host::TouchSet&, host::TouchEvent*) override {}
    void touchesMoved(const host::TouchSet&, host::TouchEvent*) override {}
    void touchesEnded(const host::TouchSet& touches, host::TouchEvent* event) override;
    void touchesCancelled(const host::TouchSet&, host::TouchEvent*) override {}

    [[nodiscard]] VDTextFieldYear* yearTextView() const { return _yearTextView.get(); }
    [[nodiscard]] host::Button* enterButton() const { return _enterButton.get(); }
    [[nodiscard]] host::View* container() const { return _container.get(); }
    [[nodiscard]] bool keyboardVisible() const { return _keyboardVisible; }

private:
    // Doubles on a tablet.
    [[nodiscard]] float metric(float value) const;
    void buildInstructions();
    base::Ref<host::View> lineView(const std::vector<std::string>& parts, const std::vector<std::string>& keywords);
    void attachToWindowAndMakeTopmostSubview();
    void registerForKeyboardNotifications();
    void success();
    void failureWithAnimation(bool animated);
    void shakeWithCompletion(std::function<void()> completion);
    void keyboardWillShow(base::Notification* notification);
    void keyboardWillHide(base::Notification* notification);
    void keyboardDidShow(base::Notification*) { _keyboardVisible = true; }
    void keyboardDidHide(base::Notification*) { _keyboardVisible = false; }
    void moveContainer(float offset, base::Notification* notification, std::function<void()> completion);
    [[nodiscard]] std::string localized(const char* key) const;

    std::function<void()> _completionBlock;
    std::function<void()> _failureBlock;
    std::function<void()> _keyboardHiddenBlock;
    host::Font _instructionFont;
    host::Font _lightFont;
    base::Ref<host::View> _backdrop, _container, _header, _body, _footer, _yearView, _disclaimerView;
    base::Ref<VDTextFieldYear> _yearTextView;
    base::Ref<host::Button> _enterButton;
    float _keyboardOffset = 0;
    bool _keyboardVisible = false;
    bool _keyboardHiding = false;  // between will-hide and the end of the panel's move back
    bool _pad = false;
};
