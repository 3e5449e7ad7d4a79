// A controller that shows the top of a stack of controllers (its children), the top's view filling
// the navigation controller's own; pushes slide the new top in from the right and pops slide it
// back out (0.35 s), with the appearance calls of both. Memory warnings go to every controller of
// the stack, rotation questions to the top. The navigation bar is only a flag: nothing draws it.
// Main thread only. Owned by its window or parent.
#pragma once

#include <map>
#include <vector>

#include "host/ViewController.h"

namespace host {

class NavigationController : public ViewController {
public:
    [[nodiscard]] static base::Ref<NavigationController> navigationControllerWithRootViewController(
        base::Ref<ViewController> root);
    virtual bool initWithRootViewController(base::Ref<ViewController> root);

    [[nodiscard]] ViewController* topViewController() const;
    [[nodiscard]] const std::vector<base::Ref<ViewController>>& viewControllers() const { return childViewControllers(); }

    // A controller already in the stack (or contained elsewhere) is refused.
    void pushViewController(base::Ref<ViewController> controller, bool animated);
    // The popped controller, or null when only the root is left.
    base::Ref<ViewController> popViewControllerAnimated(bool animated);
    // The controllers popped, top last.
    std::vector<base::Ref<ViewController>> popToViewController(ViewController* controller, bool animated);
    [[nodiscard]] bool isTransitioning() const { return _transitioning; }

    [[nodiscard]] bool isNavigationBarHidden() const { return _navigationBarHidden; }
    void setNavigationBarHidden(bool hidden) { _navigationBarHidden = hidden; }

    void loadView() override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;

private:
    // Shows to's view in place of from's (either may be null), sliding forward or back.
    void show(ViewController* from, ViewController* to, bool forward, bool animated);

    bool _navigationBarHidden = false;
    bool _transitioning = false;
    unsigned _transitionSerial = 0;  // of the latest push or pop
    // The latest push or pop that moves each controller (kept alive by that one's end, which forgets it).
    std::map<const ViewController*, unsigned> _lastSlideOf;
};

}  // namespace host
