#include "game/app/AppDelegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "attribution/TRLActivityHandler.h"
#include "attribution/Trail.h"
#include "base/fs/Bundle.h"
#include "base/fs/Directories.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "base/value/UserDefaults.h"
#include "engine-extras/menus/GXMenuItemSprite.h"
#include "engine-extras/movie/GXMoviePlayer.h"
#include "engine-extras/movie/GXMoviePlayerIOS.h"
#include "engine/director/GXGLView.h"
#include "engine/director/GXGlobals.h"
#include "engine/scene/GXScene.h"
#include "game/app/SproutKitService.h"
#include "game/assets/AssetManager.h"
#include "game/play/GameplayLayer.h"
#include "game/scenes/IntroMovieScene.h"
#include "game/scenes/LoadingLayer.h"
#include "game/scenes/MainMenuLayer.h"
#include "game/support/DelayedBlocks.h"
#include "host/Application.h"
#include "host/DeviceProfile.h"
#include "host/ManualClock.h"
#include "host/Screenshot.h"
#include "host/movie/MoviePlayer.h"

namespace {

// The game launched as the entry launches it, on the phone, with a manual display clock; no service
// can reach a real server.
class GameLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        host::ManualClock::install();
        host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(host::DeviceKind::Phone));
        // Every service's server is a closed local port.
        for (const char* endpoint : {"TrailBaseURL", "SettingsEndpoint", "ConfigureEndpoint"}) {
            setenv(endpoint, "http://127.0.0.1:9/", 1);
        }
        // A process launches once (its services live for the process); ctest runs each test in a
        // process of its own.
        static bool launched = false;
        if (launched || host::Application::sharedApplication()) GTEST_SKIP() << "one launch per process: run this test alone";
        launched = true;
        // A first launch: preferences of its own, not those earlier tests of the process left.
        base::setHomeDirectory(home.path());
        base::UserDefaults::resetStandardUserDefaults();
        ownHome = true;
        app = host::Application::create(&delegate);
        ASSERT_TRUE(app);
    }
    void TearDown() override {
        GXMoviePlayer::cancelPlaying();
        GXMoviePlayer::setDelegate(nullptr);
        DelayedBlocks::shared().cancelAll();
        GXDirector::sharedDirector()->end();
        host::ManualClock::uninstall();
        if (ownHome) {
            base::UserDefaults::resetStandardUserDefaults();
            base::setHomeDirectory({});
        }
    }

    base::testing::TemporaryDirectory home;
    bool ownHome = false;

    // The walks through the screens need the generated pictures and movie in the main bundle.
    static bool hasGeneratedResources() {
        const std::filesystem::path bundle = base::Bundle::mainBundle()->bundlePath();
        return std::filesystem::exists(bundle / "Start.plist") && std::filesystem::exists(bundle / "birthday_intro.m4v");
    }
    // Lets the movie's decoder get ahead of the manual clock.
    static void bufferMovie() {
        if (host::MoviePlayer* player = GXMoviePlayer::sharedPlayer()->moviePlayer()) player->waitUntilBuffered(20);
    }
    bool launch() {
        if (!app->launch()) return false;
        delegate.director()->view()->surface()->setKeepsLastFrame(true);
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
    // Frames until done, at most limit of them; waits a little each time for work on other threads.
    bool framesUntil(const std::function<bool()>& done, int limit) {
        for (int i = 0; i < limit && !done(); ++i) {
            host::ManualClock::advance(1);
            app->runOnce(0.005);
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
    // A finger down and up at a point of the screen in GL coordinates.
    void tap(CGPoint p) {
        const float height = GXDirector::sharedDirector()->winSize().height;
        app->touchTracker().began(1, {p.x, height - p.y}, _touchTime += 1);
        app->touchTracker().ended(1, {p.x, height - p.y}, _touchTime += 0.1);
    }
    void screenshot(const std::string& name) {
        std::filesystem::create_directories(GAME_SCREENSHOTS_DIR);
        std::string error;
        EXPECT_TRUE(host::Screenshot::writePNG(*delegate.director()->view()->surface(),
                                               std::string(GAME_SCREENSHOTS_DIR) + "/" + name, &error))
            << error;
    }

    AppDelegate delegate;
    base::Ref<host::Application> app;

private:
    double _touchTime = 0;
};

TEST_F(GameLaunch, StartsTheServicesInOrderThenTheIntro) {
    base::LogCapture log;
    ASSERT_TRUE(launch());

    // The platform with crash reporting (or, without its key in the Info.plist, the line saying it did not
    // start), then the cross-promotion load, then attribution, then the game's default.
    const std::vector<std::string> lines = log.messages();
    auto lineOf = [&](const std::string& text) {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
        }
        return -1;
    };
    const int platform = std::max(lineOf("Service platform not started"), lineOf("[Tremor] Version"));
    const int promo = lineOf("Cross-promotion is not built yet");
    ASSERT_GE(platform, 0);
    EXPECT_GT(promo, platform);
    EXPECT_EQ(SproutKitService::sharedInstance()->calls().front(), "loadAsync");
    ASSERT_TRUE(Trail::activityHandler());
    EXPECT_EQ(base::UserDefaults::standardUserDefaults()->objectForKey("InstructionsShownCount"), base::Value(0));

    GXDirector* director = delegate.director();
    EXPECT_EQ(director, GXDirector::sharedDirector());
    EXPECT_DOUBLE_EQ(director->animationInterval(), 1.0 / 60);
    EXPECT_EQ(gxContentScaleFactor(), 1.0f);
    EXPECT_TRUE(director->view()->isMultipleTouchEnabled());
    EXPECT_EQ(delegate.window(), host::Window::keyWindow());
    EXPECT_NE(dynamic_cast<IntroMovieScene*>(director->runningScene()), nullptr);
}

TEST_F(GameLaunch, StoredLaunchCountMovesOnce) {
    const base::Ref<base::UserDefaults> defaults = base::UserDefaults::standardUserDefaults();
    struct Case {
        base::Value stored;
        base::Value launches;
    } cases[] = {{base::Value(), base::Value(0)}, {base::Value(7), base::Value(7)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.isNull() ? "first launch" : "stored 7");
        defaults->removeObjectForKey("number_of_launches");
        defaults->setObject(c.stored, "LaunchCountKey");
        AppDelegate::startServices();
        EXPECT_EQ(defaults->objectForKey("number_of_launches"), c.launches);
        EXPECT_TRUE(defaults->objectForKey("LaunchCountKey").isNull());
    }
}

TEST_F(GameLaunch, LifeCycleReachesTheDirector) {
    ASSERT_TRUE(launch());
    GXDirector* director = delegate.director();
    app->resignActive();
    EXPECT_TRUE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->animationInterval(), 0.25);
    app->becomeActive();
    EXPECT_FALSE(director->isPaused());
    EXPECT_TRUE(director->nextDeltaTimeZero());
    director->setNextDeltaTimeZero(false);
    app->significantTimeChange();
    EXPECT_TRUE(director->nextDeltaTimeZero());
    app->enterBackground();
    EXPECT_FALSE(director->isAnimating());
    app->enterForeground();
    EXPECT_TRUE(director->isAnimating());
}

