/*
 * Checks how windows, controllers, views and touches affect one another by recording callbacks as
 * short strings and comparing the logs. Where a whole log is compared, a callback that is missing,
 * repeated or out of order fails the test. Two tests build their window in an inner block, with
 * what they inspect declared outside it: the end of the block lets the window go, and the
 * expectations that follow look at what that did. Where setup itself causes callbacks, the log is
 * cleared just before the step under test.
 */
#include "host/Window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/ManualClock.h"
#include "host/TextField.h"
#include "host/TouchTracker.h"

namespace host {
namespace {

// Logs each layout with its width cut to an int, so a view 480 wide gives "layout 480". There is
// no null check on log: set it before the first layout can run, and keep the vector alive as long
// as the view can be laid out.
struct LayoutView : View {
    std::vector<std::string>* log = nullptr;
    void layoutSubviews() override { log->push_back("layout " + std::to_string(int(bounds().size.width))); }
};

struct RecordingController : ViewController {
    std::vector<std::string> log;
    // The view writes into this controller's own log, so layout lines land between the appearance
    // lines and their relative order can be checked. The pointer is to a member, so the view must
    // not be laid out after the controller is gone.
    void loadView() override {
        auto view = base::make<LayoutView>();
        view->log = &log;
        setView(view);
    }
    void viewWillAppear(bool) override { log.push_back("willAppear"); }
    void viewDidAppear(bool) override { log.push_back("didAppear"); }
    void viewWillDisappear(bool) override { log.push_back("willDisappear"); }
    void viewDidDisappear(bool) override { log.push_back("didDisappear"); }
    void didReceiveMemoryWarning() override { log.push_back("memoryWarning"); }
};

TEST(Window, RootControllerViewAppearsLaidOutOverTheWindow) {
    auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
    auto controller = base::make<RecordingController>();
    window->setRootViewController(controller);
    EXPECT_TRUE(controller->log.empty());  // not visible yet
    EXPECT_EQ(controller->view()->frame(), (Rect{{0, 0}, {480, 320}}));
    EXPECT_EQ(controller->view()->superview(), window.get());

    // Showing the window is what starts the appearance callbacks. Layout falls between willAppear
    // and didAppear, so a controller can count on a laid out view in viewDidAppear.
    window->makeKeyAndVisible();
    EXPECT_EQ(controller->log, (std::vector<std::string>{"willAppear", "layout 480", "didAppear"}));
    EXPECT_EQ(Window::keyWindow(), window.get());

    auto next = base::make<RecordingController>();
    // The window is already visible, so the swap alone has to take the old view out and bring the
    // new one through its full appearance, with no second makeKeyAndVisible.
    window->setRootViewController(next);
    EXPECT_EQ(controller->log.back(), "didDisappear");
    EXPECT_EQ(controller->view()->superview(), nullptr);
    EXPECT_EQ(next->log, (std::vector<std::string>{"willAppear", "layout 480", "didAppear"}));

    window->sendMemoryWarning();
    EXPECT_EQ(next->log.back(), "memoryWarning");
}

// Nothing resigns key status or closes the window here. Letting go of the last reference must be
// enough to reset keyWindow(), which otherwise would point to a destroyed object.
TEST(Window, KeyWindowAndRegistryForgetADeadWindow) {
    {
        auto window = Window::windowWithFrame({{0, 0}, {10, 10}});
        window->makeKeyAndVisible();
        // The iterators come from separate windows() calls, so the comparison relies on each call
        // giving the same container and not a copy.
        EXPECT_NE(std::find(Window::windows().begin(), Window::windows().end(), window.get()),
                  Window::windows().end());
    }
    EXPECT_EQ(Window::keyWindow(), nullptr);
}

struct MovingView : View {
    std::vector<std::string>* log = nullptr;
    // Logs the window it is told about, while didMoveToWindow logs what window() answers at that
    // moment, so the pair shows when the change takes effect. "-" stands for no window.
    void willMoveToWindow(Window* w) override { log->push_back(std::string("willMoveToWindow ") + (w ? "w" : "-")); }
    void didMoveToWindow() override { log->push_back(std::string("didMoveToWindow ") + (window() ? "w" : "-")); }
};

// A window let go tells its views that they are in no window, as taking them out would: a field
// being edited ends its editing, and what the root controller presents goes with it.
TEST(Window, AWindowLetGoTellsItsViewsTheyLeftIt) {
    // Declared before the views that point to it: locals are destroyed in reverse order, so the
    // log outlives any callback made while the views go.
    std::vector<std::string> log;
    auto outer = base::make<MovingView>();
    outer->log = &log;
    auto inner = base::make<MovingView>();
    inner->log = &log;
    outer->addSubview(inner);
    auto field = TextField::textFieldWithFrame({{0, 0}, {100, 30}});
    // Held outside the block so that its state can still be read once the window and the root
    // controller are gone.
    base::Ref<ViewController> modal = base::make<ViewController>();
    {
        auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
        auto root = base::make<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        window->addSubview(outer);
        inner->addSubview(field);
        // Asserted, because the later check that editing has ended would pass for a field that
        // never began.
        ASSERT_TRUE(field->becomeFirstResponder());
        root->presentViewController(modal, false);
        // Drops the entries from entering the window, so what is left comes from its destruction
        // alone.
        log.clear();
    }
    // Two views give two entries each, and both "will" calls come before either "did" call. The
    // strings don't tell outer from inner, so the order between the two views is not checked.
    EXPECT_EQ(log, (std::vector<std::string>{"willMoveToWindow -", "willMoveToWindow -", "didMoveToWindow -",
                                             "didMoveToWindow -"}));
    EXPECT_EQ(outer->superview(), nullptr);
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(Responder::firstResponder(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    EXPECT_EQ(modal->presentingViewController(), nullptr);
    EXPECT_FALSE(modal->isAppeared());
}

// Held elsewhere, the root controller outlives its window: what it presented still goes with the
// window, heard as a dismissal, so that the controller presents again in its next window.
TEST(Window, AWindowLetGoEndsThePresentationOfARootControllerHeldElsewhere) {
    // This reference keeps the root alive past its window. Its destruction therefore can't be what
    // ends the presentation; the window has to do it.
    auto root = base::make<ViewController>();
    auto modal = base::make<RecordingController>();
    {
        auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->presentViewController(modal, false);
        ASSERT_EQ(root->presentedViewController(), modal.get());
        modal->log.clear();
    }
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->presentingViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    EXPECT_EQ(modal->log, (std::vector<std::string>{"willDisappear", "didDisappear"}));

    // Presenting the same pair again in a second window shows that neither controller kept state
    // from the first presentation.
    auto next = Window::windowWithFrame({{0, 0}, {480, 320}});
    next->setRootViewController(root);
    next->makeKeyAndVisible();
    root->presentViewController(modal, false);
    EXPECT_EQ(root->presentedViewController(), modal.get());
    EXPECT_EQ(modal->view()->superview(), next.get());
}

// Another root controller: what the old one's controllers present goes with the old one's view, heard as a
// dismissal without animation, instead of staying over the new root with its presenter off the screen. What a
// controller outside the old root presents stays.
TEST(Window, AnotherRootControllerEndsWhatTheOldOnesControllersPresented) {
    auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
    auto root = base::make<ViewController>();  // held elsewhere, as a game's navigation controller is
    auto child = base::make<ViewController>();
    // The child's view goes into the root's between addChildViewController and
    // didMoveToParentViewController, the usual order for containment. It makes the child one of
    // the old root's controllers, though the root itself presents nothing.
    root->addChildViewController(child);
    root->view()->addSubview(base::Ref<View>(child->view()));
    child->didMoveToParentViewController(root.get());
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    // The overlay's view sits directly in the window and its controller has no parent, so
    // replacing the root must leave alone what it presents.
    auto overlay = base::make<ViewController>();
    window->addSubview(base::Ref<View>(overlay->view()));

    auto modal = base::make<RecordingController>();
    auto onModal = base::make<RecordingController>();
    auto kept = base::make<RecordingController>();
    child->presentViewController(modal, false);
    // A chain: child presents modal, which presents onModal. Ending only the first link would
    // leave onModal on the screen.
    modal->presentViewController(onModal, false);
    overlay->presentViewController(kept, false);
    // Presented views are placed in the window itself, not inside the presenter's view, so
    // removing the old root's view doesn't take them along.
    ASSERT_EQ(onModal->view()->superview(), window.get());
    modal->log.clear();
    onModal->log.clear();
    kept->log.clear();

    auto next = base::make<RecordingController>();
    window->setRootViewController(next);
    // Each link must hear exactly one dismissal pair, so ending the chain must not reach onModal
    // twice.
    for (const auto& gone : {modal, onModal}) {
        EXPECT_EQ(gone->view()->superview(), nullptr);
        EXPECT_EQ(gone->presentingViewController(), nullptr);
        EXPECT_EQ(gone->log, (std::vector<std::string>{"willDisappear", "didDisappear"}));
    }
    EXPECT_EQ(child->presentedViewController(), nullptr);
    EXPECT_EQ(kept->view()->superview(), window.get());
    EXPECT_EQ(kept->presentingViewController(), overlay.get());
    EXPECT_TRUE(kept->log.empty());
    EXPECT_EQ(next->view()->superview(), window.get());

    // The test still holds root and child, so the old hierarchy can be put back. A presentation
    // left half ended would show here.
    window->setRootViewController(root);
    child->presentViewController(modal, false);
    EXPECT_EQ(modal->view()->superview(), window.get()) << "the old root presents again once it is back";
}

// Moves are not logged, so the log shows how a touch began and how it finished.
struct TouchedView : View {
    std::vector<std::string> log;
    void touchesBegan(const TouchSet&, TouchEvent*) override { log.push_back("began"); }
    void touchesEnded(const TouchSet&, TouchEvent*) override { log.push_back("ended"); }
    void touchesCancelled(const TouchSet&, TouchEvent*) override { log.push_back("cancelled"); }
};

// A touch that a gesture took from its view, and that went with the tracker that made it before it ended,
// has no say over a later touch made at its address: that one reaches its own view.
TEST(Window, ATouchAtAFreedTouchsAddressIsANewTouch) {
    // With a clock set by hand, the long press can come due without a real wait.
    ManualClock::install();
    auto window = Window::windowWithFrame({{0, 0}, {320, 480}});
    window->makeKeyAndVisible();
    auto pad = base::make<TouchedView>();
    // The pad takes the upper half, y from 0 to 240, and the other view the lower half, so the y
    // of a touch decides which one it reaches.
    pad->initWithFrame({{0, 0}, {320, 240}});
    pad->addGestureRecognizer(base::make<LongPressGestureRecognizer>());
    window->addSubview(pad);
    auto other = base::make<TouchedView>();
    other->initWithFrame({{0, 240}, {320, 240}});
    window->addSubview(other);

    auto tracker = std::make_unique<TouchTracker>(window.get());
    tracker->began(1, {50, 50}, 0);
    ManualClock::advance();
    ManualClock::refreshAt(ManualClock::now() + 1);
    ManualClock::uninstall();
    tracker->moved(1, {52, 50}, 1);  // the press has it: the view loses it
    ASSERT_EQ(pad->log, (std::vector<std::string>{"began", "cancelled"}));
    // Kept for its address alone. It dangles once the old tracker goes, so it may be compared but
    // not dereferenced.
    const Touch* old = tracker->touch(1);
    pad->removeFromSuperview();
    // The second tracker is made while the first still exists, so its own allocation can't take
    // the old touch's memory. That leaves the freed block for the touch made next.
    auto next = std::make_unique<TouchTracker>(window.get());
    tracker = std::move(next);  // the old tracker goes, and its touch with it

    tracker->began(1, {50, 300}, 5);
    // Reuse is up to the allocator. At a different address the test would prove nothing, so it is
    // skipped instead of passing.
    if (tracker->touch(1) != old) GTEST_SKIP() << "the allocator did not reuse the address";
    tracker->ended(1, {50, 300}, 5.1);
    EXPECT_EQ(other->log, (std::vector<std::string>{"began", "ended"}));
}

TEST(View, HitTestFindsTheTopmostInteractiveView) {
    auto root = View::viewWithFrame({{0, 0}, {100, 100}});
    auto lower = View::viewWithFrame({{10, 10}, {50, 50}});
    auto upper = View::viewWithFrame({{30, 30}, {50, 50}});
    root->addSubview(lower);
    root->addSubview(upper);
    // The views overlap from 30 to 60 on both axes. The point (40, 40) is in both and goes to
    // upper, added last; (15, 15) is in lower alone, and (5, 5) is in neither, so the root
    // answers.
    EXPECT_EQ(root->hitTest({40, 40}), upper.get());
    EXPECT_EQ(root->hitTest({15, 15}), lower.get());
    EXPECT_EQ(root->hitTest({5, 5}), root.get());
    EXPECT_EQ(root->hitTest({100, 50}), nullptr);  // the far edge is outside
    upper->setHidden(true);
    EXPECT_EQ(root->hitTest({40, 40}), lower.get());
    // A view that takes no interaction is passed over, not treated as a wall: with upper hidden as
    // well, the touch falls through to the root.
    lower->setUserInteractionEnabled(false);
    EXPECT_EQ(root->hitTest({40, 40}), root.get());
    // The origins add up to the top of the tree: 1 + 30 and 2 + 30 give (31, 32). It works for a
    // hidden view, and for a tree that is in no window.
    EXPECT_EQ(upper->convertPointToWindow({1, 2}), (Point{31, 32}));
}

// Five layoutIfNeeded calls give three layouts: the first one, one for the scale and one for the
// new width. The repeated call and the move of the origin give none.
TEST(View, LayoutRunsOnceAfterAChangeOfSizeOrScale) {
    std::vector<std::string> log;
    auto view = base::make<LayoutView>();
    view->log = &log;
    view->initWithFrame({{0, 0}, {10, 10}});
    view->layoutIfNeeded();
    view->layoutIfNeeded();
    view->setFrame({{5, 5}, {10, 10}});  // moved, same size
    view->layoutIfNeeded();
    view->setContentScaleFactor(2);
    view->layoutIfNeeded();
    view->setFrame({{5, 5}, {20, 10}});
    view->layoutIfNeeded();
    EXPECT_EQ(log, (std::vector<std::string>{"layout 10", "layout 10", "layout 20"}));
}

}  // namespace
}  // namespace host

#include "host/NavigationController.h"

namespace host {
namespace {

TEST(NavigationController, RootControllerAppearsThroughIt) {
    auto window = Window::windowWithFrame({{0, 0}, {568, 320}});
    auto root = base::make<RecordingController>();
    auto navigation = NavigationController::navigationControllerWithRootViewController(root);
    ASSERT_TRUE(navigation);
    // Without a bar, the root's view is expected to get the full height of 320.
    navigation->setNavigationBarHidden(true);
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // The root's view fills the window, inside the navigation controller's view.
    EXPECT_EQ(root->view()->superview(), navigation->view());
    EXPECT_EQ(root->view()->frame(), (Rect{{0, 0}, {568, 320}}));
    EXPECT_EQ(root->log, (std::vector<std::string>{"willAppear", "layout 568", "didAppear"}));
    // The window knows the navigation controller as its root, so the warning has to be passed on
    // to reach the controller inside.
    window->sendMemoryWarning();
    EXPECT_EQ(root->log.back(), "memoryWarning");
    EXPECT_EQ(navigation->topViewController(), root.get());
    EXPECT_FALSE(NavigationController::navigationControllerWithRootViewController(nullptr));
}

}  // namespace
}  // namespace host
