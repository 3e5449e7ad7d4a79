// The root of a tree of views on the screen, with the root view controller and the touch delivery
// into its views. Main thread only. Owned by the application delegate; the application borrows it.
#pragma once

#include <map>
#include <vector>

#include "host/View.h"
#include "host/ViewController.h"

namespace host {

class Window : public View {
public:
    [[nodiscard]] static base::Ref<Window> windowWithFrame(Rect frame);
    ~Window() override;

    Window* window() const override { return const_cast<Window*>(this); }

    [[nodiscard]] ViewController* rootViewController() const { return _rootViewController.get(); }
    // Installs the controller's view over the window's bounds; while the window is visible the old
    // view disappears and the new one appears (viewWillAppear/viewDidAppear). What the old root's
    // controllers present is dismissed first, without animation.
    void setRootViewController(base::Ref<ViewController> controller);

    // Makes this the key window and shows it: the root view controller's view appears.
    void makeKeyAndVisible();
    [[nodiscard]] bool isKeyWindow() const { return keyWindow() == this; }
    [[nodiscard]] bool isVisible() const { return _visible; }

    // The key window, or null. Borrowed.
    [[nodiscard]] static Window* keyWindow();
    // Every window alive, in order of creation. Borrowed.
    [[nodiscard]] static const std::vector<Window*>& windows();

    // Sends touches of one phase to the gesture recognisers of their views (and superviews), then to
    // the views they belong to, grouped by view, in one event.
    void sendTouches(TouchPhase phase, const TouchSet& touches, TouchEvent* event);

    // view handles touch, which began in view or one of its subviews and reaches it through the responder
    // chain: should the touch's view leave view (taken out, or gone), the rest of the touch's events go to
    // view itself, so that it still hears the touch end. Forgotten when the touch ends or is cancelled.
    void followTouch(Touch* touch, View* view);

    // Tells the root view controller that memory is short.
    void sendMemoryWarning();

    // The part of the window (points, window coordinates) whose views changed since the compositor
    // last took it; takeDamage empties it.
    void addDamage(const Rect& rect);
    [[nodiscard]] const Rect& damagedRect() const { return _damage; }
    [[nodiscard]] Rect takeDamage();

private:
    friend class GestureRecognizer;
    void deliverToViews(TouchPhase phase, const TouchSet& touches, TouchEvent* event);
    // A recogniser that recognised between touch events (a long press's time came) takes its
    // touches from their views at once, as a touch event would have.
    void takeTouchesFor(const GestureRecognizer* recognizer);
    // The presented controllers whose views are the window's subviews, of presenters whose views lie in
    // `within` (any presenter when null); and the dismissal, without animation, of each one's presentation.
    [[nodiscard]] std::vector<base::Ref<ViewController>> presentedControllers(const View* within) const;
    static void endPresentations(const std::vector<base::Ref<ViewController>>& presented);

    base::Ref<ViewController> _rootViewController;
    // For each touch down that reached gesture recognisers: those recognisers, and whether they took it
    // from its view. The touch is held weakly and its entry dropped once it is gone (its tracker went
    // before it ended), so that a new touch made at its address is not taken for it.
    struct TouchEntry {
        base::Weak<Touch> touch;
        std::vector<base::Ref<GestureRecognizer>> recognizers;
        bool cancelled = false;
    };
    [[nodiscard]] TouchEntry* entryFor(const Touch* touch);
    std::map<const Touch*, TouchEntry> _touchEntries;
    // For each touch followed (followTouch), the view that follows it; both held weakly, as above.
    struct TouchFollower {
        base::Weak<Touch> touch;
        base::Weak<View> view;
    };
    std::map<const Touch*, TouchFollower> _touchFollowers;
    bool _visible = false;
    Rect _damage;
};

}  // namespace host
