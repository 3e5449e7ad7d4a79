// The process-wide director: owns the scene stack, the scheduler and the action
// manager, and once per frame ticks the clock and draws the running scene.
// Main thread only (runningThread). One shared instance, kept for the life of the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "base/thread/Thread.h"
#include "engine/director/GXGLView.h"
#include "engine/math/CGGeometry.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/timing/GXActionManager.h"
#include "engine/timing/GXScheduler.h"
#include "host/ViewController.h"

class GXDirector;
class GXTouchDispatcher;

enum GXDirectorProjection : int32_t {
    kGXDirectorProjection2D = 0,
    kGXDirectorProjection3D = 1,
    kGXDirectorProjectionCustom = 2,
    kGXDirectorProjectionDefault = kGXDirectorProjection3D,
};

// What the director asks of its delegate; every method is optional.
class GXDirectorDelegate {
public:
    virtual ~GXDirectorDelegate() = default;
    // Builds the projection matrices when the projection is custom.
    virtual void updateProjection() {}
    virtual void directorDidReshapeProjection(GXDirector* director) {}
    virtual bool shouldAutorotateToInterfaceOrientation(host::InterfaceOrientation orientation) { return true; }
};

class GXDirector : public host::ViewController {
public:
    // The shared director, created on first call by the default maker.
    static GXDirector* sharedDirector();
    // Makes a director of the class the shared one is made of: a display-link director.
    using Maker = base::Ref<GXDirector> (*)();
    static Maker defaultDirector();
    GXDirector();
    ~GXDirector() override;
    std::string description() const override;

    // View and GL set-up. The view is retained; null detaches it. The view is
    // also this controller's view, which the window installs and shows.
    [[nodiscard]] GXGLView* view() const { return _view.get(); }
    virtual void setView(GXGLView* view);
    void setGLDefaultValues();
    void setAlphaBlending(bool on);
    void setDepthTest(bool on);
    virtual void setViewport() {}
    [[nodiscard]] GXDirectorProjection projection() const { return _projection; }
    virtual void setProjection(GXDirectorProjection projection) {}
    // The eye distance of the 3D projection.
    [[nodiscard]] float getZEye() const;
    virtual void reshapeProjection(CGSize newWindowSize);
    [[nodiscard]] CGSize winSize() const { return _winSizeInPoints; }
    [[nodiscard]] CGSize winSizeInPixels() const { return _winSizeInPixels; }

    // Content scale: pixels per point, process-wide.
    [[nodiscard]] float contentScaleFactor() const;
    void setContentScaleFactor(float factor);
    // False when the screen or view has no retina resolution.
    bool enableRetinaDisplay(bool enabled);

    // View points (origin top left) to GL points and back, through the current
    // projection and model-view matrices.
    virtual CGPoint convertToGL(CGPoint uiPoint) { return CGPointZero; }
    virtual CGPoint convertToUI(CGPoint glPoint) { return CGPointZero; }
    // A touch's location in its own view, in GL points; the origin for no touch.
    CGPoint convertTouchToGL(const host::Touch* touch);

    // The scene stack. Every switch happens at the start of the next frame.
    [[nodiscard]] GXScene* runningScene() const { return _runningScene.get(); }
    [[nodiscard]] GXScene* nextScene() const { return _nextScene; }
    [[nodiscard]] size_t sceneStackCount() const { return _scenesStack.size(); }
    [[nodiscard]] bool isSceneInStack(const GXScene* scene) const;
    virtual void runWithScene(GXScene* scene);
    void pushScene(GXScene* scene);
    // With an empty stack this pushes the scene.
    void replaceScene(GXScene* scene);
    // Popping the last scene ends the director; an empty stack is left alone.
    void popScene();
    void popToRootScene();
    // Level 0 ends the director.
    void popToSceneStackLevel(uint32_t level);
    void setNextScene();
    [[nodiscard]] bool sendCleanupToScene() const { return _sendCleanupToScene; }
    // Tears the engine state down: scenes, view, caches, GL state.
    virtual void end();
    // Drops cached data that nothing else uses.
    void purgeCachedData();

    // The frame.
    virtual void drawScene() {}
    // Draws the current frame once more into the view's framebuffer, without presenting it: the
    // running scene, the notification node and the statistics as they stand, with no clock tick,
    // scene switch or frame counted. For a snapshot of a view whose presented buffer is gone.
    // False when there is nothing to draw into (no view or no GL context).
    virtual bool redrawFrame() { return false; }
    virtual void calculateDeltaTime();
    [[nodiscard]] float deltaTime() const { return _dt; }
    [[nodiscard]] uint32_t totalFrames() const { return _totalFrames; }
    [[nodiscard]] float secondsPerFrame() const { return _secondsPerFrame; }
    [[nodiscard]] float frameRate() const { return _frameRate; }
    [[nodiscard]] bool displayStats() const { return _displayStats; }
    void setDisplayStats(bool on) { _displayStats = on; }
    // Makes one statistics label showing text on the glyph strip (cells of 12 × 32 points from
    // '.'); the node must be a GXLabelProtocol. The character-map label installs its maker; without
    // one the statistics are counted but not shown.
    using StatsLabelMaker = base::Ref<GXNode> (*)(const std::string& text, GXTexture2D* strip);
    static void setStatsLabelMaker(StatsLabelMaker maker);
    // Empties the bitmap-font configurations on purgeCachedData and end; the bitmap-font label
    // installs it.
    static void setFontCachePurger(void (*purger)());
    // The frame-rate, frame-time and draw-count labels (null until a view and a maker exist).
    [[nodiscard]] GXNode* FPSLabel() const { return _FPSLabel.get(); }
    [[nodiscard]] GXNode* SPFLabel() const { return _SPFLabel.get(); }
    [[nodiscard]] GXNode* drawsLabel() const { return _drawsLabel.get(); }
    // Drawn above every scene; any node, retained.
    [[nodiscard]] GXNode* notificationNode() const { return _notificationNode.get(); }
    void setNotificationNode(GXNode* node) { _notificationNode = node; }