TEST_F(GameLaunch, TheMoviesEndLeadsToTheStartScreen) {
    if (!hasGeneratedResources()) GTEST_SKIP() << "the generated resources are not in the main bundle";
    ASSERT_TRUE(launch());
    // The generated movie lasts a few seconds.
    EXPECT_TRUE(framesUntil(
        [] {
            bufferMovie();
            return runningLayer<MainMenuLayer>() != nullptr;
        },
        60 * 30));
}

TEST_F(GameLaunch, FromTheIntroThroughTheStartScreenAndLoadingIntoThePlayScene) {
    if (!hasGeneratedResources()) GTEST_SKIP() << "the generated resources are not in the main bundle";
    ASSERT_TRUE(launch());
    for (int i = 0; i < 60; ++i) {
        bufferMovie();
        frame();
    }
    screenshot("1-intro.png");

    // A tap skips the movie; the start screen cross-fades in within 0.5 s.
    tap({240, 160});
    frames(2);
    EXPECT_EQ(runningLayer<MainMenuLayer>(), nullptr);
    ASSERT_TRUE(framesUntil([] { return runningLayer<MainMenuLayer>() != nullptr; }, 40));
    frames(10);
    screenshot("2-start-screen.png");

    MainMenuLayer* start = runningLayer<MainMenuLayer>();
    const CGPoint play = start->playButton()->convertToWorldSpace(CGPointZero);
    const CGSize size = start->playButton()->contentSize();
    tap({play.x + size.width / 2, play.y + size.height / 2});
    EXPECT_FALSE(start->playButton()->isEnabled());
    // 0.3 s, then a 0.4 s cross-fade.
    ASSERT_TRUE(framesUntil([] { return runningLayer<LoadingLayer>() != nullptr; }, 60));
    framesUntil([] { return runningLayer<LoadingLayer>()->texturesToLoad().size() < 12; }, 600);
    screenshot("3-loading.png");

    ASSERT_TRUE(framesUntil([] { return runningLayer<GameplayLayer>() != nullptr; }, 60 * 20));
    frames(90);
    screenshot("4-play.png");
}

}  // namespace
