/*
 * Draws a ring of twelve spokes whose brightest one moves round once a second while the view
 * animates. startAnimating registers a frame observer that turns elapsed time into a phase, and
 * drawRect shades the spokes from that phase. stopAnimating or the destructor has to take the
 * observer away, because it captures the view.
 */
#include "host/ActivityIndicatorView.h"

#include <cmath>

#include "host/Drawing.h"
#include "host/ViewAnimator.h"

namespace host {

namespace {
constexpr int kSpokes = 12;
float sideOf(ActivityIndicatorViewStyle style) { return style == ActivityIndicatorViewStyle::WhiteLarge ? 37 : 20; }
}  // namespace

base::Ref<ActivityIndicatorView> ActivityIndicatorView::indicatorWithStyle(ActivityIndicatorViewStyle style) {
    auto view = base::make<ActivityIndicatorView>();
    const float side = sideOf(style);
    view->initWithFrame({{0, 0}, {side, side}});
    view->setStyle(style);
    view->setHidden(true);
    view->setUserInteractionEnabled(false);
    return view;
}

ActivityIndicatorView::~ActivityIndicatorView() {
    if (_animating) ViewAnimator::shared().removeFrameObserver(this);
}

// Resets the color, so setColor has to come after it to last. The frame keeps its size;
// sizeThatFits gives the side for the new style.
void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
    _style = style;
    _color = style == ActivityIndicatorViewStyle::Gray ? Color::grayColor() : Color::whiteColor();
    setNeedsDisplay();
}

void ActivityIndicatorView::setColor(Color color) {
    _color = color;
    setNeedsDisplay();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    _hidesWhenStopped = hides;
    if (!_animating) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    if (_animating) return;
    _animating = true;
    // Below zero means no start yet: the first frame's time becomes the origin.
    _start = -1;
    setHidden(false);
    ViewAnimator::shared().addFrameObserver(this, [this](double t) {
        if (_start < 0) _start = t;
        // Half a second in gives floor(0.5 × 12) = 6. A redraw is asked for only when this number
        // changes, not on each frame.
        const int phase = int(std::floor((t - _start) * kSpokes)) % kSpokes;
        if (phase != _phase) {
            _phase = phase;
            setNeedsDisplay();
        }
    });
}

void ActivityIndicatorView::stopAnimating() {
    if (!_animating) return;
    _animating = false;
    ViewAnimator::shared().removeFrameObserver(this);
    if (_hidesWhenStopped) setHidden(true);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    const float side = sideOf(_style);
    return {side, side};
}

void ActivityIndicatorView::drawRect(cairo_t* cr, Rect rect) {
    const float side = std::min(rect.size.width, rect.size.height);
    const double cx = rect.origin.x + rect.size.width / 2, cy = rect.origin.y + rect.size.height / 2;
    const double inner = side * 0.24, outer = side * 0.48;
    cairo_set_line_width(cr, side * 0.09);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < kSpokes; ++i) {
        // The brightest spoke is the phase; the others fade behind it.
        const int behind = (_phase - i + kSpokes) % kSpokes;
        const double angle = -M_PI / 2 + 2 * M_PI * i / kSpokes;
        // With phase 2, spoke 11 is (2 − 11 + 12) % 12 = 3 behind and keeps 1 − 0.21 = 0.79 of the
        // alpha; the faintest, 11 behind, keeps 0.23.
        setSourceColor(cr, _color.colorWithAlphaComponent(_color.alpha * float(1.0 - behind * 0.07)));
        cairo_move_to(cr, cx + inner * std::cos(angle), cy + inner * std::sin(angle));
        cairo_line_to(cr, cx + outer * std::cos(angle), cy + outer * std::sin(angle));
        cairo_stroke(cr);
    }
}

}  // namespace host
