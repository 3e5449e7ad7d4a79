// Test fixture: the real game launched as its entry launches it, on a headless phone window with the
// manual display clock, frames run by hand and fingers injected in GL points. One launch per process,
// as its first test.
// Main thread; tests only.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/fs/Bundle.h"
#include "base/fs/Directories.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/net/testing/TestHome.h"
#include "base/value/UserDefaults.h"
#include "engine-extras/movie/GXMoviePlayer.h"
#include "engine-extras/movie/GXMoviePlayerIOS.h"
#include "engine/director/GXGLView.h"
#include "engine/director/GXGlobals.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/testing/LoadsLanded.h"
#include "game/app/AppDelegate.h"
#include "game/app/ShaderWarmUp.h"
#include "game/support/DelayedBlocks.h"
#include "host/Application.h"
#include "host/DeviceProfile.h"
#include "host/ManualClock.h"
#include "host/Screenshot.h"
#include "host/Window.h"
#include "host/movie/MoviePlayer.h"

namespace gametesting {

// The game launched as the entry launches it, on the phone (or the device a test names), with a
// manual display clock; no service can reach a real server.
class GameLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        host::ManualClock::install();
        host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(deviceKind()));
        // Every service's server is a closed local port.
        for (const char* endpoint : {"TrailBaseURL", "SettingsEndpoint", "ConfigureEndpoint", "TallyServerURL"}) {
            setenv(endpoint, "http://127.0.0.1:9", 1);
        }
        setenv("SproutKitBaseURL", "http://127.0.0.1:9/api/", 1);
        // A process launches once, before any other test: the services live for the process, and the
        // tests before would have started them already. ctest runs each test in a process of its own.
        static bool launched = false;
        if (launched || host::Application::sharedApplication() || anotherTestRan()) {
            GTEST_SKIP() << "one launch per process: run this test alone";
        }
        launched = true;
        // A first launch: preferences of its own, not those earlier tests of the process left.
        base::testing::useTestHome(home.path());
        base::UserDefaults::resetStandardUserDefaults();
        ownHome = true;
        app = host::Application::create(&delegate);
        ASSERT_TRUE(app);
    }
    void TearDown() override {
        // The tests after this one in the process start from rest. The intro is told nothing first: a
        // cancelled intro is a skipped one, which asks for the start screen once its pictures come, and
        // they would come from the loader in the next test.
        GXMoviePlayer::setDelegate(nullptr);
        GXMoviePlayer::cancelPlaying();
        DelayedBlocks::shared().cancelAll();
        // The warm-up goes (the next one starts only once it is over), and the director leaves the
        // game's window while it still has its view: it disappears, so the next test's window makes it
        // appear and start animating again.
        ShaderWarmUp::finish();
        if (host::Window* window = delegate.window()) window->setRootViewController(nullptr);
        GXDirector::sharedDirector()->end();
        host::ManualClock::uninstall();
        if (ownHome) {
            base::UserDefaults::resetStandardUserDefaults();
            base::testing::useTestHome({});
        }
        // The next test of the process finds the phone again.
        host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(host::DeviceKind::Phone));
    }

    // The device the game is launched on.
    [[nodiscard]] virtual host::DeviceKind deviceKind() const { return host::DeviceKind::Phone; }

    base::testing::TemporaryDirectory home;
    bool ownHome = false;

    // Whether a test of the process has run before this one.
    static bool anotherTestRan() {
        const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
        for (int s = 0; s < unit->total_test_suite_count(); ++s) {
            const ::testing::TestSuite* suite = unit->GetTestSuite(s);
            for (int t = 0; t < suite->total_test_count(); ++t) {
                const ::testing::TestInfo* test = suite->GetTestInfo(t);
                if (test != unit->current_test_info() && test->result()->start_timestamp() != 0) return true;
            }
        }
        return false;
    }

    // The walks through the screens need the generated pictures and movie in the main bundle.
    static bool hasGeneratedResources() {
        const std::filesystem::path bundle = base::Bundle::mainBundle()->bundlePath();
        return std::filesystem::exists(bundle / "Start.plist") && std::filesystem::exists(bundle / "birthday_intro.m4v");
    }
    // Lets the movie's decoder get ahead of the manual clock.
    static void bufferMovie() {
        if (host::MoviePlayer* player = GXMoviePlayer::sharedPlayer()->moviePlayer()) player->waitUntilBuffered(20);
    }
    // The game launched; from here on its frames are drawn unseen (see Whole).
    bool launch() {
        if (!app->launch()) return false;
        delegate.director()->view()->surface()->setKeepsLastFrame(true);  // a window's frames are read after they show
        host::GLSurface* surface = headlessSurface();
        if (!surface) return true;
        _wholeWidth = surface->width();
        _wholeHeight = surface->height();
        if (!surface->resize(1, 1)) {
            ADD_FAILURE() << "the game window's drawable cannot be made one pixel";
            return false;
        }
        return true;
    }
    // One frame: a display refresh, then the main loop's queued work (texture call backs and the like).
    void frame() {
        host::ManualClock::advance(1);
        app->runOnce(0);
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i) frame();
    }
    // Frames until done, at most limit of them. Each waits a little for work on other threads, and for
    // the texture loads under way to call back, however long a busy machine takes to decode them: the
    // game sees its pictures come after as many frames on any machine. Frames run on meanwhile would
    // spend the limit (and the machine) on a loading screen, or a start screen's patience for its pictures.
    bool framesUntil(const std::function<bool()>& done, int limit, base::testing::Where where = {}) {
        for (int i = 0; i < limit && !done(); ++i) {
            host::ManualClock::advance(1);
            app->runOnce(0.005);
            if (!gxtest::loadsLanded(where)) {
                ADD_FAILURE() << "texture loads still under way";
                return false;
            }
        }
        return done();
    }
    template <class T>
    static T* runningLayer() {
        GXScene* scene = GXDirector::sharedDirector()->runningScene();
        if (!scene || !scene->children()) return nullptr;
        for (base::Object* child : *scene->children()) {
            if (auto* layer = dynamic_cast<T*>(child)) return layer;
        }
        return nullptr;
    }
    // One finger at points of the screen in GL coordinates (origin bottom left).
    void down(CGPoint p) { app->touchTracker().began(1, toView(p), _touchTime += 1); }
    void move(CGPoint p) { app->touchTracker().moved(1, toView(p), _touchTime += 0.05); }
    void up(CGPoint p) { app->touchTracker().ended(1, toView(p), _touchTime += 0.1); }
    void tap(CGPoint p) {
        down(p);
        up(p);
    }
    // From a to b in steps, released at b.
    void drag(CGPoint a, CGPoint b, int steps = 4) {
        down(a);
        for (int i = 1; i <= steps; ++i) move({a.x + (b.x - a.x) * i / steps, a.y + (b.y - a.y) * i / steps});
        up(b);
    }
    // The frame as it stands, drawn whole into <build>/screenshots/<name>; null when it cannot be read. A golden
    // picture is checked against it, not against the frame drawn and read once more.
    base::Ref<host::Image> screenshot(const std::string& name) {
        std::filesystem::create_directories(GAME_SCREENSHOTS_DIR);
        const Whole whole(*this);
        base::Ref<host::Image> frame = host::Screenshot::imageOfSurface(*delegate.director()->view()->surface());
        std::string error = "cannot read the surface's pixels";
        const std::string path = std::string(GAME_SCREENSHOTS_DIR) + "/" + name;
        EXPECT_TRUE(frame && host::Screenshot::writePNG(*frame, path, &error)) << error;
        return frame;
    }

    static host::Point toView(CGPoint p) { return {p.x, GXDirector::sharedDirector()->winSize().height - p.y}; }

    AppDelegate delegate;
    base::Ref<host::Application> app;

