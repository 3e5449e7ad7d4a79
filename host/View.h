// A rectangle of the screen in a tree of views: frame and bounds in points, content scale, layout,
// hit testing and the touches that land in it. Main thread only. A view owns its subviews.
#pragma once

#include <map>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/Geometry.h"
#include "host/Touch.h"

namespace host {

class Window;

class View : public base::Object, public TouchDelegate {
public:
    [[nodiscard]] static base::Ref<View> viewWithFrame(Rect frame);
    // Two-phase construction: subclasses override and call up.
    virtual bool initWithFrame(Rect frame);

    [[nodiscard]] Rect frame() const { return _frame; }
    // A new size lays the view out again before the next touch or frame (setNeedsLayout).
    virtual void setFrame(Rect frame);
    // The view's own coordinates: origin 0, the frame's size.
    [[nodiscard]] Rect bounds() const { return {{0, 0}, _frame.size}; }

    // Pixels per point of the view's drawing; 1 until set.
    [[nodiscard]] float contentScaleFactor() const { return _contentScaleFactor; }
    virtual void setContentScaleFactor(float scale);

    [[nodiscard]] bool isMultipleTouchEnabled() const { return _multipleTouchEnabled; }
    void setMultipleTouchEnabled(bool enabled) { _multipleTouchEnabled = enabled; }
    // An exclusive-touch view takes no new touch while another view of its window tracks one, and
    // while it tracks one no other view of the window takes a new touch.
    [[nodiscard]] bool isExclusiveTouch() const { return _exclusiveTouch; }
    void setExclusiveTouch(bool exclusive) { _exclusiveTouch = exclusive; }
    [[nodiscard]] bool isUserInteractionEnabled() const { return _userInteractionEnabled; }
    void setUserInteractionEnabled(bool enabled) { _userInteractionEnabled = enabled; }
    [[nodiscard]] bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    [[nodiscard]] bool isOpaque() const { return _opaque; }
    void setOpaque(bool opaque) { _opaque = opaque; }

    // The tree. addSubview takes the view from its old superview; the last subview is on top.
    [[nodiscard]] View* superview() const { return _superview; }
    [[nodiscard]] const std::vector<base::Ref<View>>& subviews() const { return _subviews; }
    void addSubview(const base::Ref<View>& view);
    void removeFromSuperview();
    // The window at the root of the tree, or null.
    [[nodiscard]] virtual Window* window() const;

    // Layout: layoutSubviews runs from layoutIfNeeded after setNeedsLayout (and after a new size).
    virtual void layoutSubviews() {}
    void setNeedsLayout() { _needsLayout = true; }
    // Lays out this view and then its subviews, where marked.
    void layoutIfNeeded();

    // The deepest visible, interactive view under point (in this view's coordinates), or null.
    [[nodiscard]] virtual View* hitTest(Point point);
    // point in this view's coordinates, converted to the window's (and back).
    [[nodiscard]] Point convertPointToWindow(Point point) const;
    [[nodiscard]] Point convertPointFromWindow(Point point) const;

    // Objects that live as long as the view, each under its own key (any address as identity); a null
    // object removes the key. Extensions keep their per-view state here.
    void setAssociatedObject(const void* key, base::Ref<base::Object> object);
    [[nodiscard]] base::Object* associatedObject(const void* key) const;

    ~View() override;

private:
    Rect _frame;
    float _contentScaleFactor = 1;
    bool _multipleTouchEnabled = false;
    bool _exclusiveTouch = false;
    bool _userInteractionEnabled = true;
    bool _hidden = false;
    bool _opaque = true;
    bool _needsLayout = true;
    View* _superview = nullptr;  // Borrowed: the superview owns us.
    std::vector<base::Ref<View>> _subviews;
    std::map<const void*, base::Ref<base::Object>> _associated;
};

}  // namespace host
