#include "game/app/AppDelegate.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "analytics/Tally.h"
#include "attribution/TRLConfig.h"
#include "attribution/TRLUtil.h"
#include "attribution/Trail.h"
#include "audio/AUSimpleAudio.h"
#include "base/fs/Bundle.h"
#include "base/text/Log.h"
#include "base/thread/DispatchSemaphore.h"
#include "base/value/Exception.h"
#include "base/value/UserDefaults.h"
#include "crash/Tremor.h"
#include "engine-extras/transitions/GXTransitionCrossFade.h"
#include "engine/director/GXGLView.h"
#include "engine/textures/GXTexture2D.h"
#include "game/app/ShaderWarmUp.h"
#include "game/scenes/IntroMovieScene.h"
#include "game/scenes/MainMenuLayer.h"
#include "host/Application.h"
#include "host/DeviceProfile.h"
#include "platform/Loom.h"
#include "xpromo/SproutKitService.h"

namespace {

// The analytics client archives its queues on its own queue when the application terminates, and the
// process ends as soon as the main loop returns: that write was cut short (a stray temporary file, the
// newest records kept only by luck). Its queue is given this long to finish its requests (the flush of the
// way out). A slow server holds the queue in a request for up to its time-out, and the records made on the
// way out ("App Closed") wait behind it, so after that the requests are ended and the archive has the rest.
constexpr double kAnalyticsRequestTime = 1.5;
constexpr double kAnalyticsArchiveTime = 1.0;
// How long a skipped intro waits for the start screen's pictures from the texture loader before the
// screen is made anyway (it then waits only for the decodes under way). They take tens of milliseconds.
constexpr double kStartPicturesPatience = 0.25;

}  // namespace

void AppDelegate::waitForAnalyticsToFinish() {
    Tally* tally = Tally::sharedInstance();
    if (!tally) return;
    auto finished = base::make<base::DispatchSemaphore>(0);
    tally->serialQueue()->async([finished] { finished->signal(); });
    if (finished->wait(kAnalyticsRequestTime)) return;
    tally->cancelRequests();
    if (!finished->wait(kAnalyticsArchiveTime)) base::log("Analytics still busy at exit; its last records may be lost");
}

AppDelegate::~AppDelegate() {
    if (_director) _director->end();
    _window = nullptr;
    // The audio engine closes its context and device while OpenAL is still there; left to the process's
    // end, OpenAL finds the device open. After the director, whose scenes still let go of their sounds.
    AUSimpleAudio::end();
    waitForAnalyticsToFinish();
}

void AppDelegate::startServices() {
    // The service platform with the crash-reporting kit. Without its key in the Info.plist it starts
    // nothing; the game goes on either way.
    try {
        Loom::with({Tremor::kitClass()});
    } catch (const base::Exception& e) {
        base::log("Service platform not started: %s", e.reason().c_str());
    }

    const base::Ref<base::UserDefaults> defaults = base::UserDefaults::standardUserDefaults();
    if (const int64_t launches = defaults->integerForKey("LaunchCountKey"); launches != 0) {
        defaults->setInteger(launches, "number_of_launches");
        defaults->removeObjectForKey("LaunchCountKey");
    }

    SproutKitService* promo = SproutKitService::sharedInstance();
    promo->loadAsync();

    // The attribution server: the environment's "TrailBaseURL", else the Info.plist's "Trail" → "BaseURL",
    // else the client's own (as the platform finds its endpoints).
    std::string trailURL;
    if (const char* fromEnvironment = std::getenv("TrailBaseURL")) {
        trailURL = fromEnvironment;
    } else if (const base::Value& fromInfo =
                   base::Bundle::mainBundle()->objectForInfoDictionaryKey("Trail")["BaseURL"];
               fromInfo.isString()) {
        trailURL = fromInfo.stringValue();
    }
    if (auto url = base::URL::fromString(trailURL); !trailURL.empty() && url) TRLUtil::setBaseUrl(*url);
    base::Ref<TRLConfig> config = TRLConfig::configWithAppToken(kAppToken, TRLEnvironmentProduction);
    config->setDelegate(promo);
    Trail::appDidLaunch(config.get());

    defaults->registerDefaults(base::Value::dictionary({{"InstructionsShownCount", 0}}));
}

