#include "engine/director/GXDirector.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "engine/actions/GXAnimationCache.h"
#include "engine/director/GXConfiguration.h"
#include "engine/director/GXDirectorDisplayLink.h"
#include "engine/director/GXGLError.h"
#include "engine/director/GXGlobals.h"
#include "engine/director/GXStatsGlyphs.h"
#include "engine/scene/GXLabelProtocol.h"
#include "base/text/Format.h"
#include "engine/math/MatrixStack.h"
#include "engine/gl/GXDrawingPrimitives.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "base/core/AutoreleasePool.h"
#include "base/thread/RunLoop.h"
#include "host/DeviceProfile.h"
#include "host/GLContext.h"

namespace {


bool isTransition(const GXScene* scene) { return scene && scene->isTransitionScene(); }

GXDirector::StatsLabelMaker statsLabelMaker = nullptr;
void (*fontCachePurger)() = nullptr;
constexpr const char* kStatsTextureKey = "gx_fps_images";

void setLabelText(GXNode* node, const std::string& text) {
    if (auto* label = dynamic_cast<GXLabelProtocol*>(node)) label->setString(text);
}

}  // namespace

GXDirector* GXDirector::sharedDirector() {
    // Kept for the life of the process and never destroyed: the texture cache's
    // loader threads may still ask for it while the process runs its exit handlers.
    static base::Ref<GXDirector>& shared = *new base::Ref<GXDirector>(defaultDirector()());
    return shared.get();
}

GXDirector::Maker GXDirector::defaultDirector() {
    return [] { return base::Ref<GXDirector>(base::make<GXDirectorDisplayLink>()); };
}

GXDirector::GXDirector()
    : _scheduler(base::make<GXScheduler>()), _actionManager(base::make<GXActionManager>()) {
    _scheduler->scheduleUpdateForTarget(_actionManager.get(), kGXPrioritySystem, false);
    _runningThread = base::Thread::current();
}

GXDirector::~GXDirector() = default;

std::string GXDirector::description() const {
    char buf[256];
    std::snprintf(buf, sizeof buf, "<%s = %p | Size: %0.f x %0.f, view = %s>", className().c_str(),
                  static_cast<const void*>(this), _winSizeInPoints.width, _winSizeInPoints.height,
                  _view ? _view->description().c_str() : "(null)");
    return buf;
}

void GXDirector::setView(GXGLView* view) {
    if (view == _view.get()) return;
    host::ViewController::setView(base::Ref<host::View>(view));
    _view = view;
    _winSizeInPoints = _winSizeInPixels = view ? view->sizeInPoints() : CGSizeZero;
    if (view) {
        createStatsLabel();
        setGLDefaultValues();
    }
    GXConfiguration::sharedConfiguration()->dumpInfo();
}

void GXDirector::setGLDefaultValues() {
    setAlphaBlending(true);
    setDepthTest(_view && _view->depthFormat() != 0);
    setProjection(_projection);
    glClearColor(0, 0, 0, 1);
}

void GXDirector::setAlphaBlending(bool on) {
    // (ONE, ZERO) switches blending off in the state cache.
    if (on) {
        glStateBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glStateBlendFunc(GL_ONE, GL_ZERO);
    }
}

