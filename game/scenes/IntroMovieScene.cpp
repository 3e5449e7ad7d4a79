/*
 * Starts a movie and runs a completion when the player reports the end and the scene is on the
 * stage. initWithMovieFile picks the device's file name, registers the scene as delegate and
 * starts playback; the player's reports lead to moviePlaybackFinished. One that comes too early is
 * remembered in _endBeforeEnter and replayed by onEnter.
 */
#include "game/scenes/IntroMovieScene.h"

#include "engine-extras/movie/GXMoviePlayer.h"
#include "engine-extras/movie/GXMoviePlayerIOS.h"
#include "engine/director/GXGlobals.h"
#include "engine/scene/GXLayerColor.h"

base::Ref<IntroMovieScene> IntroMovieScene::sceneWithMovieFile(const std::string& file, Completion completion) {
    auto scene = base::make<IntroMovieScene>();
    if (!scene->initWithMovieFile(file, std::move(completion))) return nullptr;
    return scene;
}

bool IntroMovieScene::initWithMovieFile(const std::string& file, Completion completion) {
    if (!GXScene::init()) return false;
    completionBlock = std::move(completion);
    addChild(GXLayerColor::layerWithColor(gxColor4B{255, 255, 255, 255}).get());
    const std::string movie =
        movieFileForDevice(file, host::DeviceProfile::current().idiom, gxContentScaleFactor());
    // Must come before playMovieWithFile: a movie that cannot play reports its end during that
    // call, and the report would miss this scene.
    GXMoviePlayer::setDelegate(this);
    GXMoviePlayer::playMovieWithFile(movie);
    return true;
}

IntroMovieScene::~IntroMovieScene() {
    // The player borrows its delegate: a scene that goes first must not be told anything.
    if (GXMoviePlayer::sharedPlayer()->delegate() == this) GXMoviePlayer::setDelegate(nullptr);
}

std::string IntroMovieScene::movieFileForDevice(const std::string& file, host::UserInterfaceIdiom idiom,
                                                float contentScale) {
    const size_t dot = file.rfind('.');
    const size_t slash = file.rfind('/');
    // A dot counts only after the last slash: in "a.b/intro" it belongs to the folder, so the file
    // has no extension.
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string base = hasExtension ? file.substr(0, dot) : file;
    const std::string extension = hasExtension ? file.substr(dot + 1) : "";
    const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
    const bool tablet = idiom == host::UserInterfaceIdiom::Pad;

    if (name.find("-iPad") == std::string::npos) {
        if ((tablet && contentScale == 1.0f) || (!tablet && contentScale == 2.0f)) {
            return base + "-iPad" + "." + extension;
        }
    }
    // Without this check a retina tablet would add the suffix a second time to a name that already
    // carries it.
    if (name.find("-iPad-ipadhd") != std::string::npos) return file;
    if (tablet && contentScale == 2.0f) return base + "-iPad-ipadhd" + "." + extension;
    return file;
}

void IntroMovieScene::onEnter() {
    // The base class goes first because moviePlaybackFinished tests isRunning, and would otherwise
    // just put the report off again.
    GXScene::onEnter();
    if (_endBeforeEnter) {
        _endBeforeEnter = false;
        moviePlaybackFinished();
    }
}

void IntroMovieScene::moviePlaybackFinished() {
    if (!completionBlock) return;
    // Replacing a scene that is not running yet would be lost under the scene that runs next.
    if (!isRunning()) {
        _endBeforeEnter = true;
        return;
    }
    // A copy: the completion replaces this scene, which may go before the call returns.
    base::Ref<IntroMovieScene> keep(this);
    // Calling the member itself would destroy the function while it runs if the completion reset
    // completionBlock.
    Completion completion = completionBlock;
    completion();
}
