/*
 * Drives view controllers and navigation controllers through presenting, dismissing, pushing,
 * popping and containment, and checks the exact order of the appearance and parent calls they
 * receive. Recording controllers append a line per call to one global log, which the tests compare
 * whole or in slices, so an extra, absent or misplaced call fails. Time comes from a manual clock:
 * an animation moves or ends only when a test advances the refreshes, which lets it act in the
 * middle of a slide. Setup has to install that clock before anything animates, and a test clears
 * the log just before the step it examines.
 */
#include "host/ViewController.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/ManualClock.h"
#include "host/NavigationController.h"
#include "host/Window.h"

namespace host {
namespace {

// Shared by every recording controller and by the appearance observer, so the order between
// different controllers can be seen. It outlives a test, which is why SetUp() empties it.
std::vector<std::string> gLog;

// Overrides that record the call and do nothing else. The animated flag is written down for
// viewWillAppear alone: Logged("modal") presented with animation gives "modal willAppear animated"
// but plain "modal didAppear".
struct Logged : ViewController {
    std::string name;
    explicit Logged(std::string n) : name(std::move(n)) {}
    void viewDidLoad() override { gLog.push_back(name + " didLoad"); }
    void viewWillAppear(bool a) override { gLog.push_back(name + " willAppear" + (a ? " animated" : "")); }
    void viewDidAppear(bool) override { gLog.push_back(name + " didAppear"); }
    void viewWillDisappear(bool) override { gLog.push_back(name + " willDisappear"); }
    void viewDidDisappear(bool) override { gLog.push_back(name + " didDisappear"); }
    void willMoveToParentViewController(ViewController* p) override {
        // Which parent it is does not reach the log, just whether there is one: a null parent,
        // meaning removal, reads "none".
        gLog.push_back(name + " willMoveTo " + (p ? "parent" : "none"));
    }
    void didMoveToParentViewController(ViewController* p) override {
        gLog.push_back(name + " didMoveTo " + (p ? "parent" : "none"));
    }
};

class ViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ManualClock::install();
        gLog.clear();
        window = Window::windowWithFrame({{0, 0}, {320, 480}});
    }
    void TearDown() override {
        // Sixty refreshes let animations still running come to their end while the manual clock is
        // in place. They run after the test body has returned, so a test must not leave a
        // completion pending that captures its locals by reference.
        ManualClock::advance(60);
        ManualClock::uninstall();
    }
    void show(base::Ref<ViewController> root) {
        window->setRootViewController(std::move(root));
        window->makeKeyAndVisible();
        // Cleared last, so the root's own loading and appearance stay out of what the test
        // compares.
        gLog.clear();
    }
    // A navigation controller shown with "first", and "second" pushed sliding in over it.
    struct Stack {
        base::Ref<NavigationController> nav;
        // Held beside the navigation controller so that a test can still ask a controller about
        // its view and state after it has been popped.
        base::Ref<Logged> first, second;
    };
    // No refresh is run here, so on return the push has begun but its slide has not moved. show()
    // clears the log before the push, which leaves the push's own first calls as the log's first
    // entries.
    Stack pushSecondOverFirst() {
        auto first = base::make<Logged>("first");
        auto nav = NavigationController::navigationControllerWithRootViewController(first);
        show(nav);
        auto second = base::make<Logged>("second");
        nav->pushViewController(second, true);
        return {nav, first, second};
    }
    base::Ref<Window> window;
};

