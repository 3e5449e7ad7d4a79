// A view that shows part of a larger content: dragging moves the content offset (the bounds'
// origin) within the content size and insets. Subviews that do not handle their touches leave
// them to it through the responder chain. Main thread only.
#pragma once

#include "host/View.h"

namespace host {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView*) {}
};

class ScrollView : public View {
public:
    [[nodiscard]] static base::Ref<ScrollView> scrollViewWithFrame(Rect frame);
    bool initWithFrame(Rect frame) override;

    [[nodiscard]] Size contentSize() const { return _contentSize; }
    void setContentSize(Size size);
    [[nodiscard]] EdgeInsets contentInset() const { return _contentInset; }
    void setContentInset(EdgeInsets insets);
    [[nodiscard]] Point contentOffset() const { return bounds().origin; }
    // Animated: 0.3 s on the display clock. The offset is not clamped (the platform allows any).
    void setContentOffset(Point offset, bool animated = false);
    [[nodiscard]] bool isScrollEnabled() const { return _scrollEnabled; }
    void setScrollEnabled(bool enabled) { _scrollEnabled = enabled; }
    [[nodiscard]] bool isDragging() const { return _dragging; }
    // Borrowed; must outlive its registration.
    void setDelegate(ScrollViewDelegate* delegate) { _scrollDelegate = delegate; }

    // The offsets a drag may reach: the insets around the content.
    [[nodiscard]] Point minimumContentOffset() const;
    [[nodiscard]] Point maximumContentOffset() const;

    void setBounds(Rect bounds) override;
    void touchesBegan(const TouchSet& touches, TouchEvent* event) override;
    void touchesMoved(const TouchSet& touches, TouchEvent* event) override;
    void touchesEnded(const TouchSet& touches, TouchEvent* event) override;
    void touchesCancelled(const TouchSet& touches, TouchEvent* event) override;

protected:
    // A touch that began and ended without dragging; the base does nothing.
    virtual void tapped(Touch* touch) {}
    // The touch moved less than this (points) is a tap.
    static constexpr float kDragThreshold = 8;

private:
    Size _contentSize;
    EdgeInsets _contentInset;
    bool _scrollEnabled = true;
    bool _dragging = false;
    bool _tracking = false;
    Point _touchStart;   // in the window
    Point _offsetStart;
    ScrollViewDelegate* _scrollDelegate = nullptr;
};

}  // namespace host
