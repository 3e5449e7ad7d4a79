#include "host/NavigationController.h"

#include <algorithm>

namespace host {

namespace {
// Keeps every subview the size of its own bounds.
class FillingView : public View {
public:
    void layoutSubviews() override {
        for (const auto& child : subviews()) {
            if (!(child->bounds().size == bounds().size)) child->setFrame(bounds());
        }
        View::layoutSubviews();
    }
};
}  // namespace

base::Ref<NavigationController> NavigationController::navigationControllerWithRootViewController(
    base::Ref<ViewController> root) {
    auto controller = base::make<NavigationController>();
    if (!controller->initWithRootViewController(std::move(root))) return nullptr;
    return controller;
}

bool NavigationController::initWithRootViewController(base::Ref<ViewController> root) {
    if (!root || root->parentViewController()) return false;
    addChildViewController(root);
    root->didMoveToParentViewController(this);
    return true;
}

ViewController* NavigationController::topViewController() const {
    const auto& stack = childViewControllers();
    return stack.empty() ? nullptr : stack.back().get();
}

void NavigationController::loadView() {
    auto container = base::make<FillingView>();
    container->initWithFrame({{0, 0}, DeviceProfile::current().screenSize});
    if (ViewController* top = topViewController()) {
        if (View* view = top->view()) {
            view->setFrame(container->bounds());
            container->addSubview(base::Ref<View>(view));
        }
    }
    setView(container);
}

void NavigationController::show(ViewController* from, ViewController* to, bool forward, bool animated) {
    base::Ref<NavigationController> keep(this);
    if (!isViewLoaded()) {
        if (to && forward) to->didMoveToParentViewController(this);
        return;  // the top's view is added when the view loads
    }
    View* container = view();
    // While this controller still comes in, its top is coming in with it: the new top must hear that it
    // appears, and the old one that it leaves, as its view goes.
    const bool visible = isAppearedOrAppearing();
    base::Ref<ViewController> keepFrom(from), keepTo(to);
    if (visible && from) from->beginAppearanceTransition(false, animated);
    View* toView = to ? to->view() : nullptr;
    const Rect b = container->bounds();
    if (toView) {
        toView->setFrame(b);
        if (forward) container->addSubview(base::Ref<View>(toView));
        else if (from && from->isViewLoaded()) container->insertSubviewBelow(base::Ref<View>(toView), from->view());
        else container->addSubview(base::Ref<View>(toView));
    }
    if (visible && to) to->beginAppearanceTransition(true, animated);
    const unsigned serial = ++_transitionSerial;
    if (from) _lastSlideOf[from] = serial;
    if (to) _lastSlideOf[to] = serial;
    // A push or pop made while this one slides takes over its animations, and this end may run early.
    // A controller that a later push or pop moves is left to that one's end: it keeps its view while
    // that slide moves it and hears its appearance end then. A controller popped meanwhile is not told
    // it joined.
    auto finish = [this, keep, keepFrom, keepTo, visible, forward, serial](bool) {
        const auto lastMovedHere = [&](ViewController* controller) {
            auto it = _lastSlideOf.find(controller);
            if (it == _lastSlideOf.end() || it->second != serial) return false;
            _lastSlideOf.erase(it);
            return true;
        };
        const bool fromHere = keepFrom && lastMovedHere(keepFrom.get());
        const bool toHere = keepTo && lastMovedHere(keepTo.get());
        ViewController* top = topViewController();
        if (fromHere && keepFrom.get() != top) {
            if (keepFrom->isViewLoaded()) keepFrom->view()->removeFromSuperview();
            if (visible) keepFrom->endAppearanceTransition();
        }
        if (toHere && keepTo.get() == top && visible) keepTo->endAppearanceTransition();
        if (keepTo && forward && keepTo->parentViewController() == this) keepTo->didMoveToParentViewController(this);
        if (serial == _transitionSerial) _transitioning = false;
    };
    if (!animated || !toView) {
        finish(true);
        return;
    }
    _transitioning = true;
    View* fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    const Point center{b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2};
    const float w = b.size.width;
    View::performWithoutAnimation([&] {
        if (forward) toView->setCenter({center.x + w, center.y});
        else toView->setCenter({center.x - w / 3, center.y});
    });
    View::animateWithDuration(0.35, 0, AnimationOptionCurveEaseInOut, [&] {
        toView->setCenter(center);
        if (fromView) fromView->setCenter(forward ? Point{center.x - w / 3, center.y} : Point{center.x + w, center.y});
    }, std::move(finish));
}

void NavigationController::pushViewController(base::Ref<ViewController> controller, bool animated) {
    if (!controller || controller->parentViewController() || controller->presentingViewController()) return;
    ViewController* from = topViewController();
    base::Ref<ViewController> keepFrom(from);
    addChildViewController(controller);
    show(from, controller.get(), true, animated);
}

std::vector<base::Ref<ViewController>> NavigationController::popToViewController(ViewController* controller,
                                                                              bool animated) {
    const auto& stack = childViewControllers();
    auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == controller; });
    if (it == stack.end() || it + 1 == stack.end()) return {};
    std::vector<base::Ref<ViewController>> popped(it + 1, stack.end());
    base::Ref<ViewController> from(topViewController());
    for (auto& c : popped) c->willMoveToParentViewController(nullptr);
    for (auto& c : popped) c->removeFromParentViewController();
    show(from.get(), controller, false, animated);
    return popped;
}

base::Ref<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
    const auto& stack = childViewControllers();
    if (stack.size() < 2) return nullptr;
    auto popped = popToViewController(stack[stack.size() - 2].get(), animated);
    return popped.empty() ? nullptr : popped.back();
}

void NavigationController::didReceiveMemoryWarning() {
    for (const auto& controller : childViewControllers()) controller->didReceiveMemoryWarning();
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    ViewController* top = topViewController();
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation) : true;
}

}  // namespace host
