// A view that shows part of a larger content: dragging moves the content offset (the bounds'
// origin) within the content size and insets. Let go with speed, the content glides on and slows
// down by the deceleration rate per millisecond of the display clock; with bouncing on, a drag
// may pull the content past an edge against growing resistance, and content past an edge springs
// back. Subviews that do not handle their touches leave them to it through the responder chain; a touch it
// follows reaches it to its end even when the subview it began on is taken out meanwhile.
// Main thread only.
#pragma once

#include <vector>

#include "host/View.h"

namespace host {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(ScrollView*) {}
    // The finger left; decelerate: the content glides on (or springs back) from here.
    virtual void scrollViewDidEndDragging(ScrollView*, bool decelerate) {}
    // The content came to rest after gliding or springing back.
    virtual void scrollViewDidEndDecelerating(ScrollView*) {}
};

// The platform's rates: the part of the speed kept after each millisecond.
inline constexpr float ScrollViewDecelerationRateNormal = 0.998f;
inline constexpr float ScrollViewDecelerationRateFast = 0.99f;

class ScrollView : public View {
public:
    [[nodiscard]] static base::Ref<ScrollView> scrollViewWithFrame(Rect frame);
    bool initWithFrame(Rect frame) override;
    ~ScrollView() override;

    [[nodiscard]] Size contentSize() const { return _contentSize; }
    void setContentSize(Size size);
    [[nodiscard]] EdgeInsets contentInset() const { return _contentInset; }
    void setContentInset(EdgeInsets insets);
    [[nodiscard]] Point contentOffset() const { return bounds().origin; }
    // Animated: 0.3 s on the display clock. The offset is not clamped (the platform allows any).
    // Stops any gliding.
    void setContentOffset(Point offset, bool animated = false);
    [[nodiscard]] bool isScrollEnabled() const { return _scrollEnabled; }
    void setScrollEnabled(bool enabled) { _scrollEnabled = enabled; }
    // On by default; off, drags and gliding stop at the edges.
    [[nodiscard]] bool bounces() const { return _bounces; }
    void setBounces(bool bounces) { _bounces = bounces; }
    // The part of the speed kept per millisecond, held within [0, 0.9999]: content always comes to
    // rest, and a rate of 1 or more (or not a number) cannot make the offset infinite or NaN.
    [[nodiscard]] float decelerationRate() const { return _decelerationRate; }
    void setDecelerationRate(float rate);
    [[nodiscard]] bool isDragging() const { return _dragging; }
    // Gliding or springing back after the finger left.
    [[nodiscard]] bool isDecelerating() const { return _decelerating; }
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
    // The touch the view follows (the first of those that reach it), when it is in touches; else null.
    [[nodiscard]] Touch* trackedTouchIn(const TouchSet& touches) const;
    // The touch the view follows while a finger is down on it, else null.
    [[nodiscard]] Touch* trackedTouch() const;

private:
    struct Sample {
        double time;
        Point location;  // in the window
    };
    // Whether content moves along each axis: it is larger than the view there (vertically always,
    // as before, but it only bounces when larger).
    [[nodiscard]] bool scrollsSideways() const;
    [[nodiscard]] bool scrollsVertically() const;
    // The finger's speed over the last 0.1 s, in points per second.
    [[nodiscard]] Point fingerVelocity() const;
    void startDecelerating(Point velocity);
    void stopDecelerating();
    void decelerationStep(double timestamp);
    void moveTo(Point offset);
    // Follows the finger at now (in the window) from where the drag began.
    void dragTo(Point now);

    Size _contentSize;
    EdgeInsets _contentInset;
    bool _scrollEnabled = true;
    bool _bounces = true;
    float _decelerationRate = ScrollViewDecelerationRateNormal;
    bool _dragging = false;
    bool _tracking = false;
    bool _decelerating = false;
    base::Weak<Touch> _touch;  // followed while tracking; other fingers reaching the view are ignored
    Point _touchStart;   // in the window
    Point _offsetStart;
    std::vector<Sample> _samples;
    Point _velocity;  // of the content offset, points per second
    double _lastStep = -1;  // display clock time of the last deceleration step
    ScrollViewDelegate* _scrollDelegate = nullptr;
};

}  // namespace host
