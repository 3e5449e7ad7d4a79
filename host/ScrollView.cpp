#include "host/ScrollView.h"

#include <algorithm>
#include <cmath>

namespace host {

base::Ref<ScrollView> ScrollView::scrollViewWithFrame(Rect frame) {
    auto view = base::make<ScrollView>();
    view->initWithFrame(frame);
    return view;
}

bool ScrollView::initWithFrame(Rect frame) {
    if (!View::initWithFrame(frame)) return false;
    setClipsToBounds(true);
    return true;
}

void ScrollView::setContentSize(Size size) { _contentSize = size; }

void ScrollView::setContentInset(EdgeInsets insets) { _contentInset = insets; }

void ScrollView::setContentOffset(Point offset, bool animated) {
    Rect b = bounds();
    b.origin = offset;
    if (animated) View::animateWithDuration(0.3, 0, AnimationOptionCurveEaseInOut, [&] { setBounds(b); });
    else setBounds(b);
}

void ScrollView::setBounds(Rect b) {
    const bool moved = b.origin != bounds().origin;
    View::setBounds(b);
    if (moved) {
        setNeedsLayout();
        if (_scrollDelegate) _scrollDelegate->scrollViewDidScroll(this);
    }
}

Point ScrollView::minimumContentOffset() const { return {-_contentInset.left, -_contentInset.top}; }

Point ScrollView::maximumContentOffset() const {
    const Size size = bounds().size;
    const Point min = minimumContentOffset();
    return {std::max(min.x, _contentSize.width + _contentInset.right - size.width),
            std::max(min.y, _contentSize.height + _contentInset.bottom - size.height)};
}

void ScrollView::touchesBegan(const TouchSet& touches, TouchEvent*) {
    if (touches.empty() || _tracking) return;
    _tracking = true;
    _dragging = false;
    _touchStart = touches.front()->locationInView(nullptr);
    _offsetStart = contentOffset();
}

void ScrollView::touchesMoved(const TouchSet& touches, TouchEvent*) {
    if (!_tracking || touches.empty()) return;
    const Point now = touches.front()->locationInView(nullptr);
    const float dx = now.x - _touchStart.x, dy = now.y - _touchStart.y;
    if (!_dragging && std::hypot(dx, dy) < kDragThreshold) return;
    _dragging = true;
    if (!_scrollEnabled) return;
    const Point min = minimumContentOffset(), max = maximumContentOffset();
    // Content narrower than the view does not move sideways.
    const bool sideways = _contentSize.width + _contentInset.left + _contentInset.right > bounds().size.width;
    Point offset{sideways ? std::clamp(_offsetStart.x - dx, min.x, max.x) : contentOffset().x,
                 std::clamp(_offsetStart.y - dy, min.y, max.y)};
    setContentOffset(offset);
}

void ScrollView::touchesEnded(const TouchSet& touches, TouchEvent*) {
    if (!_tracking) return;
    _tracking = false;
    const bool tap = !_dragging;
    _dragging = false;
    if (tap && !touches.empty()) tapped(touches.front().get());
}

void ScrollView::touchesCancelled(const TouchSet&, TouchEvent*) {
    _tracking = false;
    _dragging = false;
}

}  // namespace host
