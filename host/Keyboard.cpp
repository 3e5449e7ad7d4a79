/*
 * Keeps one visibility flag for the process and turns its changes into SDL text-input calls and
 * notifications. Typed text and editing keys take a separate path: each goes straight to whichever
 * responder is first at that moment, without looking at the flag.
 */
#include "host/Keyboard.h"

#include <SDL2/SDL.h>

#include <string>

#include "base/core/NotificationCenter.h"
#include "base/core/Ref.h"
#include "host/DeviceProfile.h"
#include "host/Platform.h"
#include "host/Responder.h"

namespace host {

namespace {

bool gVisible = false;

base::Value userInfo() {
    const Size screen = DeviceProfile::current().screenSize;
    // Begin and end share this one frame at the screen's bottom edge: a 1024 by 768 screen gives
    // "{{0, 768}, {1024, 0}}". Fractions of a point are dropped.
    const std::string frame = "{{0, " + std::to_string(int(screen.height)) + "}, {" + std::to_string(int(screen.width)) +
                              ", 0}}";
    return base::Value::dictionary({{std::string(UIKeyboardAnimationDurationUserInfoKey), base::Value(0.25)},
                                    {std::string(UIKeyboardAnimationCurveUserInfoKey), base::Value(7)},
                                    {std::string(UIKeyboardFrameBeginUserInfoKey), base::Value(frame)},
                                    {std::string(UIKeyboardFrameEndUserInfoKey), base::Value(frame)}});
}

void post(std::string_view name) {
    base::NotificationCenter::defaultCenter()->postNotificationName(std::string(name), nullptr, userInfo());
}

// Looked up anew for each key; when it is null, callers drop the input.
base::Ref<Responder> first() { return base::Ref<Responder>(Responder::firstResponder()); }

}  // namespace

void Keyboard::show() {
    if (gVisible) return;
    // Set before posting, so an observer that calls show() again returns at once and isVisible()
    // already agrees with the notification.
    gVisible = true;
    // Without video only the SDL call is skipped; the flag and notifications still change.
    if (Platform::videoStarted()) SDL_StartTextInput();
    post(UIKeyboardWillShowNotification);
    post(UIKeyboardDidShowNotification);
}

void Keyboard::hide() {
    if (!gVisible) return;
    gVisible = false;
    if (Platform::videoStarted()) SDL_StopTextInput();
    post(UIKeyboardWillHideNotification);
    post(UIKeyboardDidHideNotification);
}

bool Keyboard::isVisible() { return gVisible; }

void Keyboard::typeText(const std::string_view& text) {
    if (auto responder = first()) responder->insertText(std::string(text));
}

void Keyboard::pressBackspace() {
    if (auto responder = first()) responder->deleteBackward();
}

void Keyboard::pressDelete() {
    if (auto responder = first()) responder->deleteForward();
}

void Keyboard::pressMovement(CaretMovement movement) {
    if (auto responder = first()) responder->moveCaret(movement);
}

void Keyboard::pressReturn() {
    if (auto responder = first()) responder->insertText("\n");
}

}  // namespace host
