#include "game/app/AppDelegate.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analytics/Tally.h"

#include "attribution/TRLActivityHandler.h"
#include "attribution/Trail.h"
#include "audio/AUSimpleAudio.h"
#include "audio/engine/AUSoundEngine.h"
#include "audio/manager/AUAudioManager.h"
#include "base/core/NotificationCenter.h"
#include "base/text/Log.h"
#include "base/thread/testing/TurnUntil.h"
#include "base/value/UserDefaults.h"
#include "engine-extras/menus/GXMenuItemSprite.h"
#include "engine/director/GXGLView.h"
#include "engine/director/GXGlobals.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTextureCache.h"
#include "game/app/testing/GameLaunch.h"
#include "game/assets/AssetManager.h"
#include "game/scenes/IntroMovieScene.h"
#include "game/scenes/LoadingLayer.h"
#include "game/scenes/MainMenuLayer.h"
#include "host/Application.h"
#include "host/Image.h"
#include "xpromo/SproutKitService.h"
#include "xpromo/VDDeviceInfo.h"

namespace {

using gametesting::GameLaunch;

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
    // The service starts the library's analytics, which asks at once for search-ads details.
    const int promo = lineOf("ADClient Not Available");
    ASSERT_GE(platform, 0);
    EXPECT_GT(promo, platform);
    EXPECT_EQ(SproutKitService::sharedInstance()->state(), SproutKitState::LoadingAppList);
    // The services name the game by its display name (the cross-promotion's "App Name").
    EXPECT_EQ(VDDeviceInfo::appName(), "Darir");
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
    } cases[] = {{base::Value(), base::Value(1)}, {base::Value(7), base::Value(7)}};
    // The cross-promotion service counts the start it is made in, once per process: the first case.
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

    // A memory warning drops the textures nothing else holds.
    GXTextureCache* textures = GXTextureCache::sharedTextureCache();
    base::Ref<GXTexture2D> held = textures->addCGImage(
        host::Image::imageWithPixels(2, 2, std::vector<uint8_t>(16, 255), host::ImageAlphaInfo::PremultipliedLast).get(), "held");
    (void)textures->addCGImage(host::Image::imageWithPixels(2, 2, std::vector<uint8_t>(16, 255), host::ImageAlphaInfo::PremultipliedLast).get(), "unheld");
    ASSERT_NE(textures->textureForKey("unheld"), nullptr);
    app->receiveMemoryWarning();
    EXPECT_EQ(textures->textureForKey("unheld"), nullptr);
    EXPECT_EQ(textures->textureForKey("held"), held);
    textures->removeTexture(held.get());
}

TEST_F(GameLaunch, QuittingLeavesTheGameAsThePhoneWould) {
    ASSERT_TRUE(launch());
    std::vector<std::string> heard;
    std::vector<base::Ref<base::NotificationObserver>> observers;
    for (std::string_view name : {host::UIApplicationWillResignActiveNotification,
                                  host::UIApplicationDidEnterBackgroundNotification,
                                  host::UIApplicationWillTerminateNotification}) {
        observers.push_back(base::NotificationCenter::defaultCenter()->addObserverForName(
            name, nullptr, nullptr, [&heard, name](base::Notification*) { heard.emplace_back(name); }));
    }
    app->terminate();
    EXPECT_EQ(heard, (std::vector<std::string>{std::string(host::UIApplicationWillResignActiveNotification),
                                                std::string(host::UIApplicationDidEnterBackgroundNotification),
                                                std::string(host::UIApplicationWillTerminateNotification)}));
    EXPECT_EQ(app->applicationState(), host::ApplicationState::Background);
    for (const auto& observer : observers) base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
}

// A server that takes connections and never answers: the system completes them in the backlog of a socket
// no one accepts from. Closing it resets them, so nothing waits on it afterwards.
struct SilentServer {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string url;
    SilentServer() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 16) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
        }
    }
    ~SilentServer() { close(fd); }
};

bool fileHolds(const std::filesystem::path& path, const std::string& text) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    return bytes.find(text) != std::string::npos;
}

// A slow analytics server holds the analytics queue in a request (the launch's decide, the way out's flush)
// for up to a minute; the records of the way out ("App Closed") queued behind it are on disk all the same
// once the game has waited for the analytics on its way out.
TEST_F(GameLaunch, RecordsOfTheWayOutReachTheDiskDespiteASlowServer) {
    SilentServer server;
    ASSERT_FALSE(server.url.empty());
    setenv("TallyServerURL", server.url.c_str(), 1);
    ASSERT_TRUE(launch());
    Tally* tally = Tally::sharedInstance();
    ASSERT_TRUE(tally);
    const std::filesystem::path events = tally->eventsFilePath();
    app->terminate();
    AppDelegate::waitForAnalyticsToFinish();
    EXPECT_TRUE(base::testing::turnUntil([&] { return fileHolds(events, "App Closed"); }, 20));
}

