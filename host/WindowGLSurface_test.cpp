#include "host/WindowGLSurface.h"

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/Application.h"
#include "host/HeadlessGLSurface.h"
#include "host/Platform.h"
#include "host/Screenshot.h"
#include "host/TextField.h"
#include "host/Window.h"
#include "host/testing/ClearReadBack.h"

namespace host {
namespace {

// SDL's offscreen driver gives real SDL windows with EGL contexts and no display.
base::Ref<WindowGLSurface> offscreenWindow(GLSurfaceConfig config) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    if (!Platform::startVideo(&error)) return nullptr;
    auto surface = WindowGLSurface::create(config, &error);
    EXPECT_TRUE(surface) << error;
    return surface;
}

// Headless surfaces share EGL's software device with SDL's offscreen windows: one made before a window
// opens and closes, and one made after, still draw and read back.
TEST(WindowGLSurface, HeadlessSurfacesStillDrawAfterAWindowCloses) {
    const GLSurfaceConfig config{.color = ColorFormat::RGBA8, .width = 4, .height = 4};
    std::string error;
    auto before = HeadlessGLSurface::create(config, &error);
    ASSERT_TRUE(before) << error;
    if (!offscreenWindow(config)) GTEST_SKIP() << "no SDL offscreen video here";
    auto after = HeadlessGLSurface::create(config, &error);
    ASSERT_TRUE(after) << error;

    hosttest::expectClearsAndReadsBack(*before);
    hosttest::expectClearsAndReadsBack(*after);
}

TEST(WindowGLSurface, DrawsPresentsAndKeepsTheLastFrame) {
    auto surface = offscreenWindow({.color = ColorFormat::RGBA8, .width = 16, .height = 8});
    if (!surface) GTEST_SKIP() << "no SDL offscreen video here";
    EXPECT_FALSE(surface->isHeadless());
    EXPECT_EQ(surface->width(), 16);
    EXPECT_EQ(surface->height(), 8);
    EXPECT_EQ(WindowGLSurface::withWindowID(SDL_GetWindowID(surface->window())), surface.get());
    // Without a kept copy the presented frame is unknown: the back buffer is not read for it.
    EXPECT_FALSE(surface->keepsContentAfterPresent());
    EXPECT_TRUE(surface->lastFrame().empty());

    surface->setKeepsLastFrame(true);
    ASSERT_TRUE(surface->makeCurrent());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const uint64_t before = Platform::framesPresented();
    EXPECT_TRUE(surface->present());
    EXPECT_EQ(Platform::framesPresented(), before + 1);
    const std::vector<uint8_t> frame = surface->lastFrame();
    ASSERT_EQ(frame.size(), 16u * 8 * 4);
    EXPECT_EQ(frame[1], 255);

    // The loader context lives on another thread with a hidden window of its own.
    auto loader = surface->context()->createSharedContext();
    ASSERT_TRUE(loader);
    EXPECT_TRUE(surface->context()->isCurrent());
    GLuint texture = 0;
    std::thread([&] {
        ASSERT_TRUE(loader->makeCurrent());
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glFlush();
        GLContext::clearCurrent();
    }).join();
    EXPECT_TRUE(glIsTexture(texture));
}

// The kept frame is the one the window showed, at the size it had then: a screenshot taken after a
// resize (the retina switch) and before the next frame is that frame, not a refusal.
TEST(WindowGLSurface, AScreenshotAfterAResizeIsTheLastFrameAtItsOwnSize) {
    auto surface = offscreenWindow({.color = ColorFormat::RGBA8, .width = 16, .height = 8});
    if (!surface) GTEST_SKIP() << "no SDL offscreen video here";
    surface->setKeepsLastFrame(true);
    ASSERT_TRUE(surface->makeCurrent());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(surface->present());
    ASSERT_TRUE(surface->resize(32, 16));
    ASSERT_EQ(surface->width(), 32);

    auto image = Screenshot::imageOfSurface(*surface);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 16);
    EXPECT_EQ(image->height(), 8);
    EXPECT_EQ(image->pixels()[1], 255);
}