private:
    // Once launched, the game window's frames are drawn into a drawable of one pixel: the game makes
    // every GL call of its frames as ever, and its render textures (a cross-fade's pictures of its
    // scenes) fill their own framebuffers, but the software rasteriser fills one pixel of the window's
    // instead of millions. Only a frame that is read (a screenshot, a golden picture) is drawn again
    // whole, while a Whole lives: a retina window of 2436 x 1125 or 2048 x 1536 took most of a party's
    // minutes to fill on a busy machine. The view keeps its size in points and pixels throughout.
    class Whole {
    public:
        explicit Whole(GameLaunch& launch) : _launch(launch), _surface(launch.headlessSurface()) {
            if (_surface && _launch._wholeWidth > 0 &&
                !_surface->resize(_launch._wholeWidth, _launch._wholeHeight)) {
                ADD_FAILURE() << "the game window's drawable cannot get its size back";
                _surface = nullptr;
            }
            _launch.showWhole();
        }
        ~Whole() {
            if (_surface && _launch._wholeWidth > 0 && !_surface->resize(1, 1))
                ADD_FAILURE() << "the game window's drawable cannot be made one pixel";
        }
        Whole(const Whole&) = delete;
        Whole& operator=(const Whole&) = delete;

    private:
        GameLaunch& _launch;
        base::Ref<host::GLSurface> _surface;
    };
    // The game window's drawable when it is off screen (a window's would change its size); null before launch.
    host::GLSurface* headlessSurface() {
        GXGLView* view = delegate.director() ? delegate.director()->view() : nullptr;
        host::GLSurface* surface = view ? view->surface() : nullptr;
        return surface && surface->isHeadless() ? surface : nullptr;
    }
    // The frame as it stands drawn again, as the display would show it next.
    void showWhole() {
        GXGLView* view = delegate.director() ? delegate.director()->view() : nullptr;
        if (view && GXDirector::sharedDirector()->view() == view && GXDirector::sharedDirector()->redrawFrame())
            view->swapBuffers();
    }

    int _wholeWidth = 0, _wholeHeight = 0;  // the drawable's size in pixels at launch
    double _touchTime = 0;
};

}  // namespace gametesting
