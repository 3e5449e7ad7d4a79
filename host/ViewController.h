// Manages one view and hears when it appears, disappears or memory runs short; the seam where the
// director's GL view is installed. Main thread only. Owned by its window (root view controller).
#pragma once

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/DeviceProfile.h"
#include "host/View.h"

namespace host {

class ViewController : public Responder {
public:
    ~ViewController() override;

    // The view, made by loadView on first request.
    [[nodiscard]] View* view();
    [[nodiscard]] bool isViewLoaded() const { return _view != nullptr; }
    virtual void setView(base::Ref<View> view);
    // Makes a plain view covering the screen; subclasses may set their own.
    virtual void loadView();

    // After the view is loaded (loadView or setView on first request).
    virtual void viewDidLoad() {}
    // Around the layout of the view's subviews.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void didReceiveMemoryWarning() {}
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) { return true; }

    // The view's superview: touches the view leaves go there.
    Responder* nextResponder() const override;

    [[nodiscard]] bool wantsFullScreenLayout() const { return _wantsFullScreenLayout; }
    void setWantsFullScreenLayout(bool wants) { _wantsFullScreenLayout = wants; }

private:
    base::Ref<View> _view;
    bool _loading = false;
    bool _wantsFullScreenLayout = false;
};

}  // namespace host
