#include "platform/census/TRMAnalyticsViewControllerTrackingController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/thread/testing/Steps.h"
#include "host/ViewController.h"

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
    std::thread viewThread([&] { TRMAnalyticsViewControllerTrackingController::viewDidAppear(shown.get()); });
    EXPECT_TRUE(steps.await(1));
    delegate = nullptr;  // the last reference the test holds
    steps.reach(2);
    viewThread.join();
    EXPECT_FALSE(destroyedDuringCall);
    EXPECT_TRUE(destroyed);
    TRMAnalyticsViewControllerTrackingController::disposeSharedInstance();
}

}  // namespace