void GXDirector::setDepthTest(bool on) {
    if (on) {
        glClearDepthf(1.0f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
}

float GXDirector::getZEye() const { return _winSizeInPixels.height / 1.1566f / gxContentScaleFactor(); }

void GXDirector::reshapeProjection(CGSize newWindowSize) {
    _winSizeInPoints = _winSizeInPixels = newWindowSize;
    setProjection(_projection);
}

float GXDirector::contentScaleFactor() const { return gxContentScaleFactor(); }

void GXDirector::setContentScaleFactor(float factor) {
    if (factor == gxContentScaleFactor()) return;
    gxSetContentScaleFactor(factor);
    _winSizeInPixels = CGSize{_winSizeInPoints.width * factor, _winSizeInPoints.height * factor};
    if (_view) updateContentScaleFactor();
    setProjection(_projection);
}

bool GXDirector::enableRetinaDisplay(bool enabled) {
    const float factor = gxContentScaleFactor();
    if ((enabled && factor == 2.0f) || (!enabled && factor == 1.0f)) return true;
    if (!_view || host::DeviceProfile::current().scale == 1.0f) return false;
    setContentScaleFactor(enabled ? 2.0f : 1.0f);
    GXFileUtils::sharedFileUtils()->buildSearchResolutionsOrder();
    createStatsLabel();
    return true;
}

void GXDirector::runWithScene(GXScene* scene) {
    pushScene(scene);
    startAnimation();
}

void GXDirector::pushScene(GXScene* scene) {
    if (!scene) return;
    _sendCleanupToScene = false;
    _scenesStack.emplace_back(scene);
    _nextScene = scene;
}

void GXDirector::replaceScene(GXScene* scene) {
    if (!scene) return;
    if (_scenesStack.empty()) {
        pushScene(scene);
        return;
    }
    _sendCleanupToScene = true;
    _scenesStack.back() = scene;
    _nextScene = scene;
}

void GXDirector::popScene() {
    if (_scenesStack.empty()) return;
    _scenesStack.pop_back();
    if (_scenesStack.empty()) {
        end();
        return;
    }
    _sendCleanupToScene = true;
    _nextScene = _scenesStack.back().get();
}

void GXDirector::popToRootScene() { popToSceneStackLevel(1); }

void GXDirector::popToSceneStackLevel(uint32_t level) {
    if (level == 0) {
        end();
        return;
    }
    if (_scenesStack.size() <= level) return;
    while (_scenesStack.size() > level) {
        const base::Ref<GXScene> top = _scenesStack.back();
        if (top->isRunning()) {
            top->onExitTransitionDidStart();
            top->onExit();
        }
        top->cleanup();
        // Its calls may have changed the stack (or ended the director): this scene goes, wherever it is now.
        const auto it = std::find(_scenesStack.rbegin(), _scenesStack.rend(), top);
        if (it != _scenesStack.rend()) _scenesStack.erase(std::next(it).base());
        // Nor is it coming any more: the calls of the scenes below must not find it, let go.
        if (_nextScene == top.get() && !isSceneInStack(top.get())) _nextScene = nullptr;
    }
    if (!_scenesStack.empty()) _nextScene = _scenesStack.back().get();
    _sendCleanupToScene = false;
}

bool GXDirector::isSceneInStack(const GXScene* scene) const {
    return std::any_of(_scenesStack.begin(), _scenesStack.end(),
                       [scene](const base::Ref<GXScene>& s) { return s.get() == scene; });
}

void GXDirector::setNextScene() {
    // A frame asked for from the scenes' calls waits for the switch to end (see drawScene).
    const bool wasSwitching = std::exchange(_switchingScene, true);
    switchScenes();
    _switchingScene = wasSwitching;
}

void GXDirector::switchScenes() {
    // Back to the scene on stage (pushed over and popped again before a frame, or replaced by
    // itself): it stays as it is. Run out and in again, it lost its actions and timers to the
    // cleanup while it went on being shown.
    if (_runningScene && _nextScene == _runningScene.get() && _runningScene->isRunning()) {
        _nextScene = nullptr;
        return;
    }
    const bool outgoingIsTransition = isTransition(_runningScene.get());
    const bool incomingIsTransition = isTransition(_nextScene);
    // A transition that a pushed scene covers leaves the stack for the scene it was bringing in:
    // popping returns to that scene as the transition would have left it, not to the transition,
    // which would play again. A transition pushed over it too: the covered one runs on inside it
    // and goes with it.
    if (outgoingIsTransition) {
        for (base::Ref<GXScene>& s : _scenesStack) {
            if (s == _runningScene) s = _runningScene->settledScene();
        }
    }
    // A transition entering keeps the outgoing scene on stage; it exits it itself. A scene that
    // popToSceneStackLevel took off the stage has exited already: it gets no second exit. One no
    // longer in the stack is gone for good, whatever the last call asked. Each scene is held through
    // its calls, which may end the director and so let it go.
    if (!incomingIsTransition && _runningScene && _runningScene->isRunning()) {
        const base::Ref<GXScene> outgoing = _runningScene;
        outgoing->onExitTransitionDidStart();
        outgoing->onExit();
        if (_sendCleanupToScene || !isSceneInStack(outgoing.get())) outgoing->cleanup();
    }
    _runningScene = _nextScene;
    _nextScene = nullptr;
    // A finishing transition has already entered its incoming scene; a scene that takes over from
    // a transition left part-way has not, and would otherwise stay frozen, deaf to touches.
    if (const base::Ref<GXScene> incoming = _runningScene;
        incoming && !(outgoingIsTransition && incoming->isRunning())) {
        incoming->onEnter();
        // Not to a scene that its entry took off the stage again.
        if (_runningScene == incoming) incoming->onEnterTransitionDidFinish();
    }
}

void GXDirector::end() {
    // No scene is coming any more, from before the running one exits: its calls must not find one
    // that a pop let go (a transition would take it for its incoming scene and keep that running).
    _nextScene = nullptr;
    // A scene that popToSceneStackLevel took off the stage has exited and been cleaned up already.
    // Held through its calls, which may end the director once more.
    if (const base::Ref<GXScene> running = _runningScene; running && running->isRunning()) {
        running->onExitTransitionDidStart();
        running->onExit();
        running->cleanup();
    }
    _runningScene = nullptr;
    _nextScene = nullptr;
    _scenesStack.clear();
    stopAnimation();
    _delegate = nullptr;
    // Their atlases hold GL objects of the view's context.
    _FPSLabel = _SPFLabel = _drawsLabel = nullptr;
    // Frames, textures and programs go while the view's context still exists, so
    // their GL names are deleted. Animations first: they hold sprite frames.
    GXAnimationCache::purgeSharedAnimationCache();
    GXSpriteFrameCache::purgeSharedSpriteFrameCache();
    GXTextureCache::purgeSharedTextureCache();
    GXShaderCache::purgeSharedShaderCache();
    releaseDrawShader();
    setView(nullptr);
    if (fontCachePurger) fontCachePurger();
    GXFileUtils::sharedFileUtils()->purgeCachedEntries();
    // Also frees the matrix stacks.
    glStateInvalidateCache();
    gxCheckGLError("-[GXDirector end]", __LINE__);
}

void GXDirector::purgeCachedData() {
    // Releasing a texture deletes its GL name, which needs the context current: without one the
    // textures stay for a later purge. The sprite frames stay in any case (and with them their
    // textures): a game asks for the frames of a sheet it loaded once, whenever it needs them.
    if (host::GLContext::current()) GXTextureCache::sharedTextureCache()->removeUnusedTextures();
    GXFileUtils::sharedFileUtils()->purgeCachedEntries();
    if (fontCachePurger) fontCachePurger();
}

CGPoint GXDirector::convertTouchToGL(const host::Touch* touch) {
    if (!touch) return CGPointZero;
    const host::Point p = touch->locationInView(touch->view());
    return convertToGL(CGPoint{p.x, p.y});
}

void GXDirector::startAnimation() { _nextDeltaTimeZero = true; }

void GXDirector::threadMainLoop() {
    base::AutoreleasePool pool;
    startAnimation();
    base::RunLoop::current()->run();
}

void GXDirector::calculateDeltaTime() {
    const auto now = std::chrono::steady_clock::now();
    if (_nextDeltaTimeZero) {
        _dt = 0;
        _nextDeltaTimeZero = false;
    } else {
        _dt = std::max(0.0f, std::chrono::duration<float>(now - _lastUpdate).count());
    }
    _lastUpdate = now;
}

void GXDirector::pause() {
    if (_isPaused) return;
    _oldAnimationInterval = _animationInterval;
    setAnimationInterval(0.25);
    setPaused(true);
}

void GXDirector::resume() {
    if (!_isPaused) return;
    setAnimationInterval(_oldAnimationInterval);
    _lastUpdate = std::chrono::steady_clock::now();
    setPaused(false);
    _dt = 0;
}

void GXDirector::setPaused(bool paused) {
    _isPaused = paused;
    // Copied: an observer may remove itself.
    const auto observers = _pausedObservers;
    for (const auto& [id, observer] : observers) observer(paused);
}

int GXDirector::addPausedObserver(PausedObserver observer) {
    _pausedObservers.emplace_back(_nextObserverId, std::move(observer));
    return _nextObserverId++;
}

void GXDirector::removePausedObserver(int id) {
    std::erase_if(_pausedObservers, [id](const auto& entry) { return entry.first == id; });
}

bool GXDirector::shouldAutorotateToInterfaceOrientation(host::InterfaceOrientation orientation) {
    return _delegate ? _delegate->shouldAutorotateToInterfaceOrientation(orientation) : true;
}

void GXDirector::showStats() {
    _frames += 1;
    _accumDt += _dt;
    if (_displayStats && _accumDt > 0.1f) {
        _frameRate = static_cast<float>(_frames) / _accumDt;
        _frames = 0;
        _accumDt = 0;
        setLabelText(_SPFLabel.get(), base::checkedFormat("%.3f", double(_secondsPerFrame)));
        setLabelText(_FPSLabel.get(), base::checkedFormat("%.1f", double(_frameRate)));
        setLabelText(_drawsLabel.get(), base::checkedFormat("%4lu", static_cast<unsigned long>(gxDrawCount())));
    }
    drawStats();
    gxResetDrawCount();
}

void GXDirector::drawStats() {
    if (!_displayStats) return;
    for (GXNode* label : {_drawsLabel.get(), _FPSLabel.get(), _SPFLabel.get()}) {
        if (label) label->visit();
    }
}

void GXDirector::setStatsLabelMaker(StatsLabelMaker maker) { statsLabelMaker = maker; }
void GXDirector::setFontCachePurger(void (*purger)()) { fontCachePurger = purger; }

void GXDirector::createStatsLabel() {
    GXTextureCache* cache = GXTextureCache::sharedTextureCache();
    if (_FPSLabel && _SPFLabel) {
        _FPSLabel = _SPFLabel = _drawsLabel = nullptr;
        cache->removeTextureForKey(kStatsTextureKey);
        GXFileUtils::sharedFileUtils()->purgeCachedEntries();
    }
    if (!statsLabelMaker) return;
    const GXDeviceType device = GXConfiguration::sharedConfiguration()->runningDevice();
    const bool retina = device == kGXDevicePhoneRetina || device == kGXDeviceTallPhoneRetina ||
                        device == kGXDeviceTabletRetina;
    const base::Ref<host::Image> strip = gxStatsGlyphStrip(retina ? 2 : 1);
    const gxPixelFormat saved = GXTexture2D::defaultAlphaPixelFormat();
    GXTexture2D::setDefaultAlphaPixelFormat(kGXPixelFormatRGBA4444);
    const base::Ref<GXTexture2D> texture = cache->addCGImage(strip.get(), kStatsTextureKey);
    GXTexture2D::setDefaultAlphaPixelFormat(saved);
    if (!texture) return;
    _FPSLabel = statsLabelMaker("00.0", texture.get());
    _SPFLabel = statsLabelMaker("0.000", texture.get());
    _drawsLabel = statsLabelMaker("000", texture.get());
    if (_drawsLabel) _drawsLabel->setPosition(CGPoint{0, 34});
    if (_SPFLabel) _SPFLabel->setPosition(CGPoint{0, 17});
    if (_FPSLabel) _FPSLabel->setPosition(CGPoint{0, 0});
}

void GXDirector::calculateMPF() {
    _secondsPerFrame = std::chrono::duration<float>(std::chrono::steady_clock::now() - _lastUpdate).count();
}
