/*
 * Runs the program's main loop and its life cycle. Each turn drains the SDL queue into touches,
 * key presses and state changes, lays out the key window, then lets the run loop work or wait.
 * State moves between Active, Inactive and Background one step at a time, and each step stores the
 * new state, tells the delegate, then posts the notification. Ending goes through a quit flag that
 * the loop checks between turns, and termination is announced once however often it is asked for.
 * One application can exist at a time.
 */
#include "host/Application.h"

#include <SDL2/SDL.h>

#include <string>

#include "base/core/NotificationCenter.h"
#include "base/thread/RunLoop.h"
#include "host/Accelerometer.h"
#include "host/Keyboard.h"
#include "host/Platform.h"
#include "host/RefreshClock.h"
#include "host/TerminationSignals.h"
#include "host/Window.h"

namespace host {

namespace {
// Borrowed, not owned: create() sets it and the destructor clears it, so it is null whenever no
// application lives.
Application* gShared = nullptr;
// The shared application's state, kept apart from it for sharedApplicationState().
std::atomic<ApplicationState> gSharedState{ApplicationState::Inactive};

// The editing keys, for the first responder.
void pressKey(SDL_Keycode key) {
    switch (key) {
        case SDLK_BACKSPACE: Keyboard::pressBackspace(); break;
        case SDLK_DELETE: Keyboard::pressDelete(); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: Keyboard::pressReturn(); break;
        case SDLK_LEFT: Keyboard::pressMovement(CaretMovement::Left); break;
        case SDLK_RIGHT: Keyboard::pressMovement(CaretMovement::Right); break;
        case SDLK_UP: Keyboard::pressMovement(CaretMovement::Up); break;
        case SDLK_DOWN: Keyboard::pressMovement(CaretMovement::Down); break;
        case SDLK_HOME: Keyboard::pressMovement(CaretMovement::LineStart); break;
        case SDLK_END: Keyboard::pressMovement(CaretMovement::LineEnd); break;
        // Printable keys end here on purpose: their characters arrive as SDL_TEXTINPUT, and
        // handling them here too would type them twice.
        default: break;
    }
}
}  // namespace

Application* Application::sharedApplication() { return gShared; }

ApplicationState Application::sharedApplicationState() { return gSharedState; }

base::Ref<Application> Application::create(ApplicationDelegate* delegate) {
    // A second application is refused with null while the first one lives.
    if (gShared) return nullptr;
    auto app = base::Ref<Application>::adopt(new Application(delegate));
    gShared = app.get();
    gSharedState = app->_state.load();
    return app;
}

Application::~Application() {
    if (gShared == this) {
        gShared = nullptr;
        gSharedState = ApplicationState::Inactive;
    }
    // The observer from setFrameLimit() captures a bare this, so it must not outlast the
    // application.
    Platform::setFrameObserver(nullptr);
}

void Application::post(std::string_view name) {
    base::NotificationCenter::defaultCenter()->postNotificationName(std::string(name), this);
}

bool Application::launch() {
    if (_launched) return true;
    // Set before the delegate is called, so that a launch() from inside the delegate does not
    // start a second one.
    _launched = true;
    base::Ref<Application> keep(this);
    // A delegate that returns false stops the launch before the notification and before the
    // application becomes active; having no delegate counts as success.
    if (_delegate && !_delegate->applicationDidFinishLaunchingWithOptions(this)) return false;
    post(UIApplicationDidFinishLaunchingNotification);
    becomeActive();
    return true;
}

int Application::run() {
    base::Ref<Application> keep(this);
    // From before the launch: the services start there, and a request to end the program that comes
    // while they do still leaves through the termination once the loop turns.
    const TerminationSignals signals([this] { quit(); });
    // A refused launch still goes through terminate(), so the delegate hears of the end, and the
    // exit code is 1 instead of 0.
    if (!launch()) {
        terminate();
        return 1;
    }
    // Windowed, SDL has no descriptor to wait on: come back often enough for input.
    const double maxWait = Platform::videoStarted() ? 0.004 : 0.1;
    while (!_quit) runOnce(maxWait);
    terminate();
    return 0;
}

void Application::runOnce(double maxWait) {
    base::Ref<Application> keep(this);
    pumpEvents();
    if (Window* window = keyWindow()) window->layoutIfNeeded();
    // The events just pumped may have asked to quit; a turn now could wait up to maxWait for
    // nothing.
    if (!_quit) base::RunLoop::current()->runOnce(maxWait);
}

// Asks for the end without announcing it: run() leaves its loop on seeing the flag and then calls
// terminate(), which tells the delegate.
void Application::quit() {
    _quit = true;
    base::RunLoop::main()->perform([] {});  // wakes a turn that is waiting
}

void Application::setFrameLimit(uint64_t frames) {
    if (frames == 0) {
        _frameLimit = 0;
        Platform::setFrameObserver(nullptr);
        return;
    }
    // The limit counts from now, not from the start: with 100 frames already presented, a limit of
    // 60 quits at 160. Zero is taken above as no limit.
    _frameLimit = Platform::framesPresented() + frames;
    Platform::setFrameObserver([this](uint64_t presented) {
        if (_frameLimit && presented >= _frameLimit) quit();
    });
}

void Application::setState(ApplicationState state) {
    _state = state;
    if (gShared == this) gSharedState = state;
}

void Application::resignActive() {
    // Repeated focus losses stop here, so the delegate and observers hear of one change once.
    if (_state != ApplicationState::Active) return;
    setState(ApplicationState::Inactive);
    if (_delegate) _delegate->applicationWillResignActive(this);
    post(UIApplicationWillResignActiveNotification);
}

void Application::becomeActive() {
    // From Background this does nothing: enterForeground() has to bring the state to Inactive
    // first. After termination the application stays as it is.
    if (_state != ApplicationState::Inactive || _terminated) return;
    setState(ApplicationState::Active);
    if (_delegate) _delegate->applicationDidBecomeActive(this);
    post(UIApplicationDidBecomeActiveNotification);
}

void Application::enterBackground() {
    resignActive();
    // An application already in the background stops here, as does one whose delegate or observers
    // changed the state while it resigned.
    if (_state != ApplicationState::Inactive) return;
    setState(ApplicationState::Background);
    if (_delegate) _delegate->applicationDidEnterBackground(this);
    post(UIApplicationDidEnterBackgroundNotification);
}

void Application::enterForeground() {
    if (_state != ApplicationState::Background) return;
    // Coming to the foreground ends at Inactive; becomeActive() is a separate step that the caller
    // takes next.
    setState(ApplicationState::Inactive);
    if (_delegate) _delegate->applicationWillEnterForeground(this);
    post(UIApplicationWillEnterForegroundNotification);
}

void Application::terminate() {
    _quit = true;
    // A closed window calls this while events are pumped, and run() calls it again after its loop;
    // the flag keeps the delegate and observers from hearing it twice.
    if (_terminated) return;
    _terminated = true;
    // The delegate or an observer may drop the last other reference while it is being told.
    base::Ref<Application> keep(this);
    if (_delegate) _delegate->applicationWillTerminate(this);
    post(UIApplicationWillTerminateNotification);
}

void Application::receiveMemoryWarning() {
    base::Ref<Application> keep(this);
    if (_delegate) _delegate->applicationDidReceiveMemoryWarning(this);
    post(UIApplicationDidReceiveMemoryWarningNotification);
    // Held, so that a controller that closes a window meanwhile leaves the others reachable.
    std::vector<base::Ref<Window>> windows(Window::windows().begin(), Window::windows().end());
    for (const auto& window : windows) window->sendMemoryWarning();
}

void Application::significantTimeChange() {
    if (_delegate) _delegate->applicationSignificantTimeChange(this);
    post(UIApplicationSignificantTimeChangeNotification);
}

Window* Application::keyWindow() const { return Window::keyWindow(); }

const std::vector<Window*>& Application::windows() const { return Window::windows(); }

Rect Application::statusBarFrame() const { return DeviceProfile::current().statusBarFrame(); }

InterfaceOrientation Application::statusBarOrientation() const { return DeviceProfile::current().orientation; }

bool Application::isStatusBarHidden() const { return DeviceProfile::current().statusBarHidden; }

void Application::setStatusBarHidden(bool hidden) {
    // A changed copy of the whole profile is put back, so the other settings keep their values.
    DeviceProfile profile = DeviceProfile::current();
    profile.statusBarHidden = hidden;
    DeviceProfile::setCurrent(profile);
}

void Application::pumpEvents() {
    if (!Platform::videoStarted()) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        const double now = RefreshClock::monotonicNow();
        // Read again for each event, since handling the one before may have closed or changed the
        // key window.
        Window* window = keyWindow();
        // SDL reports positions in window pixels; the views think in points.
        auto toPoints = [&](float x, float y) -> Point {
            if (!window) return {x, y};
            SDL_Window* native = SDL_GetWindowFromID(event.type == SDL_MOUSEMOTION ? event.motion.windowID
                                                                                    : event.button.windowID);
            int w = 0, h = 0;
            if (native) SDL_GetWindowSize(native, &w, &h);
            const Size size = window->bounds().size;
            // A missing or empty native window would mean dividing by zero, so the position passes
            // unscaled. Otherwise a 960 pixel wide window showing 480 points turns x = 300 into
            // 150.
            if (w <= 0 || h <= 0) return {x, y};
            return {x * size.width / static_cast<float>(w), y * size.height / static_cast<float>(h)};
        };
        // SDL gives finger positions as fractions of the window: 0.5 across 480 points is 240.
        // Without a key window the size is zero and so is the point.
        auto fingerPoint = [&](float nx, float ny) -> Point {
            const Size size = window ? window->bounds().size : Size{};
            return {nx * size.width, ny * size.height};
        };
        switch (event.type) {
            case SDL_QUIT: terminate(); break;
            case SDL_APP_LOWMEMORY: receiveMemoryWarning(); break;
            case SDL_WINDOWEVENT:
                switch (event.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        // The pointer goes with the focus: a button let go over another window
                        // never comes back, so a drag under way ends now, as a device cancels
                        // touches when something takes the screen.
                        _touches.cancelAll(now);
                        resignActive();
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED: becomeActive(); break;
                    case SDL_WINDOWEVENT_MINIMIZED:
                        _touches.cancelAll(now);
                        enterBackground();
                        break;
                    case SDL_WINDOWEVENT_RESTORED:
                        // Both steps are needed after minimizing, because becomeActive() refuses
                        // the Background state. If the application was not in the background, the
                        // first does nothing.
                        enterForeground();
                        becomeActive();
                        break;
                    case SDL_WINDOWEVENT_CLOSE: terminate(); break;
                    case SDL_WINDOWEVENT_EXPOSED:
                        // Uncovered pixels are lost without a compositor: the damage has a game whose
                        // frames are stopped draw its still frame again.
                        if (window) window->addDamage(window->bounds());
                        break;
                    default: break;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                // SDL also makes mouse events out of touches, marked SDL_TOUCH_MOUSEID; taking
                // those as well would count one finger twice.
                if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT)
                    _touches.began(TouchTracker::kMouseId, toPoints(event.button.x, event.button.y), now);
                break;
            case SDL_MOUSEMOTION:
                // Motion counts only with the left button held: a hovering pointer is not a touch.
                if (event.motion.which != SDL_TOUCH_MOUSEID && (event.motion.state & SDL_BUTTON_LMASK))
                    _touches.moved(TouchTracker::kMouseId, toPoints(event.motion.x, event.motion.y), now);
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.which != SDL_TOUCH_MOUSEID && event.button.button == SDL_BUTTON_LEFT)
                    _touches.ended(TouchTracker::kMouseId, toPoints(event.button.x, event.button.y), now);
                break;
            case SDL_FINGERDOWN:
                // The finger's own id keeps several touches apart until each one ends.
                _touches.began(event.tfinger.fingerId, fingerPoint(event.tfinger.x, event.tfinger.y), now);
                break;
            case SDL_FINGERMOTION:
                _touches.moved(event.tfinger.fingerId, fingerPoint(event.tfinger.x, event.tfinger.y), now);
                break;
            case SDL_FINGERUP:
                _touches.ended(event.tfinger.fingerId, fingerPoint(event.tfinger.x, event.tfinger.y), now);
                break;
            case SDL_TEXTINPUT: Keyboard::typeText(event.text.text); break;
            case SDL_KEYDOWN: pressKey(event.key.keysym.sym); break;
            default: break;
        }
    }
    // Polled once per pump, after the queue is empty, whether or not an event came.
    Accelerometer::sharedAccelerometer()->pollInputs(RefreshClock::monotonicNow());
}

void Application::setIdleTimerDisabled(bool disabled) {
    _idleTimerDisabled = disabled;
    applyScreenSaver();
}

void Application::setScreenHeldOn(const void* holder, bool held) {
    if (held) _screenHolders.insert(holder);
    else _screenHolders.erase(holder);
    // Looked at afresh after every change: letting go of one hold must not bring the screen saver
    // back while another reason remains.
    applyScreenSaver();
}

// The screen saver stands for the idle timer: off while a party is under way or a hold keeps the screen on.
void Application::applyScreenSaver() const {
    if (!Platform::videoStarted()) return;
    if (_idleTimerDisabled || isScreenHeldOn()) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

}  // namespace host