// The window opens at its first size, centred, and the retina switch then doubles it: it grows about its
// centre and stays inside the display where it fits, so that no part of the game is off the screen.
TEST(WindowGLSurface, AResizedWindowKeepsItsCentreAndStaysOnTheDisplay) {
    auto surface = offscreenWindow({.color = ColorFormat::RGBA8, .width = 48, .height = 32});
    if (!surface) GTEST_SKIP() << "no SDL offscreen video here";
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(surface->window()), &display), 0);
    const auto centre = [&] {
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(surface->window(), &x, &y);
        SDL_GetWindowSize(surface->window(), &w, &h);
        return std::pair{x + w / 2, y + h / 2};
    };
    const auto before = centre();

    ASSERT_TRUE(surface->resize(96, 64));
    EXPECT_EQ(surface->width(), 96);
    EXPECT_EQ(centre(), before);

    // Wider than the display's free half: it moves in rather than reach past the right edge.
    ASSERT_TRUE(surface->resize(display.w - 10, 64));
    int x = 0, y = 0;
    SDL_GetWindowPosition(surface->window(), &x, &y);
    EXPECT_GE(x, display.x);
    EXPECT_LE(x + display.w - 10, display.x + display.w);

    // Larger than the display: its top left corner stays on it.
    ASSERT_TRUE(surface->resize(display.w + 100, display.h + 100));
    SDL_GetWindowPosition(surface->window(), &x, &y);
    EXPECT_EQ(x, display.x);
    EXPECT_EQ(y, display.y);
}

// A window that opens larger than the display (a tablet on a small screen) keeps its top left corner on it, as a
// resized one does: centred, its top and left edges lay off the screen, out of sight and out of reach of the
// pointer. Its drawable keeps the whole size, and the part past the display's right and bottom is still drawn.
TEST(WindowGLSurface, AWindowOpenedLargerThanTheDisplayKeepsItsTopLeftCornerOnIt) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    if (!Platform::startVideo(&error)) GTEST_SKIP() << "no SDL offscreen video here";
    SDL_Rect display{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &display), 0);
    auto surface = offscreenWindow({.color = ColorFormat::RGBA8, .width = display.w + 200, .height = display.h + 100});
    ASSERT_TRUE(surface);
    int x = 0, y = 0;
    SDL_GetWindowPosition(surface->window(), &x, &y);
    EXPECT_EQ(x, display.x);
    EXPECT_EQ(y, display.y);
    EXPECT_EQ(surface->width(), display.w + 200);
    EXPECT_EQ(surface->height(), display.h + 100);

    // One that fits opens centred, as before.
    auto small = offscreenWindow({.color = ColorFormat::RGBA8, .width = 40, .height = 20});
    ASSERT_TRUE(small);
    SDL_GetWindowPosition(small->window(), &x, &y);
    EXPECT_EQ(x, display.x + (display.w - 40) / 2);
    EXPECT_EQ(y, display.y + (display.h - 20) / 2);
}

struct Recorder : ApplicationDelegate {
    std::vector<std::string> log;
    void applicationWillResignActive(Application*) override { log.push_back("resign"); }
    void applicationDidBecomeActive(Application*) override { log.push_back("active"); }
    void applicationDidEnterBackground(Application*) override { log.push_back("background"); }
    void applicationWillEnterForeground(Application*) override { log.push_back("foreground"); }
    void applicationWillTerminate(Application*) override { log.push_back("terminate"); }
    void applicationDidReceiveMemoryWarning(Application*) override { log.push_back("memory"); }
};

struct PointView : View {
    std::vector<std::string> log;
    void note(const char* what, const TouchSet& touches) {
        const Point p = touches[0]->locationInView(this);
        log.push_back(std::string(what) + " " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
    }
    void touchesBegan(const TouchSet& t, TouchEvent*) override { note("began", t); }
    void touchesMoved(const TouchSet& t, TouchEvent*) override { note("moved", t); }
    void touchesEnded(const TouchSet& t, TouchEvent*) override { note("ended", t); }
    void touchesCancelled(const TouchSet& t, TouchEvent*) override { note("cancelled", t); }
};

// A launched application whose 480×320 point window, shown by a 48×32 SDL window, is covered by a
// view that records its touches. The window is not yet key and visible: a test may add views first.
class WindowGLSurfaceEvents : public ::testing::Test {
protected:
    void SetUp() override {
        surface = offscreenWindow({.width = 48, .height = 32});
        if (!surface) GTEST_SKIP() << "no SDL offscreen video here";
        app = Application::create(&recorder);
        ASSERT_TRUE(app->launch());
        window = Window::windowWithFrame({{0, 0}, {480, 320}});
        view = base::make<PointView>();
        view->initWithFrame(window->bounds());
        window->addSubview(view);
    }