TEST_F(ViewControllerTest, PresentAndDismissCallOrderAnimatedOnTheDisplayClock) {
    auto root = base::make<Logged>("root");
    show(root);
    auto modal = base::make<Logged>("modal");
    bool presented = false;
    root->presentViewController(modal, true, [&] { presented = true; });
    // Loading and viewWillAppear come within the call itself, before any refresh; viewDidAppear
    // waits for the slide's end. The root is told nothing, since it stays on screen beneath.
    EXPECT_EQ(gLog, (std::vector<std::string>{"modal didLoad", "modal willAppear animated"}));
    EXPECT_TRUE(modal->isBeingPresented());
    EXPECT_EQ(root->presentedViewController(), modal.get());
    EXPECT_EQ(modal->presentingViewController(), root.get());
    EXPECT_EQ(window->subviews().back().get(), modal->view());
    // It slides up from below the window.
    ManualClock::advance();
    // The first refresh starts the slide without moving it yet. The resting centre of a
    // 480-point-high view is 240, and one window height further down gives 720, which puts its top
    // edge at 480, the window's bottom.
    EXPECT_FLOAT_EQ(modal->view()->presentationCenter().y, 240 + 480);
    // Thirty refreshes at 60 a second are half a second, enough for the slide to finish and the
    // completion to run.
    ManualClock::advance(30);
    EXPECT_TRUE(presented);
    EXPECT_FALSE(modal->isBeingPresented());
    EXPECT_EQ(gLog.back(), "modal didAppear");

    // A second presentation from the same controller is refused.
    root->presentViewController(base::make<Logged>("other"), false);
    EXPECT_EQ(root->presentedViewController(), modal.get());

    gLog.clear();
    bool dismissed = false;
    modal->dismissViewControllerAnimated(true, [&] { dismissed = true; });  // the presented one asks
    EXPECT_TRUE(modal->isBeingDismissed());
    EXPECT_EQ(gLog, (std::vector<std::string>{"modal willDisappear"}));
    ManualClock::advance(30);
    EXPECT_TRUE(dismissed);
    // Comparing the whole log also shows that the root hears no viewWillAppear when the modal
    // leaves: it never disappeared.
    EXPECT_EQ(gLog, (std::vector<std::string>{"modal willDisappear", "modal didDisappear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->view()->superview(), nullptr);
    EXPECT_TRUE(root->isAppeared());  // the presenting controller stays on screen
}

TEST_F(ViewControllerTest, AControllerDismissedWhileItComesInDisappearsOnceAtTheEnd) {
    auto root = base::make<Logged>("root");
    show(root);
    auto modal = base::make<Logged>("modal");
    root->presentViewController(modal, true);
    // Far enough for the slide to be under way and well short of its end, so the dismissal meets a
    // presentation still in progress.
    ManualClock::advance(3);
    gLog.clear();
    bool dismissed = false;
    modal->dismissViewControllerAnimated(true, [&] { dismissed = true; });
    ManualClock::advance(2);  // the presentation's end, taken over
    // No "modal didAppear" may stand here: the presentation's end is run early by the takeover,
    // when the controller is already on its way out.
    EXPECT_EQ(gLog, (std::vector<std::string>{"modal willDisappear"}));
    ManualClock::advance(30);
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(gLog, (std::vector<std::string>{"modal willDisappear", "modal didDisappear"}));
    EXPECT_EQ(modal->view()->superview(), nullptr);
}

// Dismissed at once while it comes in and presented again: the first presentation's end, run early when the
// second takes over its animation, leaves the appearance to the second's end.
TEST_F(ViewControllerTest, APresentationTakenOverByAnotherAppearsAtTheLatersEnd) {
    auto root = base::make<Logged>("root");
    show(root);
    auto modal = base::make<Logged>("modal");
    // The same controller goes through both styles, so the second pass also starts from whatever
    // the first one left on its view.
    for (const auto style : {ModalTransitionStyle::CoverVertical, ModalTransitionStyle::CrossDissolve}) {
        modal->setModalTransitionStyle(style);
        int presented = 0;
        root->presentViewController(modal, true, [&] { ++presented; });
        ManualClock::advance(3);
        // Without animation the dismissal ends within the call, which frees the root to present
        // again on the next line; a root that still presents something refuses.
        modal->dismissViewControllerAnimated(false);
        root->presentViewController(modal, true, [&] { ++presented; });
        // Drops the calls of both presentations and the dismissal made so far, so that what
        // follows holds just what the refreshes bring.
        gLog.clear();
        ManualClock::advance(2);  // the first presentation's end, taken over
        EXPECT_EQ(gLog, std::vector<std::string>{});
        EXPECT_TRUE(modal->isBeingPresented());
        ManualClock::advance(30);
        // Two presentations were begun, but the appearance is finished once, by the second.
        EXPECT_EQ(gLog, std::vector<std::string>{"modal didAppear"});
        EXPECT_FALSE(modal->isBeingPresented());
        // The presentation cut short still runs its completion, so a caller waiting for it is not
        // left hanging: one from each presentation makes 2.
        EXPECT_EQ(presented, 2);
        // Needed before the next style, as the root would refuse to present while this one is
        // still up.
        modal->dismissViewControllerAnimated(false);
    }
}

TEST_F(ViewControllerTest, ACrossDissolveDismissedShowsWhenPresentedAgain) {
    auto root = base::make<Logged>("root");
    show(root);
    auto modal = base::make<Logged>("modal");
    modal->setModalTransitionStyle(ModalTransitionStyle::CrossDissolve);
    // The second pass is the point: the dismissal fades the view out, and a view left at alpha 0
    // would be presented again but not drawn. The pass number is added to a failure's message.
    for (int time = 0; time < 2; ++time) {
        root->presentViewController(modal, true);
        ManualClock::advance(30);
        EXPECT_TRUE(modal->isAppeared());
        EXPECT_FLOAT_EQ(modal->view()->alpha(), 1) << time;
        // The presentation value is the one the renderer draws with, so it is checked beside the
        // alpha that was set.
        EXPECT_FLOAT_EQ(modal->view()->presentationAlpha(), 1) << time;
        modal->dismissViewControllerAnimated(true);
        ManualClock::advance(30);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(ViewControllerTest, APresenterLetGoTakesWhatItPresentsOffTheWindow) {
    // Both are made outside the inner block so that they outlive the presenter and can be examined
    // after it is gone.
    auto modal = base::make<Logged>("modal");
    auto inner = base::make<Logged>("inner");
    {
        // Not the root: another root would end the presentation before the presenter goes.
        auto presenter = base::make<Logged>("presenter");
        show(base::make<ViewController>());
        window->addSubview(base::Ref<View>(presenter->view()));
        presenter->presentViewController(modal, false);
        // Makes a chain, presenter to modal to inner, so the end of the first has to reach a
        // controller it did not present itself.
        modal->presentViewController(inner, false);
        presenter->view()->removeFromSuperview();
        // Cleared as the last step before the block lets go of the presenter, so the log below
        // holds what its going causes.
        gLog.clear();
    }
    for (const auto& gone : {modal, inner}) {
        EXPECT_EQ(gone->view()->superview(), nullptr) << gone->name;
        EXPECT_EQ(gone->presentingViewController(), nullptr) << gone->name;
        EXPECT_EQ(gone->presentedViewController(), nullptr) << gone->name;
        EXPECT_FALSE(gone->isAppeared()) << gone->name;
    }
    // The calls nest: the inner controller starts and finishes its disappearance between the
    // modal's two calls, so the one on top is gone before the one that presented it.
    EXPECT_EQ(gLog, (std::vector<std::string>{"modal willDisappear", "inner willDisappear", "inner didDisappear",
                                              "modal didDisappear"}));
    // The view left is the root's.
    EXPECT_EQ(window->subviews().size(), 1u);
}

// A controller that dismisses itself while it is being presented, before its view reaches the window
// (from viewDidLoad or viewWillAppear), leaves nothing behind: its view does not stay over the window,
// each appearance it began ends in a disappearance, the presentation's completion runs once, and its
// presenter can present again.
TEST_F(ViewControllerTest, AControllerDismissingItselfAsItIsPresentedLeavesNothingBehind) {
    struct SelfDismissing : Logged {
        // onLoad chooses which of the two calls asks for the dismissal, so it is asked for once;
        // animated is how that dismissal is made, not the presentation.
        bool onLoad, animated;
        SelfDismissing(bool load, bool anim) : Logged("modal"), onLoad(load), animated(anim) {}
        void viewDidLoad() override {
            // Recorded before dismissing, so that this line stands ahead of the ones the dismissal
            // itself adds.
            Logged::viewDidLoad();
            if (onLoad) dismissViewControllerAnimated(animated);
        }
        void viewWillAppear(bool a) override {
            Logged::viewWillAppear(a);
            if (!onLoad) dismissViewControllerAnimated(animated);
        }
    };
    const std::vector<std::string> appearedAndLeft = {"modal didLoad", "modal willAppear", "modal willDisappear",
                                                      "modal didDisappear"};
    // Dismissed from viewDidLoad, the controller has not begun to appear, so no appearance call
    // follows and the log stops at the load. Dismissed from viewWillAppear, it has begun, and both
    // disappearance calls are owed, with no viewDidAppear between them.
    const struct {
        bool onLoad, dismissAnimated;
        std::vector<std::string> log;
    } cases[] = {
        {true, false, {"modal didLoad"}},
        {false, false, appearedAndLeft},
        {false, true, appearedAndLeft},
    };
    auto root = base::make<Logged>("root");
    show(root);
    for (const auto& c : cases) {
        for (const bool presentAnimated : {false, true}) {
            gLog.clear();
            // A new controller for each combination, because viewDidLoad comes when the view is
            // first loaded and a reused one would not dismiss itself from it again.
            auto modal = base::make<SelfDismissing>(c.onLoad, c.dismissAnimated);
            int completions = 0;
            root->presentViewController(modal, presentAnimated, [&] { ++completions; });
            ManualClock::advance(60);
            std::vector<std::string> log = c.log;
            // Entry 1 is "modal willAppear", which carries the presentation's flag. The size check
            // leaves out the load-only log, whose single entry has no index 1.
            if (presentAnimated && log.size() > 1) log[1] += " animated";
            EXPECT_EQ(gLog, log) << c.onLoad << c.dismissAnimated << presentAnimated;
            EXPECT_EQ(completions, 1);
            EXPECT_EQ(modal->view()->superview(), nullptr);
            // Again the root's view alone.
            EXPECT_EQ(window->subviews().size(), 1u);
            EXPECT_EQ(root->presentedViewController(), nullptr);
            EXPECT_FALSE(modal->isBeingPresented());
            EXPECT_FALSE(modal->isBeingDismissed());
            EXPECT_FALSE(modal->isAppeared());
        }
    }
    auto other = base::make<Logged>("other");
    root->presentViewController(other, false);
    EXPECT_TRUE(other->isAppeared());
    other->dismissViewControllerAnimated(false);
}

// A container that dismisses itself from its viewWillAppear has disappeared before its children hear of the
// appearance: they are not told they will appear after it has gone (left appearing, they would never hear the
// next appearance), and the container's next presentation reaches them.
TEST_F(ViewControllerTest, AContainerDismissingItselfAsItIsPresentedLeavesItsChildrenOutOfTheAppearance) {
    struct Container : Logged {
        base::Ref<Logged> child = base::make<Logged>("child");
        bool dismissOnce = true;
        Container() : Logged("container") {}
        // Does not call Logged's version, so the container's load is not recorded. The child's
        // view must be inside the container's for the child to share its appearance.
        void viewDidLoad() override {
            addChildViewController(child);
            view()->addSubview(base::Ref<View>(child->view()));
        }
        void viewWillAppear(bool a) override {
            Logged::viewWillAppear(a);
            // The flag is turned off before the dismissal is made, so just the first appearance
            // dismisses and the second presentation runs through.
            if (std::exchange(dismissOnce, false)) dismissViewControllerAnimated(false);
        }
    };
    const auto childAppearance = [] {
        std::vector<std::string> calls;
        for (const auto& line : gLog) {
            // "ppear" matches both "willAppear" and "didDisappear", whose a differs in case, and
            // leaves out the child's load and parent calls.
            if (line.starts_with("child ") && line.find("ppear") != std::string::npos) calls.push_back(line);
        }
        return calls;
    };
    auto root = base::make<Logged>("root");
    show(root);
    auto container = base::make<Container>();
    root->presentViewController(container, false);
    // Not even "child willAppear" is allowed: the container was dismissed inside its own
    // viewWillAppear, which runs ahead of its children's.
    EXPECT_EQ(childAppearance(), std::vector<std::string>{});
    EXPECT_EQ(root->presentedViewController(), nullptr);

    gLog.clear();
    root->presentViewController(container, false);
    EXPECT_EQ(childAppearance(), (std::vector<std::string>{"child willAppear", "child didAppear"}));
    EXPECT_TRUE(container->child->isAppeared());
    container->dismissViewControllerAnimated(false);
}

TEST_F(ViewControllerTest, NavigationPushAndPopMoveAppearanceAndParents) {
    auto [nav, first, second] = pushSecondOverFirst();
    // The new controller hears of its parent first, and the old top is told it will disappear
    // before the new one's view is loaded.
    EXPECT_EQ(gLog, (std::vector<std::string>{"second willMoveTo parent", "first willDisappear", "second didLoad",
                                              "second willAppear animated"}));
    EXPECT_EQ(nav->topViewController(), second.get());
    EXPECT_EQ(second->navigationController(), nav.get());
    EXPECT_TRUE(nav->isTransitioning());
    ManualClock::advance(40);
    EXPECT_FALSE(nav->isTransitioning());
    // The last three entries are those the slide's end adds after the four checked above; the
    // parent call closes a push.
    EXPECT_EQ(std::vector<std::string>(gLog.end() - 3, gLog.end()),
              (std::vector<std::string>{"first didDisappear", "second didAppear", "second didMoveTo parent"}));
    EXPECT_EQ(first->view()->superview(), nullptr);

    gLog.clear();
    base::Ref<ViewController> popped = nav->popViewControllerAnimated(false);
    EXPECT_EQ(popped.get(), second.get());
    // Without animation the whole sequence runs inside the call. Unlike a push, a pop finishes the
    // parent calls first, before any appearance call.
    EXPECT_EQ(gLog, (std::vector<std::string>{"second willMoveTo none", "second didMoveTo none", "second willDisappear",
                                              "first willAppear",
                                              "second didDisappear", "first didAppear"}));
    EXPECT_EQ(nav->popViewControllerAnimated(false), nullptr);  // the root stays
    EXPECT_EQ(first->view()->superview(), nav->view());
}

TEST_F(ViewControllerTest, APopWhileThePushSlidesLeavesTheRootShown) {
    auto [nav, first, second] = pushSecondOverFirst();
    ManualClock::advance(3);
    gLog.clear();
    nav->popViewControllerAnimated(true);  // the pop takes over the push's slide
    ManualClock::advance(2);
    EXPECT_TRUE(nav->isTransitioning());
    EXPECT_EQ(first->view()->superview(), nav->view());
    // The first controller goes from willDisappear straight to willAppear: the push that was
    // hiding it never finished, so it hears no didDisappear.
    EXPECT_EQ(gLog, (std::vector<std::string>{"second willMoveTo none", "second didMoveTo none", "second willDisappear",
                                              "first willAppear animated"}));
    ManualClock::advance(40);
    EXPECT_FALSE(nav->isTransitioning());
    EXPECT_EQ(nav->topViewController(), first.get());
    EXPECT_EQ(first->view()->superview(), nav->view());
    EXPECT_EQ(second->view()->superview(), nullptr);
    // Skips the four entries already compared. The second controller never hears didAppear, as its
    // push was overtaken.
    EXPECT_EQ(std::vector<std::string>(gLog.begin() + 4, gLog.end()),
              (std::vector<std::string>{"second didDisappear", "first didAppear"}));
}

// A pop and a push in one frame while a push slides: a controller keeps its view while a later slide moves
// it, and hears its appearance end when the last slide that shows or hides it ends, not with the first push's.
TEST_F(ViewControllerTest, APopAndAPushTogetherWhileAPushSlidesEndWithTheirOwnSlides) {
    // With the pop first, later slides move both the first and second controllers, so nothing is
    // due when the first push would end. With the push first, no later slide touches the first
    // controller, so it finishes on time and the second gets its parent call then, but its
    // didAppear waits for the last slide.
    const struct {
        bool popFirst;
        std::vector<std::string> whenTheFirstPushWouldEnd, atTheEnd;
    } cases[] = {
        {true, {}, {"second didDisappear", "first didDisappear", "third didAppear", "third didMoveTo parent"}},
        {false, {"first didDisappear", "second didMoveTo parent"}, {"third didDisappear", "second didAppear"}},
    };
    for (const auto& c : cases) {
        // Each case puts a new navigation controller into the same window, and show() empties the
        // log, so the cases do not mix.
        auto [nav, first, second] = pushSecondOverFirst();  // the push's slide starts on the first refresh
        auto third = base::make<Logged>("third");
        ManualClock::advance(3);
        if (c.popFirst) {
            nav->popViewControllerAnimated(true);
            nav->pushViewController(third, true);
        } else {
            nav->pushViewController(third, true);
            nav->popViewControllerAnimated(true);  // takes third off again: second stays the top
        }
        const std::string order = c.popFirst ? "pop, push" : "push, pop";
        const base::Ref<Logged> top = c.popFirst ? third : second;
        const base::Ref<Logged> leaving = c.popFirst ? first : third;  // sliding out in the last slide
        gLog.clear();
        // Refreshes come at 60 a second and a slide starts on the first one after it is asked for.
        // The first push has had 3 + 19 = 22, so 21 / 60 = 0.35 s have passed; the later slides
        // started on the first of these 19, so 18 / 60 = 0.3 s.
        ManualClock::advance(19);  // 0.35 s after the first push's start, 0.3 s after the others'
        EXPECT_EQ(gLog, c.whenTheFirstPushWouldEnd) << order;
        // The view sliding out has to stay in the navigation view until its own slide ends, though
        // the first push's time is up.
        EXPECT_EQ(leaving->view()->superview(), nav->view()) << order;
        EXPECT_EQ(top->view()->superview(), nav->view()) << order;
        gLog.clear();
        ManualClock::advance(40);
        EXPECT_EQ(gLog, c.atTheEnd) << order;
        EXPECT_EQ(nav->topViewController(), top.get()) << order;
        // Just the top's view is left, so no slide that was overtaken leaves a view behind.
        EXPECT_EQ(nav->view()->subviews().size(), 1u) << order;
        EXPECT_EQ(top->view()->superview(), nav->view()) << order;
        EXPECT_TRUE(top->isAppeared()) << order;
    }
}

// A push or pop while the navigation controller itself comes in: the new top appears, and the old one
// disappears as its view leaves, rather than hearing it appeared after it left.
TEST_F(ViewControllerTest, APushOrPopWhileTheNavigationControllerComesInMovesAppearance) {
    // Neither log holds a didAppear for the controller that leaves. In the pop case "first
    // didLoad" appears this late because the second controller covered it before the navigation
    // controller was shown, so its view had not been needed.
    const struct {
        bool push;
        std::vector<std::string> log;
    } cases[] = {
        {true, {"second willMoveTo parent", "first willDisappear", "second didLoad", "second willAppear",
                "first didDisappear", "second didAppear", "second didMoveTo parent"}},
        {false, {"second willMoveTo none", "second didMoveTo none", "second willDisappear", "first didLoad",
                 "first willAppear", "second didDisappear", "first didAppear"}},
    };
    for (const auto& c : cases) {
        auto root = base::make<Logged>("root");
        show(root);
        auto first = base::make<Logged>("first");
        auto second = base::make<Logged>("second");
        auto nav = NavigationController::navigationControllerWithRootViewController(first);
        // Pushed before the navigation controller is on screen, so the pop below has something to
        // take off.
        if (!c.push) nav->pushViewController(second, false);
        // No refresh follows before the push or pop, so the navigation controller is still coming
        // in when its top changes.
        root->presentViewController(nav, true);
        gLog.clear();
        if (c.push)
            nav->pushViewController(second, false);
        else
            nav->popViewControllerAnimated(false);
        ManualClock::advance(40);
        EXPECT_EQ(gLog, c.log) << (c.push ? "push" : "pop");
        EXPECT_TRUE(nav->topViewController()->isAppeared());
        // Picks the controller that left: the first after a push, the second after a pop.
        EXPECT_FALSE((c.push ? first : second)->isAppeared());
        // Here the presenter asks, which ends the presentation just as a request from the
        // presented controller does.
        root->dismissViewControllerAnimated(false);
    }
}

TEST_F(ViewControllerTest, ChildrenInTheViewShareTheParentsAppearance) {
    auto parent = base::make<Logged>("parent");
    auto child = base::make<Logged>("child");
    auto outside = base::make<Logged>("outside");  // a child whose view is not shown
    parent->addChildViewController(child);
    parent->view()->addSubview(base::Ref<View>(child->view()));
    // The caller makes this call itself once the view is in place; adding the child does not stand
    // in for it.
    child->didMoveToParentViewController(parent.get());
    parent->addChildViewController(outside);
    gLog.clear();
    // Done by hand rather than with show(), which would clear the very calls compared below.
    window->setRootViewController(parent);
    window->makeKeyAndVisible();
    // In each phase the parent is told before its child. The controller whose view is not in the
    // parent's view hears nothing, though it is a child as well.
    EXPECT_EQ(gLog, (std::vector<std::string>{"parent willAppear", "child willAppear", "parent didAppear",
                                              "child didAppear"}));
    EXPECT_EQ(child->parentViewController(), parent.get());
    gLog.clear();
    child->willMoveToParentViewController(nullptr);
    child->removeFromParentViewController();
    // Removal adds the didMove call itself but leaves the willMove call to the caller, and it
    // sends no disappearance although the child's view is still in the parent's view.
    EXPECT_EQ(gLog, (std::vector<std::string>{"child willMoveTo none", "child didMoveTo none"}));
    EXPECT_EQ(parent->childViewControllers().size(), 1u);
}

// Every controller's finished appear and disappear reaches the observer after its own did-call, whatever its
// class (a plain base controller too) and also for children; with no observer nothing is told.
TEST_F(ViewControllerTest, TheAppearanceObserverHearsEachControllerAfterItsOwnDidCall) {
    // The observer is one for the whole class, not for a controller, so it is told of all of them
    // and has to be taken off again before the test ends.
    ViewController::setAppearanceObserver([](ViewController* c, bool appeared) {
        // Null for a controller that is not a Logged, which is then written down as "plain".
        auto* logged = dynamic_cast<Logged*>(c);
        gLog.push_back((logged ? logged->name : "plain") + (appeared ? " observed appear" : " observed disappear"));
    });
    auto parent = base::make<Logged>("parent");
    auto child = base::make<Logged>("child");
    parent->addChildViewController(child);
    parent->view()->addSubview(base::Ref<View>(child->view()));
    child->didMoveToParentViewController(parent.get());
    show(parent);
    auto plain = base::make<ViewController>();
    window->setRootViewController(plain);
    // The outgoing controllers finish before the incoming one is reported. Each observer line
    // follows its own controller's did-call directly, so the parent's stands before the child's
    // didDisappear rather than after the pair.
    EXPECT_EQ(gLog, (std::vector<std::string>{"parent willDisappear", "child willDisappear", "parent didDisappear",
                                              "parent observed disappear", "child didDisappear",
                                              "child observed disappear", "plain observed appear"}));
    gLog.clear();
    window->setRootViewController(parent);
    EXPECT_EQ(gLog, (std::vector<std::string>{"plain observed disappear", "parent willAppear", "child willAppear",
                                              "parent didAppear", "parent observed appear", "child didAppear",
                                              "child observed appear"}));
    // Ends the reports: the same swap as before now logs the four calls alone. Left set, the
    // observer would also add its lines to the logs of tests run later.
    ViewController::setAppearanceObserver(nullptr);
    gLog.clear();
    window->setRootViewController(plain);
    EXPECT_EQ(gLog, (std::vector<std::string>{"parent willDisappear", "child willDisappear", "parent didDisappear",
                                              "child didDisappear"}));
}

}  // namespace
}  // namespace host
