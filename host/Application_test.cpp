/*
 * Drives the application through its public calls, raised signals and SDL, and checks what comes
 * back. A recorder is both the delegate and a notification observer, so both kinds of call land in
 * one log whose order is compared as a whole. The tests share one process, which holds one
 * application at a time, so each application must be gone before the next is made. The recorder is
 * declared ahead of the application and so destroyed after it, because the delegate is only
 * borrowed.
 */
#include "host/Application.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "host/DisplayClock.h"
#include "host/GLSurface.h"
#include "host/Platform.h"
#include "host/TerminationSignals.h"
#include "host/Window.h"

namespace host {
namespace {

// Logs delegate calls as "d:<event>" and notifications as "n:<name>" in the order they come.
struct Recorder : ApplicationDelegate {
    std::vector<std::string> log;
    bool acceptLaunch = true;
    std::function<void(Application*)> onLaunch;
    std::function<void()> onTerminate;
    // Kept so that the destructor can unregister exactly this observer.
    base::Ref<base::NotificationObserver> token;

    Recorder() {
        token = base::NotificationCenter::defaultCenter()->addObserverForName(
            "", nullptr, nullptr, [this](base::Notification* n) {
                // Other names are dropped; the 13 characters of the prefix are cut, so
                // UIApplicationDidBecomeActiveNotification is logged as
                // n:DidBecomeActiveNotification.
                if (n->name().rfind("UIApplication", 0) == 0) log.push_back("n:" + n->name().substr(13));
            });
    }
    // The observer block holds a bare this, so it must be unregistered before the recorder goes,
    // or a later post would write into a dead log.
    ~Recorder() override { base::NotificationCenter::defaultCenter()->removeObserver(token.get()); }

    bool applicationDidFinishLaunchingWithOptions(Application* app) override {
        log.push_back("d:launch");
        // Runs before the answer is returned, so a test can build its window or raise a signal
        // while launch() is still under way.
        if (onLaunch) onLaunch(app);
        return acceptLaunch;
    }
    void applicationWillResignActive(Application*) override { log.push_back("d:resign"); }
    void applicationDidBecomeActive(Application*) override { log.push_back("d:active"); }
    void applicationDidEnterBackground(Application*) override { log.push_back("d:background"); }
    void applicationWillEnterForeground(Application*) override { log.push_back("d:foreground"); }
    void applicationWillTerminate(Application*) override {
        log.push_back("d:terminate");
        if (onTerminate) onTerminate();
    }
    void applicationDidReceiveMemoryWarning(Application*) override { log.push_back("d:memory"); }
    void applicationSignificantTimeChange(Application*) override { log.push_back("d:time"); }

