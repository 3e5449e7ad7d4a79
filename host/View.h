// A rectangle of the screen in a tree of views: geometry (center, bounds, transform) in points,
// the look the compositor draws (background, corners, border, shadow, alpha, mask, own drawing
// with cairo), layout, hit testing, the responder chain and the touches that land in it, and
// animations of its geometry and alpha. Main thread only. A view owns its subviews.
#pragma once

#include <cairo.h>

#include <functional>
#include <map>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/Color.h"
#include "host/Geometry.h"
#include "host/GestureRecognizer.h"
#include "host/Image.h"
#include "host/Responder.h"

namespace host {

class ViewController;
class Window;

// How a view places content of its own size in its bounds (the platform's values).
enum class ContentMode {
    ScaleToFill,
    ScaleAspectFit,
    ScaleAspectFill,
    Redraw,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// Options of the block animations (the platform's bits).
enum AnimationOptions : unsigned {
    AnimationOptionAllowUserInteraction = 1u << 1,
    AnimationOptionBeginFromCurrentState = 1u << 2,
    AnimationOptionCurveEaseInOut = 0u << 16,
    AnimationOptionCurveEaseIn = 1u << 16,
    AnimationOptionCurveEaseOut = 2u << 16,
    AnimationOptionCurveLinear = 3u << 16,
};

class View : public Responder {
public:
    [[nodiscard]] static base::Ref<View> viewWithFrame(Rect frame);
    // Two-phase construction: subclasses override and call up.
    virtual bool initWithFrame(Rect frame);

    // Geometry. The frame is in the superview's coordinates: the bounds, transformed about the
    // center. A new size lays the view out again before the next touch or frame (setNeedsLayout).
    [[nodiscard]] Rect frame() const;
    virtual void setFrame(Rect frame);
    [[nodiscard]] Rect bounds() const { return _bounds; }
    // The bounds' origin is the point of the view's coordinates shown at its top left (scrolling).
    virtual void setBounds(Rect bounds);
    [[nodiscard]] Point center() const { return _center; }
    void setCenter(Point center);
    [[nodiscard]] AffineTransform transform() const { return _transform; }
    void setTransform(AffineTransform transform);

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
    void setHidden(bool hidden);
    [[nodiscard]] bool isOpaque() const { return _opaque; }
    void setOpaque(bool opaque) { _opaque = opaque; }
    [[nodiscard]] float alpha() const { return _alpha; }
    void setAlpha(float alpha);
    // Clear (alpha 0) by default.
    [[nodiscard]] Color backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(Color color);
    // Subviews and own drawing are cut to the bounds (rounded by the corner radius).
    [[nodiscard]] bool clipsToBounds() const { return _clipsToBounds; }
    void setClipsToBounds(bool clips);
    [[nodiscard]] long tag() const { return _tag; }
    void setTag(long tag) { _tag = tag; }
    [[nodiscard]] ContentMode contentMode() const { return _contentMode; }
    void setContentMode(ContentMode mode);

    // The layer's look: corners, a border drawn over content and subviews, and a shadow cast by
    // whatever the view draws (offset in points, blur radius in points).
    [[nodiscard]] float cornerRadius() const { return _cornerRadius; }
    void setCornerRadius(float radius);
    [[nodiscard]] float borderWidth() const { return _borderWidth; }
    void setBorderWidth(float width);
    [[nodiscard]] Color borderColor() const { return _borderColor; }
    void setBorderColor(Color color);
    [[nodiscard]] Color shadowColor() const { return _shadowColor; }
    void setShadowColor(Color color);
    [[nodiscard]] float shadowOpacity() const { return _shadowOpacity; }
    void setShadowOpacity(float opacity);
    [[nodiscard]] Size shadowOffset() const { return _shadowOffset; }
    void setShadowOffset(Size offset);
    [[nodiscard]] float shadowRadius() const { return _shadowRadius; }
    void setShadowRadius(float radius);
    // A view whose drawn alpha masks this view (its frame in this view's coordinates); null none.
    [[nodiscard]] View* maskView() const { return _maskView.get(); }
    void setMaskView(base::Ref<View> mask);

