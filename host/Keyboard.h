// The keyboard as the views see it: typing goes to the first responder (SDL's text input and the
// editing keys); a text field that starts or ends editing shows or hides it, which is
// posted as the platform's four notifications. A desktop keyboard covers nothing, so the frames in
// the notifications have no height (at the bottom of the screen). Main thread only.
#pragma once

#include <string_view>

#include "host/Responder.h"

namespace host {

inline constexpr std::string_view UIKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr std::string_view UIKeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr std::string_view UIKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr std::string_view UIKeyboardDidHideNotification = "UIKeyboardDidHideNotification";
// User-info keys: the duration (seconds, a real), the curve (an integer) and the frames (rectangle
// strings "{{x, y}, {w, h}}").
inline constexpr std::string_view UIKeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr std::string_view UIKeyboardAnimationCurveUserInfoKey = "UIKeyboardAnimationCurveUserInfoKey";
inline constexpr std::string_view UIKeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr std::string_view UIKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";

class Keyboard {
public:
    // Posts will-show and did-show unless it is showing; starts SDL's text input.
    static void show();
    // Posts will-hide and did-hide if it is showing; stops SDL's text input.
    static void hide();
    [[nodiscard]] static bool isVisible();

    // Typed text and editing keys, for the first responder.
    static void typeText(const std::string_view& text);
    static void pressBackspace();
    static void pressDelete();
    static void pressReturn();
    // The arrow keys, home and end.
    static void pressMovement(CaretMovement movement);
};

}  // namespace host