    // Clock and pause.
    [[nodiscard]] double animationInterval() const { return _animationInterval; }
    virtual void setAnimationInterval(double seconds) { _animationInterval = seconds; }
    virtual void startAnimation();
    // Starts the clock on the calling thread's run loop and runs that loop until
    // it is stopped. The engine itself never calls this.
    void threadMainLoop();
    virtual void stopAnimation() {}
    [[nodiscard]] bool isAnimating() const { return _isAnimating; }
    // Keeps drawing at four frames a second and skips the scheduler.
    void pause();
    void resume();
    [[nodiscard]] bool isPaused() const { return _isPaused; }
    // Older names.
    [[nodiscard]] bool getIsPaused() const { return isPaused(); }
    void setDisplayFPS(bool on) { setDisplayStats(on); }
    void setOpenGLView(GXGLView* view) { setView(view); }
    [[nodiscard]] GXGLView* openGLView() const { return view(); }
    // Called with the new value whenever "isPaused" changes. Returns an id for removal.
    using PausedObserver = std::function<void(bool isPaused)>;
    int addPausedObserver(PausedObserver observer);
    void removePausedObserver(int id);
    [[nodiscard]] bool nextDeltaTimeZero() const { return _nextDeltaTimeZero; }
    void setNextDeltaTimeZero(bool zero) { _nextDeltaTimeZero = zero; }

    [[nodiscard]] GXScheduler* scheduler() const { return _scheduler.get(); }
    void setScheduler(GXScheduler* scheduler) { _scheduler = scheduler; }
    [[nodiscard]] GXActionManager* actionManager() const { return _actionManager.get(); }
    void setActionManager(GXActionManager* manager) { _actionManager = manager; }
    virtual GXTouchDispatcher* touchDispatcher() const { return nullptr; }
    // Borrowed; cleared by end().
    [[nodiscard]] GXDirectorDelegate* delegate() const { return _delegate; }
    void setDelegate(GXDirectorDelegate* delegate) { _delegate = delegate; }
    // Rotation is answered by the delegate alone: an orientation delegate is accepted and ignored.
    void setInterfaceOrientationDelegate(base::Object*) {}
    // The thread that made the director, where it draws.
    [[nodiscard]] base::Thread* runningThread() const { return _runningThread.get(); }

    // View-controller hooks, called by the host window: the clock runs while the view is shown.
    void viewWillAppear(bool animated) override { startAnimation(); }
    void viewDidDisappear(bool animated) override { stopAnimation(); }
    void didReceiveMemoryWarning() override { purgeCachedData(); }
    bool shouldAutorotateToInterfaceOrientation(host::InterfaceOrientation orientation) override;

protected:
    virtual void updateContentScaleFactor() {}
    // Counts the frame for the statistics, then draws them.
    void showStats();
    // Draws the statistics labels as they stand.
    void drawStats();
    void calculateMPF();
    void createStatsLabel();
    void setPaused(bool paused);

    double _animationInterval = 1.0 / 60;
    double _oldAnimationInterval = 0;
    bool _displayStats = false;
    uint32_t _frames = 0;
    uint32_t _totalFrames = 0;
    float _secondsPerFrame = 0;
    float _accumDt = 0;
    float _frameRate = 0;
    base::Ref<GXNode> _FPSLabel;
    base::Ref<GXNode> _SPFLabel;
    base::Ref<GXNode> _drawsLabel;
    bool _isPaused = false;
    bool _isAnimating = false;
    base::Ref<GXScene> _runningScene;
    base::Ref<GXNode> _notificationNode;
    GXScene* _nextScene = nullptr;  // held by the stack
    bool _sendCleanupToScene = false;
    // True while setNextScene sends the scenes their life-cycle calls.
    bool _switchingScene = false;
    std::vector<base::Ref<GXScene>> _scenesStack;
    std::chrono::steady_clock::time_point _lastUpdate{};
    float _dt = 0;
    bool _nextDeltaTimeZero = false;
    GXDirectorProjection _projection = kGXDirectorProjectionDefault;
    GXDirectorDelegate* _delegate = nullptr;
    CGSize _winSizeInPoints{0, 0};
    CGSize _winSizeInPixels{0, 0};
    base::Ref<base::Thread> _runningThread;
    base::Ref<GXScheduler> _scheduler;
    base::Ref<GXActionManager> _actionManager;
    base::Ref<GXGLView> _view;

private:
    // The scene switch of setNextScene.
    void switchScenes();

    std::vector<std::pair<int, PausedObserver>> _pausedObservers;
    int _nextObserverId = 1;
};