    // Hands over the log and leaves it empty, so that each comparison sees only what came since
    // the last one.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};

using Log = std::vector<std::string>;

// Walks one application through its states; the delegate's entry comes before the notification's
// in each pair.
TEST(Application, LifeCycleReachesDelegateThenObservers) {
    Recorder recorder;
    auto app = Application::create(&recorder);
    ASSERT_TRUE(app);
    EXPECT_EQ(Application::sharedApplication(), app.get());
    EXPECT_FALSE(Application::create(&recorder));  // one per process

    ASSERT_TRUE(app->launch());
    EXPECT_EQ(recorder.take(), (Log{"d:launch", "n:DidFinishLaunchingNotification", "d:active",
                                    "n:DidBecomeActiveNotification"}));
    EXPECT_EQ(app->applicationState(), ApplicationState::Active);

    struct Step {
        void (Application::*event)();
        Log expected;
        ApplicationState after;
    };
    // The steps are not independent: each starts in the state the one before left, so inserting or
    // moving a row changes what the later ones should expect. An empty list means that the call
    // told nobody.
    const Step steps[] = {
        {&Application::resignActive, {"d:resign", "n:WillResignActiveNotification"}, ApplicationState::Inactive},
        {&Application::resignActive, {}, ApplicationState::Inactive},
        {&Application::becomeActive, {"d:active", "n:DidBecomeActiveNotification"}, ApplicationState::Active},
        // Minimising an active application resigns first.
        {&Application::enterBackground,
         {"d:resign", "n:WillResignActiveNotification", "d:background", "n:DidEnterBackgroundNotification"},
         ApplicationState::Background},
        {&Application::becomeActive, {}, ApplicationState::Background},
        {&Application::enterForeground, {"d:foreground", "n:WillEnterForegroundNotification"},
         ApplicationState::Inactive},
        {&Application::becomeActive, {"d:active", "n:DidBecomeActiveNotification"}, ApplicationState::Active},
        {&Application::receiveMemoryWarning, {"d:memory", "n:DidReceiveMemoryWarningNotification"},
         ApplicationState::Active},
        {&Application::significantTimeChange, {"d:time", "n:SignificantTimeChangeNotification"},
         ApplicationState::Active},
        {&Application::terminate, {"d:terminate", "n:WillTerminateNotification"}, ApplicationState::Active},
        {&Application::terminate, {}, ApplicationState::Active},
        {&Application::becomeActive, {}, ApplicationState::Active},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        (app.get()->*steps[i].event)();
        EXPECT_EQ(recorder.take(), steps[i].expected);
        EXPECT_EQ(app->applicationState(), steps[i].after);
        EXPECT_EQ(Application::sharedApplicationState(), steps[i].after);
    }
    // The terminate step also asked for the main loop to end, although the state stayed Active.
    EXPECT_TRUE(app->isQuitting());
    // Dropping the last reference destroys the application, after which the static calls fall back
    // to null and Inactive.
    app.reset();
    EXPECT_EQ(Application::sharedApplication(), nullptr);
    EXPECT_EQ(Application::sharedApplicationState(), ApplicationState::Inactive);
}

// A refusal skips the launch notification and the activation, but the delegate still hears of the
// termination.
TEST(Application, RefusedLaunchTerminatesWithStatusOne) {
    Recorder recorder;
    recorder.acceptLaunch = false;
    auto app = Application::create(&recorder);
    EXPECT_EQ(app->run(), 1);
    EXPECT_EQ(recorder.log, (Log{"d:launch", "d:terminate", "n:WillTerminateNotification"}));
}

// The desktop's request to end the program, even one that comes while the services start, leaves through
// the same termination as a closed window; a second one would end the program at once, even when the
// window system starts after the first, and after run() the signals are as they were.
TEST(Application, ASignalToEndTheProgramTerminatesLikeAQuit) {
    for (const int signal : TerminationSignals::kSignals) {
        SCOPED_TRACE(strsignal(signal));
        struct sigaction before{};
        // A null new action only reads the present one, kept for the comparison after run().
        sigaction(signal, nullptr, &before);
        Recorder recorder;
        recorder.onLaunch = [signal](Application*) {
            // raise() returns once the handler has run, so the request is already pending when
            // video starts on the next lines. A failed ASSERT here leaves only the lambda, not the
            // test.
            ASSERT_EQ(std::raise(signal), 0);
            std::string why;
            ASSERT_TRUE(Platform::startVideo(&why)) << why;  // the game's window comes after it
        };
        bool secondEndsAtOnce = false;
        // Looks at the signal's action from inside the termination: the default action there means
        // that a second signal would end the process.
        recorder.onTerminate = [&] {
            struct sigaction current{};
            sigaction(signal, nullptr, &current);
            secondEndsAtOnce = current.sa_handler == SIG_DFL;
        };
        auto app = Application::create(&recorder);
        EXPECT_EQ(app->run(), 0);
        EXPECT_TRUE(secondEndsAtOnce);
        // The early signal does not cut the launch short: the application still becomes active
        // before it is terminated.
        EXPECT_EQ(recorder.log, (Log{"d:launch", "n:DidFinishLaunchingNotification", "d:active",
                                     "n:DidBecomeActiveNotification", "d:terminate", "n:WillTerminateNotification"}));
        struct sigaction after{};
        sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler);
    }
}

// The shape of the game's start-up: a window whose root controller's view draws on the display clock.
struct ClockedController : ViewController {
    base::Ref<GLSurface> surface;
    base::Ref<DisplayClock> clock;
    std::vector<std::string> log;
    void viewWillAppear(bool) override {
        log.push_back("appear");
        // The block captures the controller's bare pointer, so the clock must not fire after the
        // controller is gone.
        clock = DisplayClock::create([this](double) {
            EXPECT_TRUE(surface->makeCurrent());
            glClearColor(0, 0, 1, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            // Presenting is what advances the count that the frame limit is measured by; drawing
            // alone would leave run() going.
            surface->present();
        });
        clock->start();
    }
    void didReceiveMemoryWarning() override { log.push_back("memory"); }
};

TEST(Application, RunsUntilTheFrameLimitThenTerminates) {
    Recorder recorder;
    base::Ref<Window> window;
    auto controller = base::make<ClockedController>();
    recorder.onLaunch = [&](Application*) {
        window = Window::windowWithFrame({{0, 0}, {480, 320}});
        std::string error;
        controller->surface = GLSurface::create({.width = 8, .height = 8}, &error);
        ASSERT_TRUE(controller->surface) << error;
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
    };
    auto app = Application::create(&recorder);
    // The count belongs to the process and may already hold frames of earlier tests, so the test
    // compares the difference.
    const uint64_t before = Platform::framesPresented();
    app->setFrameLimit(3);
    EXPECT_EQ(app->run(), 0);
    EXPECT_EQ(Platform::framesPresented(), before + 3);
    EXPECT_EQ(recorder.log.back(), "n:WillTerminateNotification");
    EXPECT_EQ(app->keyWindow(), window.get());

    const std::vector<uint8_t> pixels = controller->surface->readPixels();
    ASSERT_FALSE(pixels.empty());
    // Byte 2 is the blue component of the first pixel, which the clear colour of (0, 0, 1, 1)
    // turns into 255.
    EXPECT_EQ(pixels[2], 255);

    // A warning sent after run() has returned still reaches the root controller through the key
    // window.
    app->receiveMemoryWarning();
    EXPECT_EQ(controller->log, (Log{"appear", "memory"}));
    // Stops the clock before its controller and surface are released.
    controller->clock->invalidate();
}

struct CountingView : View {
    int began = 0, ended = 0;
    void touchesBegan(const TouchSet&, TouchEvent*) override { ++began; }
    void touchesEnded(const TouchSet&, TouchEvent*) override { ++ended; }
};

// The application is neither launched nor run: the tracker needs only a key window to deliver to.
TEST(Application, InjectedTouchesReachTheKeyWindow) {
    Recorder recorder;
    auto app = Application::create(&recorder);
    auto window = Window::windowWithFrame({{0, 0}, {480, 320}});
    auto view = base::make<CountingView>();
    // The view covers the whole window, so that the point (10, 10) falls on it.
    view->initWithFrame(window->bounds());
    window->addSubview(view);
    window->makeKeyAndVisible();
    app->touchTracker().began(TouchTracker::kMouseId, {10, 10}, 1);
    // The same identifier as in began() ties this end to the touch that started.
    app->touchTracker().ended(TouchTracker::kMouseId, {10, 10}, 1.1);
    EXPECT_EQ(view->began, 1);
    EXPECT_EQ(view->ended, 1);
}

// The screen saver stays off while the app's idle timer or a library's hold asks for it: letting go of one
// leaves the other's, and each holder lets go of its own hold only.
TEST(Application, ScreenSaverStaysOffWhileTheIdleTimerOrAHoldKeepsTheScreenOn) {
    std::string error;
    // Without video there is no screen saver state to ask for, so the test is skipped instead of
    // failing.
    if (!Platform::startVideo(&error)) GTEST_SKIP() << "no SDL video here: " << error;
    Recorder recorder;
    auto app = Application::create(&recorder);
    // Only the two distinct addresses matter, as the holders' identities; the values are not read.
    int first = 0, second = 0;
    app->setScreenHeldOn(&first, true);
    app->setIdleTimerDisabled(true);
    app->setIdleTimerDisabled(false);
    // The idle timer was switched on and off again, yet the first holder still keeps the saver
    // off.
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    app->setIdleTimerDisabled(true);
    app->setScreenHeldOn(&first, false);
    // The reverse case: the hold is gone and the idle timer alone keeps the saver off.
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    app->setIdleTimerDisabled(false);
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());

