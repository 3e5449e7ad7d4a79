/*
 * Draws a button from pictures, titles and colours kept per control state, where a state without
 * an entry of its own uses the normal one. The title is measured once per state, and that size
 * feeds both sizeThatFits() and placeImageAndTitle(), which drawRect() and drawingExtent() share
 * so that they agree on positions. Moving pictures advance through a frame observer that is
 * registered only while the button is in a window and a current picture plays. Whatever changes a
 * picture, the state or the window must therefore call showCurrentPictures() afterwards.
 */
#include "host/Button.h"

#include <algorithm>

#include "host/Drawing.h"
#include "host/ViewAnimator.h"

namespace host {

base::Ref<Button> Button::button() { return buttonWithFrame({}); }

base::Ref<Button> Button::buttonWithFrame(Rect frame) {
    auto b = base::make<Button>();
    b->initWithFrame(frame);
    return b;
}

Button::~Button() {
    // The observer's callback holds a bare pointer to this button, so it must be gone before the
    // button is.
    if (_ticking) ViewAnimator::shared().removeFrameObserver(this);
}

// Tries the exact state, then the normal one, then gives null. The pointer leads into the map and
// is good until that entry is erased.
template <class T>
const T* Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
    auto it = values.find(state);
    if (it == values.end()) it = values.find(ControlStateNormal);
    return it == values.end() ? nullptr : &it->second;
}

Picture* Button::imageForState(unsigned state) const {
    const auto* p = lookup(_images, state);
    return p ? p->get() : nullptr;
}

void Button::setImage(base::Ref<Picture> image, unsigned state) {
    // A null picture erases the entry instead of storing null, so the state goes back to the
    // normal picture.
    if (image) _images[state] = std::move(image);
    else _images.erase(state);
    showCurrentPictures();
    setNeedsDisplay();
}

Picture* Button::backgroundImageForState(unsigned state) const {
    const auto* p = lookup(_backgroundImages, state);
    return p ? p->get() : nullptr;
}

void Button::setBackgroundImage(base::Ref<Picture> image, unsigned state) {
    if (image) _backgroundImages[state] = std::move(image);
    else _backgroundImages.erase(state);
    showCurrentPictures();
    setNeedsDisplay();
}

std::string Button::titleForState(unsigned state) const {
    const auto* t = lookup(_titles, state);
    return t ? *t : std::string();
}

void Button::setTitle(const std::optional<std::string>& title, unsigned state) {
    // The cached size is keyed by state alone and would otherwise outlive a change of text within
    // the same state.
    _measuredTitle.reset();
    // No title and an empty title differ: erasing lets the state fall back to the normal title,
    // while a stored "" stops the fallback and leaves the plain title blank.
    if (title) _titles[state] = *title;
    else _titles.erase(state);
    setNeedsDisplay();
}

const AttributedString* Button::attributedTitleForState(unsigned state) const {
    return lookup(_attributedTitles, state);
}

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
    _measuredTitle.reset();
    if (title) _attributedTitles[state] = std::move(*title);
    else _attributedTitles.erase(state);
    setNeedsDisplay();
}

Color Button::titleColorForState(unsigned state) const {
    if (const auto* c = lookup(_titleColors, state)) return *c;
    return Color::colorWithRGBA(0, 0.478f, 1, 1);  // the platform's tint blue
}

void Button::setTitleColor(Color color, unsigned state) {
    // Colour does not affect the size, so the measured title stays.
    _titleColors[state] = color;
    setNeedsDisplay();
}

void Button::setTitleFont(const Font& font) {
    _measuredTitle.reset();
    _font = font;
    setNeedsDisplay();
}

void Button::setContentEdgeInsets(EdgeInsets insets) {
    _contentInsets = insets;
    setNeedsDisplay();
}

void Button::setEnabled(bool enabled) {
    // The base setter goes first, so that the pictures are chosen for the new state.
    Control::setEnabled(enabled);
    showCurrentPictures();
}

void Button::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    showCurrentPictures();
}

void Button::didMoveToWindow() {
    Control::didMoveToWindow();
    // Out of a window nothing plays; back in one, the pictures start again.
    _imagePlayback.rewind();
    _backgroundPlayback.rewind();
    showCurrentPictures();
    setNeedsDisplay();
}

void Button::showCurrentPictures() {
    // Both playbacks get their picture before plays() is asked, since the answer depends on what
    // they now show.
    _imagePlayback.show(currentImage());
    _backgroundPlayback.show(currentBackgroundImage());
    const bool plays = window() && (_imagePlayback.plays() || _backgroundPlayback.plays());
    // _ticking records whether the observer is registered, so repeated calls neither add it twice
    // nor remove one that is not there.
    if (plays && !_ticking) ViewAnimator::shared().addFrameObserver(this, [this](double t) { tick(t); });
    else if (!plays && _ticking) ViewAnimator::shared().removeFrameObserver(this);
    _ticking = plays;
}

