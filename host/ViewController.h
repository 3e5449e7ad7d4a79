// Manages one view and hears when it appears, disappears, lays out or memory runs short; presents
// other controllers modally over its window and contains child controllers. The seam where the
// director's GL view is installed. Main thread only. Owned by its window (root view controller),
// its parent or the controller that presents it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/DeviceProfile.h"
#include "host/View.h"

namespace host {

class NavigationController;

// How a presented controller comes and goes (the platform's values).
enum class ModalTransitionStyle { CoverVertical = 0, CrossDissolve = 2 };

class ViewController : public Responder {
public:
    ~ViewController() override;

    // The view, made by loadView on first request, then viewDidLoad.
    [[nodiscard]] View* view();
    [[nodiscard]] bool isViewLoaded() const { return _view != nullptr; }
    virtual void setView(base::Ref<View> view);
    // Makes a plain view covering the screen; subclasses may set their own.
    virtual void loadView();

    [[nodiscard]] const std::string& title() const { return _title; }
    void setTitle(const std::string& title) { _title = title; }

    // After the view is loaded (loadView or setView on first request).
    virtual void viewDidLoad() {}
    // Around the layout of the view's subviews.
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}

    // Appearance: each is called once per change, also for the children whose views lie in this
    // controller's view. Overrides need not call up.
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    // Drives the four calls above for this controller and its children in view; begin twice in the
    // same direction counts once.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    [[nodiscard]] bool isAppeared() const { return _appearance == Appearance::Appeared; }
    // Appeared or on its way: a child shown now appears along with it.
    [[nodiscard]] bool isAppearedOrAppearing() const { return isAppeared() || _appearance == Appearance::Appearing; }
    // One process-wide observer, told after every controller's own viewDidAppear (appeared) or
    // viewDidDisappear ran, whatever its class, so that a library can follow the screens without each
    // controller reporting itself. Replaces the observer; null stops the reports. Told on the main thread.
    using AppearanceObserver = void (*)(ViewController* controller, bool appeared);
    static void setAppearanceObserver(AppearanceObserver observer);

    virtual void didReceiveMemoryWarning() {}
    virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) { return true; }

    // Modal presentation: the presented controller's view covers the window, above everything
    // (sliding up from the bottom when animated, 0.3 s). The presenting view stays on screen under
    // it (the scene keeps drawing), so the presenting controller hears no disappear calls.
    // completion runs after viewDidAppear. A controller that already presents refuses another.
    void presentViewController(base::Ref<ViewController> controller, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presents (or, when it presents nothing, itself from its
    // presenter), with whatever that one presents in turn; completion runs after viewDidDisappear.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = nullptr);
    [[nodiscard]] ViewController* presentedViewController() const { return _presented.get(); }
    [[nodiscard]] ViewController* presentingViewController() const { return _presenting; }
    // The last of the controllers presented one over another from this one: where a new presentation goes.
    // This one when it presents nothing.
    [[nodiscard]] ViewController* topPresentedViewController() const;
    [[nodiscard]] bool isBeingPresented() const { return _beingPresented; }
    [[nodiscard]] bool isBeingDismissed() const { return _beingDismissed; }
    // Sliding up (the default) or fading in, 0.3 s.
    [[nodiscard]] ModalTransitionStyle modalTransitionStyle() const { return _transitionStyle; }
    void setModalTransitionStyle(ModalTransitionStyle style) { _transitionStyle = style; }

    // Containment. addChildViewController calls willMoveToParentViewController(this) on the child;
    // the caller adds the child's view and calls didMoveToParentViewController(this).
    // removeFromParentViewController calls didMoveToParentViewController(null) after the caller's
    // willMoveToParentViewController(null).
    void addChildViewController(base::Ref<ViewController> child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(ViewController* parent) {}
    virtual void didMoveToParentViewController(ViewController* parent) {}
    [[nodiscard]] const std::vector<base::Ref<ViewController>>& childViewControllers() const { return _children; }
    [[nodiscard]] ViewController* parentViewController() const { return _parent; }
    // Replaces from's view by to's (both children) in from's superview, running animations over
    // duration; from's view leaves when it ends, then completion(finished).
    void transitionFromViewController(ViewController* from, ViewController* to, double duration, unsigned options,
                                      const std::function<void()>& animations,
                                      std::function<void(bool)> completion);
    // The nearest navigation controller among this controller and its parents, or null.
    [[nodiscard]] NavigationController* navigationController() const;

    // The view's superview: touches the view leaves go there.
    Responder* nextResponder() const override;

    [[nodiscard]] bool wantsFullScreenLayout() const { return _wantsFullScreenLayout; }
    void setWantsFullScreenLayout(bool wants) { _wantsFullScreenLayout = wants; }

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    base::Ref<View> _view;
    bool _loading = false;
    std::string _title;
    Appearance _appearance = Appearance::Disappeared;
    bool _appearanceAnimated = false;
    base::Ref<ViewController> _presented;
    ViewController* _presenting = nullptr;  // borrowed: it owns us while presenting
    bool _beingPresented = false;
    bool _beingDismissed = false;
    unsigned _presentationSerial = 0;  // of the latest presentation of this controller
    ModalTransitionStyle _transitionStyle = ModalTransitionStyle::CoverVertical;
    std::vector<base::Ref<ViewController>> _children;
    ViewController* _parent = nullptr;  // borrowed: it owns us
    bool _wantsFullScreenLayout = false;
};

}  // namespace host