    void windowEvent(Uint8 which) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = SDL_GetWindowID(surface->window());
        e.window.event = which;
        SDL_PushEvent(&e);
    }
    // A left-button event at window pixel (x, y); motion with the button held.
    void mouse(Uint32 type, int x, int y) {
        const Uint32 id = SDL_GetWindowID(surface->window());
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.windowID = id, e.motion.x = x, e.motion.y = y, e.motion.state = SDL_BUTTON_LMASK;
        } else {
            e.button.windowID = id, e.button.x = x, e.button.y = y, e.button.button = SDL_BUTTON_LEFT;
        }
        SDL_PushEvent(&e);
    }

    base::Ref<WindowGLSurface> surface;
    Recorder recorder;
    base::Ref<Application> app;
    base::Ref<Window> window;
    base::Ref<PointView> view;
};

TEST_F(WindowGLSurfaceEvents, SDLEventsBecomeLifeCycleAndTouches) {
    window->makeKeyAndVisible();
    recorder.log.clear();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    windowEvent(SDL_WINDOWEVENT_MINIMIZED);
    windowEvent(SDL_WINDOWEVENT_RESTORED);
    SDL_Event low{};
    low.type = SDL_APP_LOWMEMORY;
    SDL_PushEvent(&low);
    // Window pixels become points: the 48×32 window shows the 480×320 point screen.
    mouse(SDL_MOUSEBUTTONDOWN, 4, 2);
    mouse(SDL_MOUSEMOTION, 5, 3);
    mouse(SDL_MOUSEBUTTONUP, 6, 3);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    app->runOnce(0);

    EXPECT_EQ(recorder.log, (std::vector<std::string>{"resign", "active", "resign", "background", "foreground",
                                                      "active", "memory", "terminate"}));
    EXPECT_EQ(view->log, (std::vector<std::string>{"began 40,20", "moved 50,30", "ended 60,30"}));
    EXPECT_TRUE(app->isQuitting());
}

// Once the window has lost the focus in the middle of a drag, the button's release may reach another
// window and never come: the drag is cancelled as the focus goes, and the next click is a touch of its own.
TEST_F(WindowGLSurfaceEvents, LosingTheFocusCancelsADragWhoseReleaseMayNeverCome) {
    window->makeKeyAndVisible();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    mouse(SDL_MOUSEBUTTONDOWN, 4, 2);
    mouse(SDL_MOUSEMOTION, 5, 3);
    windowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
    windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
    mouse(SDL_MOUSEBUTTONDOWN, 10, 10);
    mouse(SDL_MOUSEBUTTONUP, 10, 10);
    app->runOnce(0);

    EXPECT_EQ(view->log, (std::vector<std::string>{"began 40,20", "moved 50,30", "cancelled 50,30", "began 100,100",
                                                   "ended 100,100"}));
    EXPECT_EQ(app->touchTracker().activeCount(), 0u);
}

// Without a compositor, what another window covered is lost: an uncovered window is all damage, so a
// game whose frames are stopped draws its still frame again.
TEST_F(WindowGLSurfaceEvents, AnUncoveredWindowIsDrawnAgain) {
    window->makeKeyAndVisible();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    (void)window->takeDamage();
    windowEvent(SDL_WINDOWEVENT_EXPOSED);
    app->runOnce(0);
    EXPECT_EQ(window->damagedRect(), window->bounds());
}

// Fingers arrive in fractions of the window and become points; typed text and the editing keys
// reach the first responder.
TEST_F(WindowGLSurfaceEvents, SDLFingersAndKeysReachTheViews) {
    auto field = TextField::textFieldWithFrame({{0, 0}, {200, 40}});
    view->addSubview(field);
    window->makeKeyAndVisible();
    ASSERT_TRUE(field->becomeFirstResponder());
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    auto finger = [&](Uint32 type, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = 7, e.tfinger.x = x, e.tfinger.y = y;
        SDL_PushEvent(&e);
    };
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    std::strcpy(text.text.text, "ab");
    SDL_PushEvent(&text);
    for (SDL_Keycode key : {SDLK_LEFT, SDLK_BACKSPACE, SDLK_END}) {
        SDL_Event press{};
        press.type = SDL_KEYDOWN;
        press.key.keysym.sym = key;
        SDL_PushEvent(&press);
    }
    text.text.text[0] = 'c', text.text.text[1] = 0;
    SDL_PushEvent(&text);
    finger(SDL_FINGERDOWN, 0.5f, 0.5f);
    finger(SDL_FINGERMOTION, 0.75f, 0.5f);
    finger(SDL_FINGERUP, 0.75f, 0.25f);
    app->runOnce(0);

    EXPECT_EQ(view->log, (std::vector<std::string>{"began 240,160", "moved 360,160", "ended 360,80"}));
    EXPECT_EQ(field->text(), "bc");
    field->resignFirstResponder();
}

}  // namespace
}  // namespace host
