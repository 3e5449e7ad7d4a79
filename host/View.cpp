/*
 * Keeps a tree of views with their geometry, look, layout, hit testing and gestures. Subviews are
 * owned by reference and superviews are plain back pointers, so every tree change must update both
 * sides. Setters follow one pattern: return if nothing changed, damage the old area where it
 * matters, tell ViewAnimator, store, damage again. Stored values are used for layout and hit
 * testing, while the presentation values, which differ during an animation, decide what area is
 * damaged. Tree changes go through attach and removeFromSuperview, which call the will hooks
 * before the move and the did hooks after it.
 */
#include "host/View.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "host/GestureRecognizer.h"
#include "host/HookableCalls.h"
#include "host/ViewAnimator.h"
#include "host/ViewController.h"
#include "host/Window.h"
#include "host/detail/ForcedResign.h"

namespace host {

base::Ref<View> View::viewWithFrame(Rect frame) {
    auto view = base::make<View>();
    if (!view->initWithFrame(frame)) return nullptr;
    return view;
}

// The frame itself is not stored, only bounds and center: {{40, 20}, {400, 280}} becomes bounds
// {{0, 0}, {400, 280}} and center (240, 160).
bool View::initWithFrame(Rect frame) {
    _bounds = {{0, 0}, frame.size};
    _center = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    return true;
}

// Children and recognizers may live on through other references, so their plain pointers to this
// view have to be cleared.
View::~View() {
    for (auto& child : _subviews) child->_superview = nullptr;
    for (auto& recognizer : _gestureRecognizers) recognizer->_view = nullptr;
}

// A null object removes the entry, so a null from associatedObject means that nothing is set.
void View::setAssociatedObject(const void* key, base::Ref<base::Object> object) {
    if (object) _associated[key] = std::move(object);
    else _associated.erase(key);
}

base::Object* View::associatedObject(const void* key) const {
    const auto it = _associated.find(key);
    return it == _associated.end() ? nullptr : it->second.get();
}

// --- geometry

Rect View::frame() const {
    // The bounds rectangle centred on the origin, so that the transform turns it around the
    // center. A 100 × 50 view at center (100, 100) turned a quarter has a 50 × 100 box, and its
    // frame is {{75, 50}, {50, 100}}. The bounds origin plays no part.
    const Rect local{{-_bounds.size.width / 2, -_bounds.size.height / 2}, _bounds.size};
    if (_transform.isIdentity()) return {{_center.x + local.origin.x, _center.y + local.origin.y}, _bounds.size};
    const Rect box = _transform.apply(local);
    return {{_center.x + box.origin.x, _center.y + box.origin.y}, box.size};
}

void View::setFrame(Rect frame) {
    const Point center{frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
    if (center == _center && frame.size == _bounds.size) return;
    // Damaged before and after the change: the first call covers the place the view leaves, the
    // second the place it takes.
    damage();
    // Called while the fields still hold the old values; the bits name the properties about to
    // change.
    ViewAnimator::willChange(this, kCenter | kBounds);
    // Only a new size asks for layout. A move leaves the subviews where they are in this view's
    // coordinates.
    if (frame.size != _bounds.size) _needsLayout = true;
    _center = center;
    _bounds.size = frame.size;
    damage();
}

void View::setBounds(Rect bounds) {
    if (bounds == _bounds) return;
    damage();
    ViewAnimator::willChange(this, kBounds);
    // A change of the origin alone shifts the content without a new layout.
    if (bounds.size != _bounds.size) _needsLayout = true;
    _bounds = bounds;
    damage();
}

void View::setCenter(Point center) {
    if (center == _center) return;
    damage();
    ViewAnimator::willChange(this, kCenter);
    _center = center;
    damage();
}

void View::setTransform(AffineTransform transform) {
    if (transform == _transform) return;
    damage();
    ViewAnimator::willChange(this, kTransform);
    _transform = transform;
    damage();
}

void View::setContentScaleFactor(float scale) {
    if (scale == _contentScaleFactor) return;
    _contentScaleFactor = scale;
    _needsLayout = true;
    damage();
}

// Each bit in _animated picks the animated value for its property; the others fall back to the
// stored one, so a view can be animated in one property and plain in the rest.
Point View::presentationCenter() const { return (_animated & kCenter) ? _presentation.center : _center; }
Rect View::presentationBounds() const { return (_animated & kBounds) ? _presentation.bounds : _bounds; }
AffineTransform View::presentationTransform() const {
    return (_animated & kTransform) ? _presentation.transform : _transform;
}
float View::presentationAlpha() const { return (_animated & kAlpha) ? _presentation.alpha : _alpha; }
Color View::presentationBackgroundColor() const {
    return (_animated & kBackground) ? _presentation.background : _backgroundColor;
}

namespace {
// Maps a view's coordinates into its superview's: bounds centre to center, through transform.
AffineTransform toSuperview(Point center, const Rect& bounds, const AffineTransform& transform) {
    const float mx = bounds.origin.x + bounds.size.width / 2, my = bounds.origin.y + bounds.size.height / 2;
    // concat applies the left transform first: move the bounds centre to the origin, transform,
    // then move to center. With bounds {{0, 0}, {400, 280}}, center (240, 160) and no transform,
    // the point (0, 0) goes to (-200, -140) and then to (40, 20).
    return AffineTransform::translation(-mx, -my).concat(transform).concat(AffineTransform::translation(center.x, center.y));
}
}  // namespace

AffineTransform View::transformToSuperview() const { return toSuperview(_center, _bounds, _transform); }

AffineTransform View::presentationTransformToSuperview() const {
    return toSuperview(presentationCenter(), presentationBounds(), presentationTransform());
}

namespace {
// This view's coordinates to the window's (or to the root's when there is no window).
AffineTransform toRoot(const View* view) {
    AffineTransform t;
    // Stops at the view without a superview, so the root's own center and transform are left out
    // and the result is in the root's coordinates.
    for (const View* v = view; v && v->superview(); v = v->superview()) t = t.concat(v->transformToSuperview());
    return t;
}
}  // namespace

// Goes up to the root and down again, so both views must be in the same tree. A null view means
// the root's coordinates.
Point View::convertPointToView(Point point, const View* view) const {
    const Point inRoot = toRoot(this).apply(point);
    return view ? toRoot(view).inverted().apply(inRoot) : inRoot;
}

Point View::convertPointFromView(Point point, const View* view) const {
    const Point inRoot = view ? toRoot(view).apply(point) : point;
    return toRoot(this).inverted().apply(inRoot);
}

Rect View::convertRectToView(Rect rect, const View* view) const {
    AffineTransform t = toRoot(this);
    // Both ways are joined into one transform before the rectangle is mapped. Mapping it twice
    // would take a bounding box of a bounding box and grow it when a view is rotated.
    if (view) t = t.concat(toRoot(view).inverted());
    return t.apply(rect);
}

// --- look

void View::setHidden(bool hidden) {
    if (hidden == _hidden) return;
    _hidden = hidden;
    damage();
}

void View::setAlpha(float alpha) {
    // Clamped before the comparison, so setting 1.5 on an opaque view is no change.
    alpha = std::clamp(alpha, 0.f, 1.f);
    if (alpha == _alpha) return;
    ViewAnimator::willChange(this, kAlpha);
    _alpha = alpha;
    damage();
}

void View::setBackgroundColor(Color color) {
    if (color == _backgroundColor) return;
    ViewAnimator::willChange(this, kBackground);
    _backgroundColor = color;
    damage();
}

void View::setClipsToBounds(bool clips) {
    if (clips == _clipsToBounds) return;
    // Unclipped subviews may reach past the bounds. The area they cover has to be damaged before
    // clipping cuts them off, and again after clipping is lifted.
    damage();
    _clipsToBounds = clips;
    damage();
}

void View::setContentMode(ContentMode mode) {
    if (mode == _contentMode) return;
    _contentMode = mode;
    damage();
}

void View::setCornerRadius(float radius) {
    if (radius == _cornerRadius) return;
    _cornerRadius = std::max(radius, 0.f);
    damage();
}

void View::setBorderWidth(float width) {
    if (width == _borderWidth) return;
    damage();
    _borderWidth = std::max(width, 0.f);
    damage();
}

void View::setBorderColor(Color color) {
    _borderColor = color;
    damage();
}

void View::setShadowColor(Color color) {
    _shadowColor = color;
    damage();
}

void View::setShadowOpacity(float opacity) {
    // The shadow is part of the damaged extent, so the old one is damaged before the value changes
    // and the new one after it.
    damage();
    _shadowOpacity = std::clamp(opacity, 0.f, 1.f);
    damage();
}

void View::setShadowOffset(Size offset) {
    damage();
    _shadowOffset = offset;
    damage();
}

void View::setShadowRadius(float radius) {
    damage();
    _shadowRadius = std::max(radius, 0.f);
    damage();
}

// The mask is held but not made a subview: it gets no superview and none of the move calls.
void View::setMaskView(base::Ref<View> mask) {
    _maskView = std::move(mask);
    damage();
}

// A background being animated counts even when the stored color is transparent, since the color
// shown may still be visible.
bool View::hasContent() const {
    return _backgroundColor.alpha > 0 || (_borderWidth > 0 && _borderColor.alpha > 0) || _shadowOpacity > 0 ||
           (_animated & kBackground);
}

void View::setNeedsDisplay() { damage(); }

Rect View::presentationDrawingExtent() const {
    const Rect bounds = presentationBounds();
    return _clipsToBounds ? bounds : drawingExtent(bounds);
}

// What this view and its subviews draw, without this view's own shadow. Clipping ends the search
// at the bounds; otherwise each child adds its extent, shadow included, mapped into these
// coordinates.
Rect View::presentationBodyExtent() const {
    Rect extent = presentationDrawingExtent();
    if (_clipsToBounds) return extent;
    for (const auto& child : _subviews) {
        extent = extent.unionWith(child->presentationTransformToSuperview().apply(child->extentInOwnCoordinates()));
    }
    return extent;
}

Rect View::withShadowOf(const Rect& drawn) const {
    if (_shadowOpacity <= 0) return drawn;
    // With radius 4 the shadow reaches 9 points past each side. For {{0, 0}, {100, 50}} and an
    // offset of (0, 3) that gives {{-9, -6}, {118, 68}}.
    const float spread = _shadowRadius * 2 + 1;
    Rect shadow = drawn.insetBy(-spread, -spread);
    shadow.origin.x += _shadowOffset.width;
    shadow.origin.y += _shadowOffset.height;
    return drawn.unionWith(shadow);
}

Rect View::extentInOwnCoordinates() const { return withShadowOf(presentationBodyExtent()); }

// Takes an extent in this view's coordinates and maps it up to the root. Clipping by superviews is
// not applied, so the result may be larger than what can be seen.
Rect View::windowExtentOf(Rect extent) const {
    extent = withShadowOf(extent);
    for (const View* v = this; v->superview(); v = v->superview()) {
        // What a view draws is part of the shadow its superview casts: that shadow changes with it.
        extent = v->superview()->withShadowOf(v->presentationTransformToSuperview().apply(extent));
    }
    // Anti-aliased edges reach into the next pixel.
    return extent.insetBy(-1, -1);
}

Rect View::visibleExtentInWindow() const { return windowExtentOf(presentationBodyExtent()); }

void View::damage() {
    const Rect bounds = presentationBounds();
    // Recorded before the window check, so the remembered extent stays current while the view is
    // in no window or a hidden one.
    const Rect before = std::exchange(_damagedDrawing, presentationDrawingExtent());
    Window* w = window();
    if (!w || !w->isVisible()) return;
    w->addDamage(visibleExtentInWindow());
    // A drawing that reached past the bounds and reaches less far now leaves what it drew there.
    if (!before.isEmpty() && before.unionWith(bounds) != bounds) w->addDamage(windowExtentOf(before));
}

// --- tree

void View::attach(const base::Ref<View>& view, size_t index) {
    // Adding a view to itself or to its own descendant would close a loop, and the walks up
    // through _superview would never end.
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    base::Ref<View> keep = view;  // removeFromSuperview may drop the last other reference
    Window* newWindow = window();
    Window* oldWindow = keep->window();
    // A reorder within the same superview: the view leaves neither its superview nor its window,
    // so no move hooks run.
    if (keep->_superview == this) {
        auto it = std::find(_subviews.begin(), _subviews.end(), keep);
        const size_t at = size_t(it - _subviews.begin());
        _subviews.erase(it);
        // Erasing first shifts later positions down by one. In [A, B, C], putting A below C asks
        // for index 2; A was at 0, so it goes in at 1 and gives [B, A, C].
        _subviews.insert(_subviews.begin() + std::min(index > at ? index - 1 : index, _subviews.size()), keep);
        keep->damage();
        return;
    }
    // The will hooks run while the view still has its old superview, so they can look at the place
    // it leaves.
    keep->willMoveToSuperview(this);
    // Skipped for a move within one window, so the first responder and running gestures survive
    // it.
    if (oldWindow != newWindow) keep->willMoveToWindowTree(newWindow);
    if (keep->_superview) {
        // Must come before the old superview is cleared: the damaged area is found by climbing
        // from the old place.
        keep->damage();
        View* old = keep->_superview;
        old->willRemoveSubview(keep.get());
        std::erase(old->_subviews, keep);
    }
    keep->_superview = this;
    // The index is limited to the current size, since the hooks above may have changed the list
    // and a large index simply means the front.
    _subviews.insert(_subviews.begin() + std::min(index, _subviews.size()), keep);
    keep->damage();
    if (oldWindow != newWindow) keep->didMoveToWindowTree();
    keep->didMoveToSuperview();
    HookableCalls::didCall(keep.get(), "didMoveToSuperview");
    didAddSubview(keep.get());
}

void View::addSubview(const base::Ref<View>& view) { attach(view, _subviews.size()); }

void View::insertSubview(const base::Ref<View>& view, size_t index) { attach(view, index); }

void View::insertSubviewBelow(const base::Ref<View>& view, View* sibling) {
    auto it = std::find_if(_subviews.begin(), _subviews.end(), [&](const auto& v) { return v.get() == sibling; });
    // A sibling that isn't a subview here puts the view in front of all others.
    attach(view, it == _subviews.end() ? _subviews.size() : size_t(it - _subviews.begin()));
}

void View::bringSubviewToFront(View* view) {
    // Ignores null and views that belong elsewhere, so this only reorders and never adopts a view.
    if (view && view->_superview == this) attach(base::Ref<View>(view), _subviews.size());
}

void View::removeFromSuperview() {
    if (!_superview) return;
    base::Ref<View> keep(this);
    // Held: what the calls below set off (a first responder's delegate ending its editing) may take
    // the superview out of the tree and let it go.
    base::Ref<View> parent(_superview);
    // Has to happen while the view is still attached; afterwards window() is null and nothing
    // would be damaged.
    damage();
    // Read now because the did hooks run after detaching, when window() can no longer tell.
    const bool leavesWindow = window() != nullptr;
    willMoveToSuperview(nullptr);
    if (leavesWindow) willMoveToWindowTree(nullptr);
    // Those calls moved the view themselves: where it stands now is their doing.
    if (_superview != parent.get()) return;
    parent->willRemoveSubview(this);
    _superview = nullptr;
    std::erase(parent->_subviews, keep);
    if (leavesWindow) didMoveToWindowTree();
    didMoveToSuperview();
    HookableCalls::didCall(this, "didMoveToSuperview");
}

void View::releaseSubviewsOfDyingWindow() {
    // The list is emptied and every back pointer cleared before the first hook runs, so no hook
    // can climb from a child, or from its sibling, into the window being destroyed. The local copy
    // keeps the children alive until all of them have been told.
    const std::vector<base::Ref<View>> children = std::exchange(_subviews, {});
    for (const auto& child : children) child->_superview = nullptr;
    for (const auto& child : children) {
        child->willMoveToSuperview(nullptr);
        child->willMoveToWindowTree(nullptr);
        child->didMoveToWindowTree();
        child->didMoveToSuperview();
        HookableCalls::didCall(child.get(), "didMoveToSuperview");
    }
}

void View::willMoveToWindowTree(Window* newWindow) {
    if (Responder* first = Responder::firstResponder(); first && !newWindow) {
        // The first responder need not be a view. It resigns only if it is this view or lies below
        // it, and only when the subtree goes to no window at all.
        if (auto* v = dynamic_cast<View*>(first); v && (v == this || v->isDescendantOfView(this))) {
            detail::forceResignFirstResponder(*v);
        }
    }
    // Touches stay with the window they began in: the gestures they made here end.
    for (const auto& recognizer : std::vector<base::Ref<GestureRecognizer>>(_gestureRecognizers)) recognizer->abandon();
    willMoveToWindow(newWindow);
    // Walks a copy, because a hook may add or remove subviews. A view is told before its children.
    for (const auto& child : std::vector<base::Ref<View>>(_subviews)) child->willMoveToWindowTree(newWindow);
}

void View::didMoveToWindowTree() {
    didMoveToWindow();
    HookableCalls::didCall(this, "didMoveToWindow");
    for (const auto& child : std::vector<base::Ref<View>>(_subviews)) child->didMoveToWindowTree();
}

// A view counts as its own descendant; a null view gives false.
bool View::isDescendantOfView(const View* view) const {
    for (const View* v = this; v; v = v->_superview) {
        if (v == view) return true;
    }
    return false;
}

// Depth first, starting with this view and then the subviews from back to front; with duplicate
// tags the first one found wins.
View* View::viewWithTag(long tag) {
    if (_tag == tag) return this;
    for (const auto& child : _subviews) {
        if (View* found = child->viewWithTag(tag)) return found;
    }
    return nullptr;
}

// Climbs to the top of the tree, where this version answers null, so a window can only come from
// an override up there.
Window* View::window() const { return _superview ? _superview->window() : nullptr; }

ViewController* View::viewController() const { return _viewController; }

Responder* View::nextResponder() const {
    // A view with a controller passes events to it first; the controller then stands between this
    // view and its superview in the chain.
    if (_viewController) return _viewController;
    return _superview;
}

// --- layout

void View::layoutSubviews() {
    if (_viewController) _viewController->viewWillLayoutSubviews();
    if (_viewController) _viewController->viewDidLayoutSubviews();
}

Size View::sizeThatFits(Size) const { return _bounds.size; }

void View::sizeToFit() {
    const Rect f = frame();
    const Size size = sizeThatFits(_bounds.size);
    // Keeps the frame's origin, so an untransformed view grows right and down: from 100 to 140
    // wide, its center moves by 20 and its left edge stays.
    setFrame({f.origin, size});
}

void View::layoutIfNeeded() {
    base::Ref<View> keep(this);
    if (_needsLayout) {
        // Cleared before the call, so a layout requested during layoutSubviews is kept for the
        // next pass.
        _needsLayout = false;
        layoutSubviews();
    }
    // Copied after this view's own layout, so subviews added there are laid out in the same pass.
    // The walk goes on even when this view needed nothing, since a child may.
    const std::vector<base::Ref<View>> children = _subviews;  // layout may change the tree
    for (const auto& child : children) child->layoutIfNeeded();
}

// --- touches

View* View::hitTest(Point point) {
    // The point is in this view's coordinates. A point outside ends the search here, so the part
    // of a subview that sticks out is not hit unless pointInside accepts it.
    if (_hidden || !_userInteractionEnabled || _alpha <= 0.01f || !pointInside(point)) return nullptr;
    // Goes backwards because later subviews lie in front, and the frontmost one that takes the
    // point wins.
    for (auto it = _subviews.rbegin(); it != _subviews.rend(); ++it) {
        View* child = it->get();
        // Uses stored geometry, not the presentation, so a view being animated is hit where its
        // stored center and bounds put it.
        const AffineTransform toChild = child->transformToSuperview();
        if (!toChild.isInvertible()) continue;  // scaled to nothing: it covers no point
        const Point inChild = toChild.inverted().apply(point);
        if (View* hit = child->hitTest(inChild)) return hit;
    }
    return this;
}

// --- gestures

void View::addGestureRecognizer(base::Ref<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recognizer belongs to one view at a time. Adding it again to the same view moves it to the
    // end of the list instead of listing it twice.
    if (View* old = recognizer->_view) old->removeGestureRecognizer(recognizer.get());
    recognizer->_view = this;
    _gestureRecognizers.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(GestureRecognizer* recognizer) {
    auto it = std::find_if(_gestureRecognizers.begin(), _gestureRecognizers.end(),
                           [&](const auto& r) { return r.get() == recognizer; });
    if (it == _gestureRecognizers.end()) return;
    // Its gesture ends here, as if its view had left the window: the window still hands it the
    // touches it saw begin, and a press still timing would begin with no view.
    const base::Ref<GestureRecognizer> removed = *it;
    removed->abandon();
    if (removed->_view == this) removed->_view = nullptr;  // its action may have moved it on
    // Erased by value, since abandon may run an action that changes the list and leaves the
    // iterator found above invalid.
    std::erase(_gestureRecognizers, removed);
}

// --- animations

void View::animateWithDuration(double duration, double delay, unsigned options, const std::function<void()>& animations,
                               std::function<void(bool)> completion) {
    // Goes to the shared ViewAnimator, the class the setters report to through willChange before
    // they store, so changes made inside animations need no special setters.
    ViewAnimator::shared().run(duration, delay, options, animations, std::move(completion));
}

void View::animateKeyframesWithDuration(double duration, double delay, unsigned options,
                                        const std::function<void()>& animations, std::function<void(bool)> completion) {
    ViewAnimator::shared().runKeyframes(duration, delay, options, animations, std::move(completion));
}

void View::addKeyframeWithRelativeStartTime(double start, double relativeDuration,
                                            const std::function<void()>& changes) {
    ViewAnimator::shared().addKeyframe(start, relativeDuration, changes);
}

void View::performWithoutAnimation(const std::function<void()>& changes) { ViewAnimator::shared().runWithout(changes); }

void View::removeAllAnimations() { ViewAnimator::shared().removeAnimations(this); }

}  // namespace host