    // The tree. addSubview takes the view from its old superview; the last subview is on top.
    [[nodiscard]] View* superview() const { return _superview; }
    [[nodiscard]] const std::vector<base::Ref<View>>& subviews() const { return _subviews; }
    void addSubview(const base::Ref<View>& view);
    // index is clamped to the number of subviews.
    void insertSubview(const base::Ref<View>& view, size_t index);
    void insertSubviewBelow(const base::Ref<View>& view, View* sibling);
    void bringSubviewToFront(View* view);
    void removeFromSuperview();
    [[nodiscard]] bool isDescendantOfView(const View* view) const;
    // This view or the first descendant (depth first, in order) with the tag, or null.
    [[nodiscard]] View* viewWithTag(long tag);
    // The window at the root of the tree, or null.
    [[nodiscard]] virtual Window* window() const;
    // The controller whose view this is, or null.
    [[nodiscard]] ViewController* viewController() const;

    // Called around changes of the tree; the base versions do nothing.
    virtual void willMoveToSuperview(View* newSuperview) {}
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) {}
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) {}
    virtual void willRemoveSubview(View* subview) {}

    // The controller for a controller's root view, else the superview.
    Responder* nextResponder() const override;

    // Layout: layoutSubviews runs from layoutIfNeeded after setNeedsLayout (and after a new size).
    virtual void layoutSubviews();
    void setNeedsLayout() { _needsLayout = true; }
    [[nodiscard]] bool needsLayout() const { return _needsLayout; }
    // Lays out this view and then its subviews, where marked.
    void layoutIfNeeded();
    // The size that suits the content within size; the base answers the bounds' size.
    [[nodiscard]] virtual Size sizeThatFits(Size size) const;
    // Resizes the bounds to sizeThatFits(current size), keeping the frame's origin.
    void sizeToFit();

    // Drawing. drawRect draws the view's own content over its background, with the context in the
    // view's coordinates (points); rect is the bounds. setNeedsDisplay asks for it to be drawn again.
    virtual void drawRect(cairo_t* cr, Rect rect) {}
    // Where drawRect(cr, rect) may draw, in the view's coordinates: rect, unless the content reaches
    // beyond the bounds (a title wider or taller than its button, a picture placed past the view's edges).
    // A view that does not clip to its bounds is redrawn that far.
    [[nodiscard]] virtual Rect drawingExtent(const Rect& rect) const { return rect; }
    // After a change of what drawRect draws: it is drawn again, and what it drew before is wiped.
    void setNeedsDisplay();
    // Whether the view shows anything of its own (background, border, shadow, own drawing); views
    // with their own content answer true.
    [[nodiscard]] virtual bool hasContent() const;
    // For pictures of the screen: what this view shows together with everything drawn over it, when
    // drawRect cannot draw it (a GL surface's last frame, RGBA); null for ordinary views.
    [[nodiscard]] virtual base::Ref<Image> snapshotOfScreenContent() { return nullptr; }

    // What the screen shows while an animation runs (the model values otherwise).
    [[nodiscard]] Point presentationCenter() const;
    [[nodiscard]] Rect presentationBounds() const;
    [[nodiscard]] AffineTransform presentationTransform() const;
    [[nodiscard]] float presentationAlpha() const;
    [[nodiscard]] Color presentationBackgroundColor() const;
    // Where the view's body shows, in its coordinates, as the screen shows it: its bounds and, unless it clips
    // them, its own drawing beyond them and its subviews with their own shadows, at every depth (its own
    // shadow is not part of it).
    [[nodiscard]] Rect presentationBodyExtent() const;

    // Geometry between coordinate systems: this view's and its superview's (model values).
    [[nodiscard]] AffineTransform transformToSuperview() const;
    [[nodiscard]] AffineTransform presentationTransformToSuperview() const;
    // point or rect between this view's coordinates and view's (null: the window's).
    [[nodiscard]] Point convertPointToView(Point point, const View* view) const;
    [[nodiscard]] Point convertPointFromView(Point point, const View* view) const;
    [[nodiscard]] Rect convertRectToView(Rect rect, const View* view) const;
    [[nodiscard]] Point convertPointToWindow(Point point) const { return convertPointToView(point, nullptr); }
    [[nodiscard]] Point convertPointFromWindow(Point point) const { return convertPointFromView(point, nullptr); }

    // The deepest visible (alpha above 0.01), interactive view under point (in this view's
    // coordinates), or null; the last subview is tried first.
    [[nodiscard]] virtual View* hitTest(Point point);
    [[nodiscard]] virtual bool pointInside(Point point) const { return _bounds.contains(point); }

    // Gesture recognisers see the touches of this view and its subviews first (the view owns them).
    void addGestureRecognizer(base::Ref<GestureRecognizer> recognizer);
    void removeGestureRecognizer(GestureRecognizer* recognizer);
    [[nodiscard]] const std::vector<base::Ref<GestureRecognizer>>& gestureRecognizers() const { return _gestureRecognizers; }

