#include "host/View.h"

#include <algorithm>

namespace host {

base::Ref<View> View::viewWithFrame(Rect frame) {
    auto view = base::make<View>();
    if (!view->initWithFrame(frame)) return nullptr;
    return view;
}

bool View::initWithFrame(Rect frame) {
    _frame = frame;
    return true;
}

View::~View() {
    for (auto& child : _subviews) child->_superview = nullptr;
}

void View::setAssociatedObject(const void* key, base::Ref<base::Object> object) {
    if (object) _associated[key] = std::move(object);
    else _associated.erase(key);
}

base::Object* View::associatedObject(const void* key) const {
    const auto it = _associated.find(key);
    return it == _associated.end() ? nullptr : it->second.get();
}

void View::setFrame(Rect frame) {
    if (frame.size != _frame.size) _needsLayout = true;
    _frame = frame;
}

void View::setContentScaleFactor(float scale) {
    if (scale == _contentScaleFactor) return;
    _contentScaleFactor = scale;
    _needsLayout = true;
}

void View::addSubview(const base::Ref<View>& view) {
    if (!view || view.get() == this) return;
    base::Ref<View> keep = view;  // removeFromSuperview may drop the last other reference
    keep->removeFromSuperview();
    keep->_superview = this;
    _subviews.push_back(keep);
}

void View::removeFromSuperview() {
    View* parent = _superview;
    if (!parent) return;
    _superview = nullptr;
    auto& list = parent->_subviews;
    // Erasing may release us; do it last.
    auto it = std::find_if(list.begin(), list.end(), [this](const base::Ref<View>& v) { return v.get() == this; });
    if (it != list.end()) list.erase(it);
}

Window* View::window() const { return _superview ? _superview->window() : nullptr; }

void View::layoutIfNeeded() {
    base::Ref<View> keep(this);
    if (_needsLayout) {
        _needsLayout = false;
        layoutSubviews();
    }
    const std::vector<base::Ref<View>> children = _subviews;  // layout may change the tree
    for (const auto& child : children) child->layoutIfNeeded();
}

View* View::hitTest(Point point) {
    if (_hidden || !_userInteractionEnabled || !bounds().contains(point)) return nullptr;
    for (auto it = _subviews.rbegin(); it != _subviews.rend(); ++it) {
        View* child = it->get();
        const Point inChild{point.x - child->_frame.origin.x, point.y - child->_frame.origin.y};
        if (View* hit = child->hitTest(inChild)) return hit;
    }
    return this;
}

Point View::convertPointToWindow(Point point) const {
    for (const View* v = this; v && v->_superview; v = v->_superview) {
        point.x += v->_frame.origin.x;
        point.y += v->_frame.origin.y;
    }
    return point;
}

Point View::convertPointFromWindow(Point point) const {
    const Point origin = convertPointToWindow({0, 0});
    return {point.x - origin.x, point.y - origin.y};
}

}  // namespace host
