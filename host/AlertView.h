// An alert: a card with a title, a message and buttons in the middle of a dimmed window, above
// everything else (the window's last subview while it shows). Tapping a button tells the
// delegate and dismisses the alert. Made by AlertController, or shown on its own with show().
// Main thread only. The window owns it while it shows.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/Button.h"
#include "host/Label.h"
#include "host/ScrollView.h"
#include "host/View.h"

namespace host {

class AlertView;

class AlertViewDelegate {
public:
    virtual ~AlertViewDelegate() = default;
    virtual void alertViewClickedButtonAtIndex(AlertView* alert, long index) {}
    virtual void alertViewDidDismissWithButtonIndex(AlertView* alert, long index) {}
};

class AlertView : public View {
public:
    // The cancel button (when given, even with an empty title) has index 0, the others follow in order.
    // delegate is borrowed.
    [[nodiscard]] static base::Ref<AlertView> alertWithTitle(const std::string& title, const std::string& message,
                                                            AlertViewDelegate* delegate,
                                                            const std::optional<std::string>& cancelTitle,
                                                            const std::vector<std::string>& otherTitles);
    bool initWithFrame(Rect frame) override;

    [[nodiscard]] const std::string& title() const { return _title; }
    [[nodiscard]] const std::string& message() const { return _message; }
    [[nodiscard]] long numberOfButtons() const { return long(_buttons.size()); }
    [[nodiscard]] std::string buttonTitleAtIndex(long index) const;
    // -1 without a cancel button.
    [[nodiscard]] long cancelButtonIndex() const { return _cancelIndex; }
    // Bold title of a button (the preferred or cancel one).
    void setBoldButton(long index);
    void setDelegate(AlertViewDelegate* delegate) { _delegate = delegate; }
    // Runs after the delegate heard of a tap on a button and the alert is gone.
    void setDismissHandler(std::function<void(long index)> handler) { _dismissHandler = std::move(handler); }
    // When set, a tap on a button only calls this (its owner dismisses the alert).
    void setTapHandler(std::function<void(long index)> handler) { _tapHandler = std::move(handler); }

    // Over the key window, fading in. False without a key window.
    bool show();
    [[nodiscard]] bool isVisible() const { return window() != nullptr; }
    // As if the button had been tapped: clicked, then dismissed (fading out when animated).
    void dismissWithClickedButtonIndex(long index, bool animated);

    void layoutSubviews() override;

private:
    void setUp(const std::string& title, const std::string& message, const std::optional<std::string>& cancelTitle,
               const std::vector<std::string>& otherTitles);
    void tapped(Control* sender, TouchEvent* event);

    std::string _title, _message;
    base::Ref<View> _card;
    // The title and message scroll when they and the buttons do not fit the screen together; so do the
    // buttons when they alone take more than the screen leaves them.
    base::Ref<ScrollView> _text;
    base::Ref<ScrollView> _buttonList;
    base::Ref<Label> _titleLabel, _messageLabel;
    std::vector<base::Ref<Button>> _buttons;
    std::vector<base::Ref<View>> _separators;
    long _cancelIndex = -1;
    AlertViewDelegate* _delegate = nullptr;
    std::function<void(long)> _dismissHandler;
    std::function<void(long)> _tapHandler;
    bool _dismissing = false;
};

}  // namespace host