void Button::tick(double timestamp) {
    // Out of a window without being told (a window freed under it): nothing plays any more.
    if (!window()) {
        // Without a window this finds nothing playing and removes the observer, which ends the
        // ticks.
        showCurrentPictures();
        return;
    }
    // Both results are taken before the test; calling advance() inside the || would hold the
    // background still whenever the image moved.
    const bool imageMoved = _imagePlayback.advance(timestamp);
    const bool backgroundMoved = _backgroundPlayback.advance(timestamp);
    if (imageMoved || backgroundMoved) setNeedsDisplay();
}

const Picture* Button::frameOf(const Picture* picture, const PicturePlayback& playback) const {
    // The playback's frame is used only if it belongs to the picture asked for; otherwise the
    // picture itself is drawn.
    return _ticking && picture && picture == playback.picture() ? playback.frame() : picture;
}

std::unique_ptr<TextLayout> Button::titleLayout(float width) const {
    const TextStyle style{_font, TextAlignment::Left, LineBreakMode::TruncatingMiddle, 1};
    // A non-empty attributed title wins over the plain one. An empty one counts as absent, and
    // with no text at all the result is null.
    if (const AttributedString* attributed = attributedTitleForState(state()); attributed && !attributed->empty()) {
        return std::make_unique<TextLayout>(*attributed, style, width);
    }
    const std::string title = currentTitle();
    if (title.empty()) return nullptr;
    return std::make_unique<TextLayout>(title, style, width);
}

Size Button::titleSize() const {
    // There is room for one state, so going from normal to highlighted and back measures each
    // time.
    if (!_measuredTitle || _measuredTitle->state != state()) {
        const auto layout = titleLayout(0);
        _measuredTitle = MeasuredTitle{state(), layout ? layout->size() : Size{}};
    }
    return _measuredTitle->size;
}

Size Button::sizeThatFits(Size) const {
    const Picture* image = currentImage();
    const Size imageSize = image ? image->size() : Size{};
    const Size text = titleSize();
    // Image and title stand side by side: widths add up, heights take the larger. With an image of
    // 20x20, a title of 50x18, a background of 60x40 and insets of 5 on each side, 70x40 becomes
    // 80x50.
    Size size{imageSize.width + text.width, std::max(imageSize.height, text.height)};
    if (const Picture* background = currentBackgroundImage()) {
        size.width = std::max(size.width, background->size().width);
        size.height = std::max(size.height, background->size().height);
    }
    return {size.width + _contentInsets.left + _contentInsets.right,
            size.height + _contentInsets.top + _contentInsets.bottom};
}

Button::ContentPlacement Button::placeImageAndTitle(const Rect& rect) const {
    const Rect content = _contentInsets.apply(rect);
    const Picture* image = frameOf(currentImage(), _imagePlayback);
    const Size imageSize = image ? image->size() : Size{};
    const Size text = titleSize();
    // The image keeps its full width and the title gets what is left. In a content width of 100
    // with an image of 20, a title of 120 is cut to 80 and starts at 20; a title of 40 stays
    // whole, with the image at 20 and the title at 40.
    const float textWidth = std::min(text.width, std::max(content.size.width - imageSize.width, 0.f));
    const float x = content.origin.x + (content.size.width - imageSize.width - textWidth) / 2;
    ContentPlacement placed;
    // An image larger than the content is not scaled down but overhangs evenly: 120 wide in 100
    // starts at -10.
    if (image) placed.image = {{x, content.origin.y + (content.size.height - imageSize.height) / 2}, imageSize};
    if (textWidth > 0) {
        placed.title = {{x + imageSize.width, content.origin.y + (content.size.height - text.height) / 2},
                        {textWidth, text.height}};
    }
    return placed;
}

void Button::drawRect(cairo_t* cr, Rect rect) {
    if (const Picture* background = frameOf(currentBackgroundImage(), _backgroundPlayback))
        drawPicture(cr, *background, rect);
    const ContentPlacement placed = placeImageAndTitle(rect);
    if (const Picture* image = frameOf(currentImage(), _imagePlayback)) drawPicture(cr, *image, placed.image);
    // Laid out again at the placed width, which may be narrower than the measured one; the text is
    // then truncated in the middle.
    const auto title = placed.title.isEmpty() ? nullptr : titleLayout(placed.title.size.width);
    if (title) {
        Color color = titleColorForState(state());
        // Fading applies where the state has no colour of its own, so a normal colour with alpha 1
        // is drawn at 0.35 when disabled. A colour set for the disabled state is not faded for
        // being disabled.
        if (!isEnabled() && !_titleColors.count(ControlStateDisabled)) color = color.colorWithAlphaComponent(color.alpha * 0.35f);
        else if (isHighlighted() && !_titleColors.count(ControlStateHighlighted)) color = color.colorWithAlphaComponent(color.alpha * 0.2f);
        title->draw(cr, placed.title.origin, color);
    }
}

Rect Button::drawingExtent(const Rect& rect) const {
    const ContentPlacement placed = placeImageAndTitle(rect);
    // Image and title can reach beyond the button's own rectangle, as with an oversized image, so
    // their places are added to it.
    return rect.unionWith(placed.image).unionWith(placed.title);
}

}  // namespace host
