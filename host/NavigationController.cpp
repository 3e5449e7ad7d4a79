#include "host/NavigationController.h"

namespace host {

namespace {
// Keeps every subview the size of its own bounds.
class FillingView : public View {
public:
    void layoutSubviews() override {
        for (const auto& child : subviews()) child->setFrame(bounds());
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
    if (!root) return false;
    _controllers = {std::move(root)};
    return true;
}

ViewController* NavigationController::topViewController() const {
    return _controllers.empty() ? nullptr : _controllers.back().get();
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

void NavigationController::viewWillAppear(bool animated) {
    if (ViewController* top = topViewController()) top->viewWillAppear(animated);
}

void NavigationController::viewDidAppear(bool animated) {
    if (ViewController* top = topViewController()) top->viewDidAppear(animated);
}

void NavigationController::viewWillDisappear(bool animated) {
    if (ViewController* top = topViewController()) top->viewWillDisappear(animated);
}

void NavigationController::viewDidDisappear(bool animated) {
    if (ViewController* top = topViewController()) top->viewDidDisappear(animated);
}

void NavigationController::didReceiveMemoryWarning() {
    for (const auto& controller : _controllers) controller->didReceiveMemoryWarning();
}

bool NavigationController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    ViewController* top = topViewController();
    return top ? top->shouldAutorotateToInterfaceOrientation(orientation) : true;
}

}  // namespace host