void AppDelegate::introFinished() {
    // An intro skipped at once comes before the start screen's pictures, asked for at launch: the screen
    // is made when they have come, so that no frame decodes them (the white screen stays meanwhile).
    MainMenuLayer::afterPicturesLoaded(
        [] {
            // What the warm-up has not drawn yet is drawn now, on the white screen, not in the cross-fade.
            ShaderWarmUp::finish();
            GXDirector::sharedDirector()->replaceScene(
                GXTransitionCrossFade::transitionWithDuration(0.5f, MainMenuLayer::scene().get()).get());
        },
        kStartPicturesPatience);
}

bool AppDelegate::applicationDidFinishLaunchingWithOptions(host::Application*) {
    startServices();

    const host::Size screen = host::DeviceProfile::current().screenSize;
    _window = host::Window::windowWithFrame({{0, 0}, screen});
    base::Ref<GXGLView> view = GXGLView::viewWithFrame(CGRectMake(0, 0, screen.width, screen.height),
                                                       kGXColorFormatRGB565, 0, false, nullptr, false, 0);
    if (!view) {
        std::fprintf(stderr, "darir: no OpenGL ES 2.0 surface could be made\n");
        return false;
    }
    view->setMultipleTouchEnabled(true);

    _director = GXDirector::sharedDirector();
    _director->setWantsFullScreenLayout(true);
    _director->setAnimationInterval(1.0 / 60);
    _director->setView(view);
    _director->setDelegate(this);
    _director->setProjection(kGXDirectorProjection2D);
    _director->enableRetinaDisplay(true);

    _navController =
        host::NavigationController::navigationControllerWithRootViewController(base::Ref<host::ViewController>(_director));
    _navController->setNavigationBarHidden(true);
    _window->setRootViewController(_navController);
    _window->makeKeyAndVisible();

    GXTexture2D::setDefaultAlphaPixelFormat(kGXPixelFormatRGBA8888);
    _director->runWithScene(IntroMovieScene::sceneWithMovieFile(kIntroMovie, &AppDelegate::introFinished).get());
    // The start screen's pictures load while the intro plays.
    MainMenuLayer::loadPicturesAhead();
    // The GL driver compiles for the cross-fade's and the start screen's drawing while the intro plays.
    ShaderWarmUp::start();
    return true;
}

void AppDelegate::applicationWillResignActive(host::Application*) { GXDirector::sharedDirector()->pause(); }
void AppDelegate::applicationDidBecomeActive(host::Application*) { GXDirector::sharedDirector()->resume(); }
void AppDelegate::applicationDidReceiveMemoryWarning(host::Application*) {
    GXDirector::sharedDirector()->purgeCachedData();
}
void AppDelegate::applicationDidEnterBackground(host::Application*) { GXDirector::sharedDirector()->stopAnimation(); }
void AppDelegate::applicationWillEnterForeground(host::Application*) {
    GXDirector::sharedDirector()->startAnimation();
}
// A desktop quit is the player leaving the game. On the phone the game always resigns and goes to the
// background before it ends, and the services count on it: the analytics flush and its "App Closed" event,
// the attribution's time spent. So they hear the same here, then the director ends.
void AppDelegate::applicationWillTerminate(host::Application* application) {
    // The records are on disk first: the background's flush may wait on a slow server past the exit.
    if (Tally* tally = Tally::sharedInstance()) {
        tally->serialQueue()->async([tally = base::Ref<Tally>(tally)] { tally->archive(); });
    }
    if (application) application->enterBackground();
    GXDirector::sharedDirector()->end();
}
void AppDelegate::applicationSignificantTimeChange(host::Application*) {
    GXDirector::sharedDirector()->setNextDeltaTimeZero(true);
}
