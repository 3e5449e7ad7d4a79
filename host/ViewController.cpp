/*
 * Runs a controller's life around one view: the view is built on first request, appearance moves
 * through a four-state machine, and presentation and containment drive that machine. Presenting
 * and dismissing begin the appearance change first and end it in a finish closure, run at once or
 * when the animation ends. Virtual callbacks run in the middle of these steps and may dismiss,
 * present again or release controllers, so the methods hold references and recheck state after
 * calling out. Owning links point down (_presented, _children) and raw back links point up
 * (_presenting, _parent), so both ends have to be updated together.
 */
#include "host/ViewController.h"

#include <algorithm>
#include <atomic>

#include "base/text/Log.h"
#include "host/NavigationController.h"
#include "host/Window.h"

namespace host {
namespace {
std::atomic<ViewController::AppearanceObserver> appearanceObserver{nullptr};

void tellAppearanceObserver(ViewController* controller, bool appeared) {
    // Loaded once into a local, so the pointer tested is the one called even if the observer is
    // replaced meanwhile.
    if (auto observer = appearanceObserver.load(std::memory_order_acquire)) observer(controller, appeared);
}
}  // namespace

void ViewController::setAppearanceObserver(AppearanceObserver observer) {
    appearanceObserver.store(observer, std::memory_order_release);
}

ViewController::~ViewController() {
    // The view can outlive its controller, and may have been given to another one since, so the
    // back pointer is cleared only while it still points here.
    if (_view && _view->_viewController == this) _view->_viewController = nullptr;
    for (auto& child : _children) child->_parent = nullptr;
    // What this controller presents goes with it, as if dismissed without animation, rather than stay
    // in the window with no one left to dismiss it (an alert would cover the window for good). It is
    // let go of first, so that nothing it hears can reach back here.
    std::vector<base::Ref<ViewController>> chain;
    // The references are taken before any link is cut: clearing _presented could otherwise free
    // the first controller and, through it, the rest of the chain.
    for (ViewController* c = _presented.get(); c; c = c->_presented.get()) chain.push_back(base::Ref<ViewController>(c));
    if (chain.empty()) return;
    chain.front()->_presenting = nullptr;
    _presented = nullptr;
    for (auto& c : chain) c->beginAppearanceTransition(false, false);
    // Topmost first. If this presents A and A presents B, B leaves and clears A's _presented, then
    // A leaves; A's _presenting is already null, so nothing touches this half-destroyed object.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        ViewController& c = **it;
        if (c.isViewLoaded()) c._view->removeFromSuperview();
        c.endAppearanceTransition();
        if (c._presenting) c._presenting->_presented = nullptr;
        c._presenting = nullptr;
    }
}

View* ViewController::view() {
    // _loading stops a loadView that asks for view() from recursing; it gets null until setView
    // has run. The flag is cleared before viewDidLoad, which can use view() normally.
    if (!_view && !_loading) {
        _loading = true;
        loadView();
        _loading = false;
        if (_view) viewDidLoad();
    }
    return _view.get();
}

void ViewController::setView(base::Ref<View> view) {
    if (view == _view) return;
    // A view already taken over by another controller keeps its new back pointer.
    if (_view && _view->_viewController == this) _view->_viewController = nullptr;
    _view = std::move(view);
    if (_view) _view->_viewController = this;
}

void ViewController::loadView() {
    const DeviceProfile profile = DeviceProfile::current();
    setView(View::viewWithFrame({{0, 0}, profile.screenSize}));
}

// Reads _view directly, so walking the responder chain does not load a view.
Responder* ViewController::nextResponder() const { return _view ? _view->superview() : nullptr; }

// --- appearance

void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    base::Ref<ViewController> keep(this);
    const Appearance target = appearing ? Appearance::Appearing : Appearance::Disappearing;
    // A transition already under way in this direction, or already completed, is ignored. The
    // opposite direction is let through, so Appearing can turn to Disappearing and viewDidAppear
    // is then skipped.
    if (_appearance == target) return;
    if (appearing && _appearance == Appearance::Appeared) return;
    if (!appearing && _appearance == Appearance::Disappeared) return;
    _appearance = target;
    _appearanceAnimated = animated;
    if (appearing) viewWillAppear(animated);
    else viewWillDisappear(animated);
    // The callback may have turned the transition round (a controller dismissing itself as it appears), and
    // that one has reached the children: they must not hear of this one after it.
    if (_appearance != target) return;
    // Iterates over a copy, since a child's callback may add or remove children; the copied
    // references also keep them alive.
    for (const auto& child : std::vector<base::Ref<ViewController>>(_children)) {
        if (child->isViewLoaded() && _view && child->_view->isDescendantOfView(_view.get())) {
            child->beginAppearanceTransition(appearing, animated);
        }
    }
}

