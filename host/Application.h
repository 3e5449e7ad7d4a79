// The running application: its life cycle (active, inactive, background) told to the delegate and
// posted as notifications, the main loop that serves SDL events and the main run loop, the windows,
// the status bar and the touch input. Main thread only. One per process, owned by whoever runs it.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "host/ApplicationDelegate.h"
#include "host/DeviceProfile.h"
#include "host/TouchTracker.h"

namespace host {

class Window;

// Posted on the default notification centre with the application as object, after the delegate
// has heard of the same event.
inline constexpr std::string_view UIApplicationDidFinishLaunchingNotification = "UIApplicationDidFinishLaunchingNotification";
inline constexpr std::string_view UIApplicationWillResignActiveNotification = "UIApplicationWillResignActiveNotification";
inline constexpr std::string_view UIApplicationDidBecomeActiveNotification = "UIApplicationDidBecomeActiveNotification";
inline constexpr std::string_view UIApplicationDidEnterBackgroundNotification = "UIApplicationDidEnterBackgroundNotification";
inline constexpr std::string_view UIApplicationWillEnterForegroundNotification = "UIApplicationWillEnterForegroundNotification";
inline constexpr std::string_view UIApplicationWillTerminateNotification = "UIApplicationWillTerminateNotification";
inline constexpr std::string_view UIApplicationDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";
inline constexpr std::string_view UIApplicationSignificantTimeChangeNotification =
    "UIApplicationSignificantTimeChangeNotification";

enum class ApplicationState { Active, Inactive, Background };

class Application : public base::Object {
public:
    // The application of this process, or null when none exists.
    [[nodiscard]] static Application* sharedApplication();
    // Any thread: the state of the process's application, Inactive when none exists. Other threads
    // ask this rather than the application, which the main thread may be destroying meanwhile.
    [[nodiscard]] static ApplicationState sharedApplicationState();
    // Makes the process's application; delegate is borrowed. Null when one already exists.
    [[nodiscard]] static base::Ref<Application> create(ApplicationDelegate* delegate);
    ~Application() override;

    // Launches, runs the main loop until quit() (or the frame limit, or SIGTERM or SIGINT, see
    // TerminationSignals), then terminates. Returns the
    // process's exit status: 0, or 1 when the delegate refused to launch.
    int run();
    // The first half of run(): did finish launching, then active. False when the delegate says no.
    bool launch();
    // One turn of the main loop: SDL events, layout of the key window, then the main run loop
    // (timers, display clocks, queued work) for at most maxWait seconds.
    void runOnce(double maxWait);
    // Ends run() after the current turn. Any thread.
    void quit();
    [[nodiscard]] bool isQuitting() const { return _quit; }
    // run() ends after this many more frames have been presented; 0 means no limit.
    void setFrameLimit(uint64_t frames);

    // Life-cycle events, as the window system reports them (SDL focus, minimise, quit) and as
    // tests send them. Each is told only when it changes the state: resigning twice tells once;
    // entering the background from active resigns first.
    void resignActive();
    void becomeActive();
    void enterBackground();
    void enterForeground();
    // Will terminate, then run() ends.
    void terminate();
    void receiveMemoryWarning();
    void significantTimeChange();

    [[nodiscard]] ApplicationState applicationState() const { return _state; }
    [[nodiscard]] ApplicationDelegate* delegate() const { return _delegate; }
    // The key window and every window. Borrowed.
    [[nodiscard]] Window* keyWindow() const;
    [[nodiscard]] const std::vector<Window*>& windows() const;

    // Pointer input into the key window; tests inject touches here.
    [[nodiscard]] TouchTracker& touchTracker() { return _touches; }

    // The idle timer: while disabled, the desktop's screen saver stays off (once video has started).
    [[nodiscard]] bool isIdleTimerDisabled() const { return _idleTimerDisabled; }
    void setIdleTimerDisabled(bool disabled);
    // Holds on the screen by libraries (a live designer link), kept apart from the app's idle timer so that
    // neither undoes the other's change: the screen saver stays off while the idle timer or any holder asks.
    // Each holder (any address it owns while holding) takes and lets go of its own hold; letting go twice, or
    // without holding, changes nothing.
    [[nodiscard]] bool isScreenHeldOn() const { return !_screenHolders.empty(); }
    void setScreenHeldOn(const void* holder, bool held);

    // The status bar of the current device profile.
    [[nodiscard]] Rect statusBarFrame() const;
    [[nodiscard]] InterfaceOrientation statusBarOrientation() const;
    [[nodiscard]] bool isStatusBarHidden() const;
    void setStatusBarHidden(bool hidden);

private:
    explicit Application(ApplicationDelegate* delegate) : _delegate(delegate) {}
    void post(std::string_view name);
    void pumpEvents();
    void setState(ApplicationState state);
    void applyScreenSaver() const;

    ApplicationDelegate* _delegate;
    // Changed on the main thread, read from any: service queues ask whether the app is in the background.
    std::atomic<ApplicationState> _state = ApplicationState::Inactive;
    bool _launched = false;
    bool _terminated = false;
    bool _idleTimerDisabled = false;
    std::set<const void*> _screenHolders;
    std::atomic<bool> _quit{false};
    uint64_t _frameLimit = 0;  // in Platform::framesPresented() terms; 0 none
    TouchTracker _touches;
};

}  // namespace host
