// An object in the responder chain: touches it does not handle go on to its next responder (a
// view's superview or controller), and one responder at a time is first, receiving typed text.
// Main thread only.
#pragma once

#include <string>

#include "base/core/Object.h"
#include "host/Touch.h"

namespace host {

// Where an editing key moves the caret: a cursor position left or right, a line up or down, the
// start or end of the line.
enum class CaretMovement { Left, Right, Up, Down, LineStart, LineEnd };

class Responder : public base::Object, public TouchDelegate {
public:
    [[nodiscard]] virtual Responder* nextResponder() const { return nullptr; }

    // The base versions pass the touches on to the next responder.
    void touchesBegan(const TouchSet& touches, TouchEvent* event) override;
    void touchesMoved(const TouchSet& touches, TouchEvent* event) override;
    void touchesEnded(const TouchSet& touches, TouchEvent* event) override;
    void touchesCancelled(const TouchSet& touches, TouchEvent* event) override;

    // First responder: only responders that answer canBecomeFirstResponder become it; the one
    // before is asked to resign first and may refuse, or hand the place to another as it leaves.
    [[nodiscard]] virtual bool canBecomeFirstResponder() const { return false; }
    [[nodiscard]] virtual bool canResignFirstResponder() const { return true; }
    virtual bool becomeFirstResponder();
    virtual bool resignFirstResponder();
    [[nodiscard]] bool isFirstResponder() const { return firstResponder() == this; }
    // The first responder of the process, or null. Borrowed.
    [[nodiscard]] static Responder* firstResponder();

    // Key input for the first responder (typed text, the backspace, delete, return and arrow keys,
    // home and end).
    virtual void insertText(const std::string& text) {}
    virtual void deleteBackward() {}
    virtual void deleteForward() {}
    virtual void moveCaret(CaretMovement) {}

    ~Responder() override;
};

}  // namespace host