void ViewController::endAppearanceTransition() {
    base::Ref<ViewController> keep(this);
    // The state settles before the callback, so a transition begun inside viewDidAppear starts
    // from Appeared. With no transition open the call returns at once, which makes a second end
    // harmless.
    if (_appearance == Appearance::Appearing) {
        _appearance = Appearance::Appeared;
        viewDidAppear(_appearanceAnimated);
        tellAppearanceObserver(this, true);
    } else if (_appearance == Appearance::Disappearing) {
        _appearance = Appearance::Disappeared;
        viewDidDisappear(_appearanceAnimated);
        tellAppearanceObserver(this, false);
    } else {
        return;
    }
    for (const auto& child : std::vector<base::Ref<ViewController>>(_children)) child->endAppearanceTransition();
}

// --- presentation

ViewController* ViewController::topPresentedViewController() const {
    const ViewController* top = this;
    while (top->_presented) top = top->_presented.get();
    return const_cast<ViewController*>(top);
}

void ViewController::presentViewController(base::Ref<ViewController> controller, bool animated,
                                           std::function<void()> completion) {
    if (!controller || controller.get() == this) return;
    // Tests isViewLoaded first, so a refused presentation does not load this controller's view as
    // a side effect.
    Window* window = isViewLoaded() ? view()->window() : nullptr;
    if (_presented || controller->_presenting || controller->_parent || !window) {
        base::log("host: %@ cannot present %@ (already presenting, presented, contained, or not in a window)",
                  static_cast<const base::Object*>(this), static_cast<const base::Object*>(controller.get()));
        return;
    }
    base::Ref<ViewController> keep(this);
    base::Ref<Window> keepWindow(window);
    // Both links are set before the view loads, so that viewDidLoad can already find its presenter
    // and dismiss itself.
    _presented = controller;
    controller->_presenting = this;
    controller->_beingPresented = true;
    // Identifies this presentation to its finish closure. If the controller is dismissed and
    // presented again, the serial goes from 1 to 2, and the closure holding 1 leaves the flags to
    // the later one.
    const unsigned serial = ++controller->_presentationSerial;
    // Its viewDidLoad or viewWillAppear may dismiss it again: then its view stays out of the window (the
    // dismissal has ended, or ends, what appearance began) and the presentation ends there.
    const auto stillComing = [&] {
        return serial == controller->_presentationSerial && controller->_presenting == this &&
               !controller->_beingDismissed;
    };
    View* v = controller->view();
    const Rect bounds = window->bounds();
    if (stillComing()) {
        v->setFrame(bounds);
        controller->beginAppearanceTransition(true, animated);
    }
    // Checked a second time because viewWillAppear has run since the first check. _beingPresented
    // is cleared only if no later presentation owns it.
    if (!stillComing()) {
        if (serial == controller->_presentationSerial) controller->_beingPresented = false;
        if (completion) completion();
        return;
    }
    window->addSubview(base::Ref<View>(v));
    v->layoutIfNeeded();
    // The closure holds a reference to the controller, keeping it and its view alive until the
    // animation ends.
    auto finish = [controller, serial, completion = std::move(completion)](bool) {
        // Taken over by a later presentation of the controller (dismissed at once and presented again while
        // it came in): that one's end says when it appeared.
        if (serial == controller->_presentationSerial) {
            controller->_beingPresented = false;
            // Dismissed while it came in: it never appeared, and the dismissal's end says it disappeared.
            if (!controller->_beingDismissed) controller->endAppearanceTransition();
        }
        if (completion) completion();
    };
    if (!animated) {
        finish(true);
        return;
    }
    if (controller->_transitionStyle == ModalTransitionStyle::CrossDissolve) {
        const float alpha = v->alpha();
        View::performWithoutAnimation([&] { v->setAlpha(0); });
        View::animateWithDuration(0.3, 0, AnimationOptionCurveEaseOut, [&] { v->setAlpha(alpha); }, std::move(finish));
        return;
    }
    // Starts one window height lower and slides back: in a window 480 high the centre goes from
    // 720 to 240, so the top edge starts at the window's bottom.
    const Point center = v->center();
    View::performWithoutAnimation([&] { v->setCenter({center.x, center.y + bounds.size.height}); });
    View::animateWithDuration(0.3, 0, AnimationOptionCurveEaseOut, [&] { v->setCenter(center); }, std::move(finish));
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion) {
    base::Ref<ViewController> keep(this);
    // A controller that presents nothing passes the request to its presenter, which finds this one
    // in _presented. With no presenter either, nothing happens and completion is not run.
    if (!_presented) {
        if (_presenting) _presenting->dismissViewControllerAnimated(animated, std::move(completion));
        return;
    }
    base::Ref<ViewController> dismissed = _presented;
    if (dismissed->_beingDismissed) return;
    // Whatever the dismissed controller presents goes with it, without its own animation.
    std::vector<base::Ref<ViewController>> chain;
    for (ViewController* c = dismissed.get(); c; c = c->_presented.get()) chain.push_back(base::Ref<ViewController>(c));
    for (auto& c : chain) {
        // Set before the callback, so a dismissal requested again from viewWillDisappear stops at
        // the check above, and a presentation still in progress sees that it was cancelled.
        c->_beingDismissed = true;
        c->beginAppearanceTransition(false, animated);
    }
    auto finish = [this, keep, chain, completion = std::move(completion)](bool) {
        // Topmost first, as each controller is unlinked from the one below. The links are cut
        // after viewDidDisappear, which can therefore still ask for its presenter.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            ViewController& c = **it;
            if (c.isViewLoaded()) c.view()->removeFromSuperview();
            c._beingDismissed = false;
            c.endAppearanceTransition();
            if (c._presenting) c._presenting->_presented = nullptr;
            c._presenting = nullptr;
        }
        if (completion) completion();
    };
    View* v = dismissed->isViewLoaded() ? dismissed->view() : nullptr;
    if (!animated || !v) {
        finish(true);
        return;
    }
    if (dismissed->_transitionStyle == ModalTransitionStyle::CrossDissolve) {
        // The view leaves with its own alpha, so that it shows when presented again.
        const float alpha = v->alpha();
        View::animateWithDuration(0.3, 0, AnimationOptionCurveEaseIn, [&] { v->setAlpha(0); },
                                  [view = base::Ref<View>(v), alpha, finish = std::move(finish)](bool finished) {
                                      View::performWithoutAnimation([&] { view->setAlpha(alpha); });
                                      finish(finished);
                                  });
        return;
    }
    // The centre is left off screen here; presenting again sets the frame to the window's bounds.
    const Point center = v->center();
    const float height = v->window() ? v->window()->bounds().size.height : v->bounds().size.height;
    View::animateWithDuration(0.3, 0, AnimationOptionCurveEaseIn,
                              [&] { v->setCenter({center.x, center.y + height}); }, std::move(finish));
}