    // Block animations: the changes the block makes to frames, bounds, centers, transforms, alpha
    // and background colours animate from the old values over duration seconds, after delay, on
    // the display clock; the model values change at once. completion(finished) runs once every
    // animation of the block has ended; finished is false when one was taken over or removed.
    static void animateWithDuration(double duration, double delay, unsigned options,
                                    const std::function<void()>& animations,
                                    std::function<void(bool finished)> completion = nullptr);
    static void animateWithDuration(double duration, const std::function<void()>& animations,
                                    std::function<void(bool finished)> completion = nullptr) {
        animateWithDuration(duration, 0, 0, animations, std::move(completion));
    }
    // Keyframes: inside animations, each addKeyframeWithRelativeStartTime block's changes animate
    // linearly over its part of duration (start and length as fractions of it), one after the other.
    static void animateKeyframesWithDuration(double duration, double delay, unsigned options,
                                             const std::function<void()>& animations,
                                             std::function<void(bool finished)> completion = nullptr);
    static void addKeyframeWithRelativeStartTime(double start, double relativeDuration,
                                                 const std::function<void()>& changes);
    // Runs the block with no animation, even inside an animation block.
    static void performWithoutAnimation(const std::function<void()>& changes);
    // Ends this view's animations at their model values; their blocks hear finished = false.
    void removeAllAnimations();

    // Objects that live as long as the view, each under its own key (any address as identity); a null
    // object removes the key. Extensions keep their per-view state here.
    void setAssociatedObject(const void* key, base::Ref<base::Object> object);
    [[nodiscard]] base::Object* associatedObject(const void* key) const;

    // The bounding box, in window coordinates, of what this view and its subviews may draw now.
    [[nodiscard]] Rect visibleExtentInWindow() const;

    ~View() override;

protected:
    // Tells the window that what this view and its subviews show must be drawn again.
    void damage();
    // For a window going away: its subviews are taken out, then told they are in no window, as if
    // removed; none of them can reach the dying window from what it hears.
    void releaseSubviewsOfDyingWindow();

private:
    friend class ViewAnimator;
    friend class ViewController;

    // Property bits of animations.
    enum AnimatedProperty : unsigned { kCenter = 1, kBounds = 2, kTransform = 4, kAlpha = 8, kBackground = 16 };
    struct Presentation {
        Point center;
        Rect bounds;
        AffineTransform transform;
        float alpha = 1;
        Color background;
    };
    void willMoveToWindowTree(Window* newWindow);
    void didMoveToWindowTree();
    Rect extentInOwnCoordinates() const;
    // Where the own drawing shows (drawingExtent, cut to the bounds when the view clips), as the screen shows it.
    Rect presentationDrawingExtent() const;
    // rect (this view's coordinates) in the window's, with the shadows this view and its superviews cast from it.
    Rect windowExtentOf(Rect rect) const;
    // drawn (this view's coordinates) with the shadow this view casts from it, when it casts one.
    Rect withShadowOf(const Rect& drawn) const;
    void attach(const base::Ref<View>& view, size_t index);

    Point _center;
    Rect _bounds;
    AffineTransform _transform;
    float _contentScaleFactor = 1;
    float _alpha = 1;
    Color _backgroundColor;
    bool _multipleTouchEnabled = false;
    bool _exclusiveTouch = false;
    bool _userInteractionEnabled = true;
    bool _hidden = false;
    bool _opaque = true;
    bool _clipsToBounds = false;
    bool _needsLayout = true;
    long _tag = 0;
    ContentMode _contentMode = ContentMode::ScaleToFill;
    float _cornerRadius = 0;
    float _borderWidth = 0;
    Color _borderColor = Color::blackColor();
    Color _shadowColor = Color::blackColor();
    float _shadowOpacity = 0;
    Size _shadowOffset{0, -3};
    float _shadowRadius = 3;
    base::Ref<View> _maskView;
    unsigned _animated = 0;  // AnimatedProperty bits with a presentation value
    // The own drawing's extent when the view last damaged the window: what shows there until the next
    // frame, wiped with the next damage even when the drawing no longer reaches that far.
    Rect _damagedDrawing;
    Presentation _presentation;
    View* _superview = nullptr;  // Borrowed: the superview owns us.
    ViewController* _viewController = nullptr;  // Borrowed: set by the controller that owns us.
    std::vector<base::Ref<View>> _subviews;
    std::map<const void*, base::Ref<base::Object>> _associated;
    std::vector<base::Ref<GestureRecognizer>> _gestureRecognizers;
};

}  // namespace host
