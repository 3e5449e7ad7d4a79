#include "platform/census/TRMAnalyticsViewControllerTrackingController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/thread/testing/Steps.h"
#include "host/ViewController.h"
#include "host/Window.h"

namespace {

using base::testing::Steps;

// A delegate that, once told of an appearance, waits inside the call for step 2. What it learns is kept outside
// it, and it reads no member after the wait, so that it may die meanwhile.
class WaitingDelegate final : public base::Object, public TRMAnalyticsViewControllerTrackingDelegate {
public:
    WaitingDelegate(Steps& steps, std::atomic<bool>& destroyed, std::atomic<bool>& destroyedDuringCall)
        : _steps(steps), _destroyed(destroyed), _destroyedDuringCall(destroyedDuringCall) {}
    ~WaitingDelegate() override {
        TRMAnalyticsViewControllerTrackingController::sharedInstance()->removeDelegate(this);
        _destroyed = true;
    }
    void viewControllerDidAppear(const std::string&, const std::optional<std::string>&) override {
        Steps& steps = _steps;
        std::atomic<bool>& destroyed = _destroyed;
        std::atomic<bool>& destroyedDuringCall = _destroyedDuringCall;
        steps.reach(1);
        steps.await(2);
        destroyedDuringCall = destroyed.load();
    }
    void viewControllerDidDisappear(const std::string&, const std::optional<std::string>&) override {}

private:
    Steps& _steps;
    std::atomic<bool>& _destroyed;
    std::atomic<bool>& _destroyedDuringCall;
};

// A delegate released on another thread while it is told of a view controller lives until the call ends.
TEST(TRMAnalyticsViewControllerTrackingController, ADelegateReleasedWhileToldLivesUntilTheCallEnds) {
    auto* tracker = TRMAnalyticsViewControllerTrackingController::sharedInstance();
    Steps steps;
    std::atomic<bool> destroyed = false, destroyedDuringCall = false;
    auto delegate = base::make<WaitingDelegate>(steps, destroyed, destroyedDuringCall);
    tracker->setDelegate(delegate.get());
    tracker->startTracking();
    auto shown = base::make<host::ViewController>();
    std::thread viewThread([&] {
        shown->beginAppearanceTransition(true, false);
        shown->endAppearanceTransition();
    });
    EXPECT_TRUE(steps.await(1));
    delegate = nullptr;  // the last reference the test holds
    steps.reach(2);
    viewThread.join();
    EXPECT_FALSE(destroyedDuringCall);
    EXPECT_TRUE(destroyed);
    TRMAnalyticsViewControllerTrackingController::disposeSharedInstance();
}

std::vector<std::string> gTold;

// Logs its own did-calls beside what the delegate is told, so that the order shows.
class PartyViewController : public host::ViewController {
public:
    void viewDidAppear(bool) override { gTold.push_back("own appear"); }
    void viewDidDisappear(bool) override { gTold.push_back("own disappear"); }
};
class HiddenViewController : public host::ViewController {};

class RecordingDelegate final : public TRMAnalyticsViewControllerTrackingDelegate {
public:
    void viewControllerDidAppear(const std::string& className, const std::optional<std::string>& title) override {
        gTold.push_back("appeared " + className + " '" + title.value_or("<none>") + "'");
    }
    void viewControllerDidDisappear(const std::string& className, const std::optional<std::string>& title) override {
        gTold.push_back("disappeared " + className + " '" + title.value_or("<none>") + "'");
    }
};

class TRMAnalyticsViewControllerTrackingControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        gTold.clear();
        tracker->setDelegate(&delegate);
        window->setRootViewController(party);
        window->makeKeyAndVisible();
        gTold.clear();
        party->setTitle("Party Room");
    }
    void TearDown() override {
        tracker->removeDelegate(&delegate);
        TRMAnalyticsViewControllerTrackingController::disposeSharedInstance();
    }
    // The window's root view controller becomes next: the one before disappears, next appears.
    void show(base::Ref<host::ViewController> next) {
        window->setRootViewController(std::move(next));
    }

    TRMAnalyticsViewControllerTrackingController* tracker = TRMAnalyticsViewControllerTrackingController::sharedInstance();
    RecordingDelegate delegate;
    base::Ref<host::Window> window = host::Window::windowWithFrame({{0, 0}, {320, 480}});
    base::Ref<PartyViewController> party = base::make<PartyViewController>();
    base::Ref<host::ViewController> plain = base::make<host::ViewController>();
    base::Ref<HiddenViewController> hidden = base::make<HiddenViewController>();
};

// Real view controllers coming and going on a window reach the delegate with their class name and title, after
// their own did-calls, while tracking: a black-listed class is left out, and nothing is told while stopped.
TEST_F(TRMAnalyticsViewControllerTrackingControllerTest, AppearingViewControllersReachTheDelegateOnlyWhileTracking) {
    tracker->addBlackListViewControllerClass(TRMAnalyticsViewControllerTrackingController::classNameOf(hidden.get()));
    show(plain);
    EXPECT_EQ(gTold, std::vector<std::string>{"own disappear"});

    gTold.clear();
    tracker->startTracking();
    show(party);
    show(hidden);
    show(plain);
    EXPECT_EQ(gTold, (std::vector<std::string>{"disappeared host::ViewController ''", "own appear", "appeared (anonymous namespace)::PartyViewController 'Party Room'",
                                               "own disappear",
                                               "disappeared (anonymous namespace)::PartyViewController 'Party Room'",
                                               "appeared host::ViewController ''"}));

    gTold.clear();
    tracker->stopTracking();
    show(party);
    show(plain);
    EXPECT_EQ(gTold, (std::vector<std::string>{"own appear", "own disappear"}));
}

// A shared instance disposed of while someone still holds it leaves its successor's tracking alone.
TEST_F(TRMAnalyticsViewControllerTrackingControllerTest, ADisposedTrackerStoppingLeavesItsSuccessorTracking) {
    base::Ref<TRMAnalyticsViewControllerTrackingController> earlier(tracker);
    earlier->startTracking();
    TRMAnalyticsViewControllerTrackingController::disposeSharedInstance();
    tracker = TRMAnalyticsViewControllerTrackingController::sharedInstance();
    tracker->setDelegate(&delegate);
    tracker->startTracking();
    earlier->stopTracking();
    show(plain);
    EXPECT_EQ(gTold, (std::vector<std::string>{"own disappear",
                                               "disappeared (anonymous namespace)::PartyViewController 'Party Room'",
                                               "appeared host::ViewController ''"}));
}

}  // namespace