// --- containment

void ViewController::addChildViewController(base::Ref<ViewController> child) {
    if (!child || child.get() == this) return;
    if (child->_parent == this) return;
    if (child->_parent) child->removeFromParentViewController();
    // Called before the link is made, so parentViewController() is still null inside it.
    child->willMoveToParentViewController(this);
    child->_parent = this;
    _children.push_back(std::move(child));
}

void ViewController::removeFromParentViewController() {
    ViewController* parent = _parent;
    if (!parent) return;
    // The parent's list may hold the last reference, which the erase below drops before
    // didMoveToParentViewController is called.
    base::Ref<ViewController> keep(this);
    _parent = nullptr;
    std::erase(parent->_children, keep);
    didMoveToParentViewController(nullptr);
}

void ViewController::transitionFromViewController(ViewController* from, ViewController* to, double duration,
                                                  unsigned options, const std::function<void()>& animations,
                                                  std::function<void(bool)> completion) {
    if (!from || !to || from->_parent != this || to->_parent != this || !from->isViewLoaded()) return;
    View* container = from->view()->superview();
    if (!container) return;
    base::Ref<ViewController> keepFrom(from), keepTo(to);
    // Captured once, so that finish ends exactly the transitions begun here even if this
    // controller's own appearance changes during the animation.
    const bool visible = isAppearedOrAppearing();
    if (visible) from->beginAppearanceTransition(false, duration > 0);
    container->addSubview(base::Ref<View>(to->view()));
    if (visible) to->beginAppearanceTransition(true, duration > 0);
    auto finish = [keepFrom, keepTo, visible, completion = std::move(completion)](bool finished) {
        keepFrom->view()->removeFromSuperview();
        if (visible) {
            keepFrom->endAppearanceTransition();
            keepTo->endAppearanceTransition();
        }
        if (completion) completion(finished);
    };
    if (duration > 0) View::animateWithDuration(duration, 0, options, animations, std::move(finish));
    else {
        if (animations) animations();
        finish(true);
    }
}

NavigationController* ViewController::navigationController() const {
    for (const ViewController* c = this; c; c = c->_parent) {
        if (auto* nav = dynamic_cast<NavigationController*>(const_cast<ViewController*>(c))) {
            // The search skips the starting controller: for a page in navigation controller B
            // inside navigation controller A, the page gets B and B gets A.
            if (nav != this) return nav;
        }
    }
    return nullptr;
}

}  // namespace host