// Left open at the process's end, OpenAL reports the device as not closed.
TEST(GameExit, TheAudioEngineClosesWithTheDelegate) {
    base::Weak<AUSoundEngine> engine;
    {
        AppDelegate delegate;
        engine = AUSimpleAudio::sharedEngine()->soundEngine();
        ASSERT_FALSE(engine.expired());
    }
    EXPECT_TRUE(engine.expired());
    EXPECT_EQ(AUAudioManager::sharedManagerState(), AUAudioManager::kStateNotCreated);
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

// An intro skipped before its first frame comes before the start screen's pictures, asked of the texture
// loader at launch: the screen is made of them once they have come, and neither is decoded twice.
TEST_F(GameLaunch, AnIntroSkippedAtOnceWaitsForTheStartPicturesLoadingAhead) {
    if (!hasGeneratedResources()) GTEST_SKIP() << "the generated resources are not in the main bundle";
    GXTextureCache* cache = GXTextureCache::sharedTextureCache();
    const uint64_t decodedBefore = cache->decodedPictureCount();
    ASSERT_TRUE(launch());
    const CGSize window = GXDirector::sharedDirector()->winSize();
    tap({window.width / 2, window.height / 2});
    // Loaded pictures reach the cache only when the main loop turns: nothing was made of them yet.
    EXPECT_TRUE(MainMenuLayer::picturesInCache().empty());
    EXPECT_EQ(GXDirector::sharedDirector()->nextScene(), nullptr);

    ASSERT_TRUE(framesUntil([] { return runningLayer<MainMenuLayer>() != nullptr; }, 60));
    const std::vector<base::Ref<GXTexture2D>> pictures = MainMenuLayer::picturesInCache();
    ASSERT_EQ(pictures.size(), 2u);  // the sheet, the background
    MainMenuLayer* start = runningLayer<MainMenuLayer>();
    EXPECT_EQ(static_cast<GXSprite*>(start->playButton()->normalImage())->texture(), pictures[0]);
    EXPECT_EQ(static_cast<GXSprite*>(start->children()->objectAtIndex(0))->texture(), pictures[1]);
    EXPECT_EQ(cache->decodedPictureCount() - decodedBefore, 2u);
}

// The notched phone's table background and cloths are not in the loading scene's list: they load beside
// it, so the play scene made after the list finds them cached.
class NotchedPhoneLaunch : public GameLaunch {
protected:
    [[nodiscard]] host::DeviceKind deviceKind() const override { return host::DeviceKind::NotchedPhone; }
};

TEST_F(NotchedPhoneLaunch, TheLoadingSceneLoadsTheTablePicturesItsListDoesNotName) {
    if (!hasGeneratedResources()) GTEST_SKIP() << "the generated resources are not in the main bundle";
    ASSERT_TRUE(launch());
    frames(2);
    const CGSize window = GXDirector::sharedDirector()->winSize();
    tap({window.width / 2, window.height / 2});
    ASSERT_TRUE(framesUntil([] { return runningLayer<MainMenuLayer>() != nullptr; }, 60));
    GXMenuItemSprite* play = runningLayer<MainMenuLayer>()->playButton();
    const CGPoint corner = play->convertToWorldSpace(CGPointZero);
    tap({corner.x + play->contentSize().width / 2, corner.y + play->contentSize().height / 2});
    ASSERT_TRUE(framesUntil([] { return runningLayer<LoadingLayer>() != nullptr; }, 60));
    ASSERT_TRUE(framesUntil(
        [] {
            const LoadingLayer* loading = runningLayer<LoadingLayer>();
            return loading && loading->texturesToLoad().empty() && loading->loading().empty();
        },
        60 * 120));

    std::vector<std::string> pictures{"Background-iPhoneX.png"};
    for (const std::string& theme : AssetManager::sharedInstance()->themeNames()) {
        pictures.push_back(theme + "_Table_cloth-iPhoneX.png");
    }
    ASSERT_EQ(pictures.size(), 4u);
    for (const std::string& picture : pictures) {
        EXPECT_NE(GXTextureCache::sharedTextureCache()->textureForKey(GXFileUtils::sharedFileUtils()->standarizePath(picture)),
                  nullptr)
            << picture;
    }
}

}  // namespace
