#include "host/AlertView.h"

#include <algorithm>

#include "host/Window.h"

namespace host {

namespace {
constexpr float kCardWidth = 270;
constexpr float kButtonHeight = 44;
constexpr float kPadding = 16;
// The least room the card leaves above and below itself on screen.
constexpr float kScreenMargin = 10;

// The buttons, scrolling when they do not fit. While they scroll the buttons take no touches themselves:
// the list follows every finger, so a drag that begins on a button scrolls rather than presses it; a touch
// down lights the button under it up, and a tap (a touch that did not drag) presses it. A touch that stops
// gliding buttons is no tap and lights none: lit, the button stayed so after the finger went.
class ButtonList : public ScrollView {
public:
    void touchesBegan(const TouchSet& touches, TouchEvent* event) override {
        ScrollView::touchesBegan(touches, event);
        if (Touch* touch = trackedTouchIn(touches); touch && !isDragging()) light(buttonUnder(touch));
    }
    void touchesMoved(const TouchSet& touches, TouchEvent* event) override {
        ScrollView::touchesMoved(touches, event);
        if (isDragging()) light(nullptr);
    }
    void touchesCancelled(const TouchSet& touches, TouchEvent* event) override {
        if (trackedTouchIn(touches)) light(nullptr);
        ScrollView::touchesCancelled(touches, event);
    }

protected:
    void tapped(Touch* touch) override {
        light(nullptr);
        base::Ref<Button> button(buttonUnder(touch));
        if (button && button->isEnabled()) button->sendActionsForControlEvents(ControlEventTouchUpInside);
    }

private:
    Button* buttonUnder(Touch* touch) const {
        const Point p = touch->locationInView(this);
        for (const auto& view : subviews())
            if (auto* button = dynamic_cast<Button*>(view.get()); button && button->frame().contains(p)) return button;
        return nullptr;
    }
    void light(Button* button) {
        if (Button* lit = _lit.lock().get(); lit && lit != button) lit->setHighlighted(false);
        if (button) button->setHighlighted(true);
        _lit = base::Weak<Button>(button);
    }

    base::Weak<Button> _lit;
};
}  // namespace

base::Ref<AlertView> AlertView::alertWithTitle(const std::string& title, const std::string& message,
                                               AlertViewDelegate* delegate, const std::optional<std::string>& cancelTitle,
                                               const std::vector<std::string>& otherTitles) {
    auto alert = base::make<AlertView>();
    alert->initWithFrame({});
    alert->_delegate = delegate;
    alert->setUp(title, message, cancelTitle, otherTitles);
    return alert;
}

bool AlertView::initWithFrame(Rect frame) {
    if (!View::initWithFrame(frame)) return false;
    setBackgroundColor(Color::colorWithWhite(0, 0.4f));
    _card = View::viewWithFrame({});
    _card->setBackgroundColor(Color::colorWithWhite(0.97f, 1));
    _card->setCornerRadius(13);
    _card->setClipsToBounds(true);
    addSubview(_card);
    _text = ScrollView::scrollViewWithFrame({});
    _card->addSubview(_text);
    _buttonList = base::make<ButtonList>();
    _buttonList->initWithFrame({});
    _card->addSubview(_buttonList);
    _titleLabel = Label::labelWithFrame({});
    _titleLabel->setFont(Font::boldSystemFontOfSize(17));
    _messageLabel = Label::labelWithFrame({});
    _messageLabel->setFont(Font::systemFontOfSize(13));
    for (const auto& label : {_titleLabel, _messageLabel}) {
        label->setTextAlignment(TextAlignment::Center);
        label->setNumberOfLines(0);
        label->setLineBreakMode(LineBreakMode::WordWrap);
        _text->addSubview(label);
    }
    return true;
}

void AlertView::setUp(const std::string& title, const std::string& message, const std::optional<std::string>& cancelTitle,
                      const std::vector<std::string>& otherTitles) {
    _title = title;
    _message = message;
    _titleLabel->setText(title);
    _messageLabel->setText(message);
    std::vector<std::string> titles;
    if (cancelTitle) {
        _cancelIndex = 0;
        titles.push_back(*cancelTitle);
    }
    titles.insert(titles.end(), otherTitles.begin(), otherTitles.end());
    for (const std::string& t : titles) {
        auto button = Button::button();
        button->setTitle(t, ControlStateNormal);
        button->setTitleFont(Font::systemFontOfSize(17));
        button->addTarget(this, controlAction(&AlertView::tapped), ControlEventTouchUpInside);
        _buttonList->addSubview(button);
        _buttons.push_back(button);
        auto line = View::viewWithFrame({});
        line->setBackgroundColor(Color::colorWithWhite(0.8f, 1));
        _buttonList->addSubview(line);
        _separators.push_back(line);
    }
    if (_cancelIndex == 0) setBoldButton(0);
    setNeedsLayout();
}

std::string AlertView::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return {};
    return _buttons[size_t(index)]->titleForState(ControlStateNormal);
}

