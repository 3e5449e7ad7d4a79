// A controller that shows the top of a stack of controllers, its view filling the navigation
// controller's own; appearance, memory warnings and rotation questions go to that top controller.
// The navigation bar is only a flag here: nothing draws it. Main thread only. Owned by its window.
#pragma once

#include <vector>

#include "host/ViewController.h"

namespace host {

class NavigationController : public ViewController {
public:
    [[nodiscard]] static base::Ref<NavigationController> navigationControllerWithRootViewController(
        base::Ref<ViewController> root);
    virtual bool initWithRootViewController(base::Ref<ViewController> root);

    [[nodiscard]] ViewController* topViewController() const;
    [[nodiscard]] const std::vector<base::Ref<ViewController>>& viewControllers() const { return _controllers; }

    [[nodiscard]] bool isNavigationBarHidden() const { return _navigationBarHidden; }
    void setNavigationBarHidden(bool hidden) { _navigationBarHidden = hidden; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void didReceiveMemoryWarning() override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;

private:
    std::vector<base::Ref<ViewController>> _controllers;
    bool _navigationBarHidden = false;
};

}  // namespace host