    app->setScreenHeldOn(&first, true);
    // Holders form a set, so taking a hold twice counts once and the single release below is
    // enough.
    app->setScreenHeldOn(&first, true);
    app->setScreenHeldOn(&second, true);
    app->setScreenHeldOn(&first, false);
    EXPECT_TRUE(app->isScreenHeldOn());
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());
    // A second release by the same holder must not take away the other's hold.
    app->setScreenHeldOn(&first, false);
    EXPECT_TRUE(app->isScreenHeldOn());
    app->setScreenHeldOn(&second, false);
    EXPECT_FALSE(app->isScreenHeldOn());
    EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

TEST(Application, StatusBarFollowsTheProfile) {
    Recorder recorder;
    auto app = Application::create(&recorder);
    // The profile is shared by the process, so it is saved here and put back at the end for the
    // tests that follow.
    const DeviceProfile saved = DeviceProfile::current();
    DeviceProfile::setCurrent(DeviceProfile::forKind(DeviceKind::Tablet));
    EXPECT_TRUE(app->isStatusBarHidden());
    // While hidden, the bar has an empty frame; showing it gives the tablet's full width of 1024
    // by 20.
    EXPECT_EQ(app->statusBarFrame(), Rect{});
    app->setStatusBarHidden(false);
    EXPECT_EQ(app->statusBarFrame().size, (Size{1024, 20}));
    EXPECT_EQ(app->statusBarOrientation(), InterfaceOrientation::LandscapeRight);
    DeviceProfile::setCurrent(saved);
}

}  // namespace
}  // namespace host