void AlertView::setBoldButton(long index) {
    for (long i = 0; i < numberOfButtons(); ++i) {
        _buttons[size_t(i)]->setTitleFont(i == index ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
    }
}

void AlertView::layoutSubviews() {
    const Rect b = bounds();
    const float inner = kCardWidth - 2 * kPadding;
    float y = kPadding + 4;
    for (const auto& label : {_titleLabel, _messageLabel}) {
        if (label->text().empty()) {
            label->setFrame({});
            continue;
        }
        const Size size = label->sizeThatFits({inner, 1e6f});
        label->setFrame({{kPadding, y}, {inner, size.height}});
        y += size.height + 4;
    }
    const float textHeight = y + kPadding - 4;
    // Two buttons side by side, otherwise one per row; all of the card stays on screen. The text scrolls
    // when it takes more than the buttons leave it, and the buttons scroll when they would leave the text
    // less than two rows' height (six or more on a landscape phone).
    const bool row = _buttons.size() == 2;
    const float buttonsHeight = row ? kButtonHeight : float(_buttons.size()) * kButtonHeight;
    const float screen = b.size.height - 2 * kScreenMargin;
    const float textArea = std::min(textHeight, std::max(screen - buttonsHeight, 2 * kButtonHeight));
    const float buttonsArea = std::min(buttonsHeight, std::max(screen - textArea, kButtonHeight));
    _text->setFrame({{0, 0}, {kCardWidth, textArea}});
    _text->setContentSize({kCardWidth, textHeight});
    const bool scrolls = buttonsHeight > buttonsArea;
    _buttonList->setFrame({{0, textArea}, {kCardWidth, buttonsArea}});
    _buttonList->setContentSize({kCardWidth, buttonsHeight});
    _buttonList->setScrollEnabled(scrolls);
    // Buttons scrolled before keep no room below the last one.
    const float lowest = buttonsHeight - buttonsArea;
    if (_buttonList->contentOffset().y > lowest) _buttonList->setContentOffset({0, lowest});
    for (size_t i = 0; i < _buttons.size(); ++i) {
        Rect frame{{0, float(i) * kButtonHeight}, {kCardWidth, kButtonHeight}};
        if (row) frame = {{i * kCardWidth / 2, 0}, {kCardWidth / 2, kButtonHeight}};
        _buttons[i]->setFrame(frame);
        _buttons[i]->setUserInteractionEnabled(!scrolls);
        // A line above each button; between the two of a row, a line down the middle.
        if (row && i == 1) _separators[i]->setFrame({{kCardWidth / 2 - 0.25f, 0}, {0.5f, kButtonHeight}});
        else _separators[i]->setFrame({{0, frame.origin.y}, {kCardWidth, 0.5f}});
    }
    const float height = textArea + buttonsArea;
    _card->setFrame({{b.origin.x + (b.size.width - kCardWidth) / 2, b.origin.y + (b.size.height - height) / 2},
                     {kCardWidth, height}});
    View::layoutSubviews();
}

bool AlertView::show() {
    Window* key = Window::keyWindow();
    if (!key) return false;
    setFrame(key->bounds());
    key->addSubview(base::Ref<View>(this));
    layoutIfNeeded();
    View::performWithoutAnimation([&] { setAlpha(0); });
    View::animateWithDuration(0.2, [&] { setAlpha(1); });
    return true;
}

void AlertView::tapped(Control* sender, TouchEvent*) {
    auto it = std::find_if(_buttons.begin(), _buttons.end(), [&](const auto& b) { return b.get() == sender; });
    if (it == _buttons.end()) return;
    const long index = long(it - _buttons.begin());
    if (_tapHandler) {
        base::Ref<AlertView> keep(this);
        _tapHandler(index);
    } else {
        dismissWithClickedButtonIndex(index, true);
    }
}

void AlertView::dismissWithClickedButtonIndex(long index, bool animated) {
    if (_dismissing) return;
    _dismissing = true;
    base::Ref<AlertView> keep(this);
    if (_delegate) _delegate->alertViewClickedButtonAtIndex(this, index);
    auto finish = [keep, index](bool) {
        keep->removeFromSuperview();
        keep->_dismissing = false;
        if (keep->_delegate) keep->_delegate->alertViewDidDismissWithButtonIndex(keep.get(), index);
        if (auto handler = keep->_dismissHandler) handler(index);
    };
    if (animated && window()) View::animateWithDuration(0.2, [&] { setAlpha(0); }, std::move(finish));
    else finish(true);
}

}  // namespace host
