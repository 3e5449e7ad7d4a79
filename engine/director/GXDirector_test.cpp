#include "engine/director/GXDirector.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/director/GXDirectorDisplayLink.h"
#include "engine/director/GXGlobals.h"
#include "engine/input/GXTouchDispatcher.h"
#include "engine/scene/GXLayerColor.h"
#include "host/DeviceProfile.h"
#include "engine/scene/testing/GXNodeLogger.h"
#include "host/ManualClock.h"
#include "host/TouchTracker.h"
#include "host/Window.h"

namespace {

using LogScene = GXNodeLogger<GXScene, false>;

// Stands in for a scene transition: the director leaves entering and exiting to it.
class TransitionBase : public GXScene {
public:
    bool isTransitionScene() const override { return true; }
};
using StandInTransition = GXNodeLogger<TransitionBase, false>;

class GXDirectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::ManualClock::install();
        director = static_cast<GXDirectorDisplayLink*>(GXDirector::sharedDirector());
    }
    void TearDown() override {
        director->end();
        director->resume();
        director->setAnimationInterval(1.0 / 60);
        director->setNextDeltaTimeZero(false);
        host::ManualClock::uninstall();
    }
    // One frame without waiting for the clock.
    std::vector<std::string> frame() {
        log.clear();
        director->drawScene();
        return log;
    }

    GXDirectorDisplayLink* director = nullptr;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(GXDirectorTest, SharedDirectorOwnsSchedulerAndActionManager) {
    EXPECT_EQ(GXDirector::sharedDirector(), director);
    EXPECT_NE(director->scheduler(), nullptr);
    EXPECT_NE(director->actionManager(), nullptr);
    // The default maker makes directors of the shared one's class, not the shared one.
    const base::Ref<GXDirector> made = GXDirector::defaultDirector()();
    EXPECT_TRUE(dynamic_cast<GXDirectorDisplayLink*>(made.get()));
    EXPECT_NE(made.get(), director);
    // A new director's defaults: the shared one has the projection and interval earlier tests gave it.
    EXPECT_EQ(made->projection(), kGXDirectorProjection3D);
    EXPECT_DOUBLE_EQ(made->animationInterval(), 1.0 / 60);
}

TEST_F(GXDirectorTest, DeltaTimeRules) {
    auto scene = LogScene::make("A", &log);
    director->runWithScene(scene);
    EXPECT_EQ(director->deltaTime(), 0);  // the first frame, drawn at once
    director->startAnimation();
    EXPECT_TRUE(director->isAnimating());
    EXPECT_EQ(director->frameInterval(), 1);

    const double period = 1.0 / 60;
    struct Step {
        const char* what;
        double timestamp;  // < 0: one period after the last refresh
        float dt;
    };
    const Step steps[] = {
        {"first tick after start", -1, 0},
        {"steady", -1, static_cast<float>(period)},
        {"long gap", 1.0, static_cast<float>(1.0 - 2 * period)},
        {"backwards", 0.5, 0},
        {"after backwards", -1, static_cast<float>(period)},
    };
    for (const Step& s : steps) {
        if (s.timestamp < 0) {
            host::ManualClock::advance();
        } else {
            host::ManualClock::refreshAt(s.timestamp);
        }
        EXPECT_NEAR(director->deltaTime(), s.dt, 1e-5) << s.what;
    }

    director->setNextDeltaTimeZero(true);
    host::ManualClock::advance();
    EXPECT_EQ(director->deltaTime(), 0);

    // A new interval restarts the clock, so the next delta is 0 again.
    director->setAnimationInterval(1.0 / 30);
    EXPECT_EQ(director->frameInterval(), 2);
    host::ManualClock::advance(2);
    EXPECT_EQ(director->deltaTime(), 0);
    host::ManualClock::advance(2);
    EXPECT_NEAR(director->deltaTime(), 2 * period, 1e-5);
}

TEST_F(GXDirectorTest, PauseDrawsSlowlyWithoutTickingAndResumeStartsFromZero) {
    auto scene = LogScene::make("A", &log);
    director->runWithScene(scene);
    scene->scheduleUpdate();
    director->startAnimation();
    host::ManualClock::advance(2);
    ASSERT_EQ(scene->updates.size(), 2u);

    std::vector<bool> seen;
    const int observer = director->addPausedObserver([&](bool paused) { seen.push_back(paused); });
    director->resume();  // not paused: nothing
    director->pause();
    director->pause();  // twice keeps the first saved interval
    EXPECT_TRUE(director->isPaused());
    EXPECT_EQ(director->frameInterval(), 15);

    const uint32_t frames = director->totalFrames();
    host::ManualClock::advance(30);
    EXPECT_EQ(director->totalFrames(), frames + 2);  // four frames a second
    EXPECT_EQ(scene->updates.size(), 2u);            // the scheduler stood still

    director->resume();
    EXPECT_FALSE(director->isPaused());
    EXPECT_DOUBLE_EQ(director->animationInterval(), 1.0 / 60);
    EXPECT_EQ(director->frameInterval(), 1);
    host::ManualClock::advance();
    EXPECT_EQ(director->deltaTime(), 0);
    EXPECT_EQ(scene->updates.size(), 3u);
    EXPECT_EQ(scene->updates.back(), 0);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    director->removePausedObserver(observer);
    scene->unscheduleUpdate();
}

TEST_F(GXDirectorTest, StopAnimationStopsTheClock) {
    director->runWithScene(LogScene::make("A", &log));
    director->startAnimation();
    director->stopAnimation();
    EXPECT_FALSE(director->isAnimating());
    const uint32_t frames = director->totalFrames();
    host::ManualClock::advance(5);
    EXPECT_EQ(director->totalFrames(), frames);
}

TEST_F(GXDirectorTest, SceneSwitchesHappenAtTheNextFrame) {
    auto a = LogScene::make("A", &log);
    auto b = LogScene::make("B", &log);
    auto c = LogScene::make("C", &log);
    director->runWithScene(a);
    EXPECT_EQ(log, (Log{"A.enter", "A.enterDone"}));
    EXPECT_EQ(director->runningScene(), a.get());

    director->replaceScene(b);
    EXPECT_EQ(director->runningScene(), a.get());  // not before the next frame
    EXPECT_EQ(frame(), (Log{"A.exitStart", "A.exit", "A.cleanup", "B.enter", "B.enterDone"}));
    EXPECT_EQ(director->sceneStackCount(), 1u);

    // Pushing keeps the outgoing scene: no cleanup.
    director->pushScene(c);
    EXPECT_EQ(frame(), (Log{"B.exitStart", "B.exit", "C.enter", "C.enterDone"}));
    EXPECT_EQ(director->sceneStackCount(), 2u);

    director->popScene();
    EXPECT_EQ(frame(), (Log{"C.exitStart", "C.exit", "C.cleanup", "B.enter", "B.enterDone"}));
    EXPECT_EQ(director->runningScene(), b.get());
    EXPECT_EQ(c->retainCount(), 1u);  // only the test holds it

    // Popping the last scene ends the director.
    log.clear();
    director->popScene();
    EXPECT_EQ(log, (Log{"B.exitStart", "B.exit", "B.cleanup"}));
    EXPECT_EQ(director->runningScene(), nullptr);
    EXPECT_EQ(director->sceneStackCount(), 0u);
}

TEST_F(GXDirectorTest, TransitionsEnterAndExitTheirScenesThemselves) {
    auto a = LogScene::make("A", &log);
    auto b = LogScene::make("B", &log);
    auto c = LogScene::make("C", &log);
    auto t = StandInTransition::make("T", &log);
    auto u = StandInTransition::make("U", &log);
    director->runWithScene(a);
    director->replaceScene(t);
    // The outgoing scene stays on stage: the transition runs it out.
    EXPECT_EQ(frame(), (Log{"T.enter", "T.enterDone"}));
    b->onEnter();  // as a transition enters its incoming scene
    director->replaceScene(b);
    // The incoming scene already entered under the transition.
    EXPECT_EQ(frame(), (Log{"T.exitStart", "T.exit", "T.cleanup"}));
    EXPECT_EQ(director->runningScene(), b.get());

    director->replaceScene(u);
    frame();
    // Replaced before it handed over: no transition entered C, so the director does.
    director->replaceScene(c);
    EXPECT_EQ(frame(), (Log{"U.exitStart", "U.exit", "U.cleanup", "C.enter", "C.enterDone"}));
    EXPECT_TRUE(c->isRunning());
}

TEST_F(GXDirectorTest, PopToSceneStackLevel) {
    auto a = LogScene::make("A", &log);
    auto b = LogScene::make("B", &log);
    auto c = LogScene::make("C", &log);
    director->runWithScene(a);
    director->pushScene(b);
    frame();
    director->pushScene(c);
    frame();
    EXPECT_EQ(director->sceneStackCount(), 3u);

    log.clear();
    director->popToSceneStackLevel(5);  // already below: nothing
    EXPECT_TRUE(log.empty());

    director->popToRootScene();
    // C was running: it exits and is cleaned; B was off stage: only cleaned.
    EXPECT_EQ(log, (Log{"C.exitStart", "C.exit", "C.cleanup", "B.cleanup"}));
    EXPECT_EQ(director->sceneStackCount(), 1u);
    EXPECT_EQ(director->nextScene(), a.get());
    EXPECT_FALSE(director->sendCleanupToScene());
    // C has left the stage already: the switch only brings A back.
    EXPECT_EQ(frame(), (Log{"A.enter", "A.enterDone"}));
    EXPECT_EQ(director->runningScene(), a.get());

    director->popToSceneStackLevel(0);  // ends
    EXPECT_EQ(director->runningScene(), nullptr);
    EXPECT_EQ(director->sceneStackCount(), 0u);

    // Ending before the switch: the popped scene, still the running one, has exited already.
    director->runWithScene(a);
    director->pushScene(b);
    frame();
    director->popToRootScene();
    log.clear();
    director->end();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(director->runningScene(), nullptr);
}

// Ends the director from one of its life-cycle calls, once, after logging the call.
class EndingScene : public LogScene {
public:
    void onEnter() override {
        LogScene::onEnter();
        endIn("enter");
    }
    void onExit() override {
        LogScene::onExit();
        endIn("exit");
    }
    void endIn(const std::string& call) {
        if (endsIn != call) return;
        endsIn.clear();
        GXDirector::sharedDirector()->end();
    }
    std::string endsIn;
};

TEST_F(GXDirectorTest, EndingFromASceneLifeCycleCallLeavesTheDirectorEmpty) {
    struct Case {
        const char* name;
        const char* endsIn;
        std::function<void(GXDirector*, GXScene* ender, GXScene* other)> act;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"outgoing scene's exit at a switch", "exit",
         [](GXDirector* d, GXScene* ender, GXScene* other) {
             d->runWithScene(ender);
             d->replaceScene(other);
             d->drawScene();
         },
         {"E.enter", "E.enterDone", "E.exitStart", "E.exit", "E.cleanup"}},
        {"incoming scene's entry at a switch", "enter",
         [](GXDirector* d, GXScene* ender, GXScene* other) {
             d->runWithScene(other);
             d->pushScene(ender);
             d->drawScene();
         },
         // No entry finishes on a scene that has left the stage.
         {"O.enter", "O.enterDone", "O.exitStart", "O.exit", "E.enter", "E.exitStart", "E.exit", "E.cleanup"}},
        {"running scene's exit while popping to the root", "exit",
         [](GXDirector* d, GXScene* ender, GXScene* other) {
             d->runWithScene(other);
             d->pushScene(ender);
             d->drawScene();
             d->popToRootScene();
             d->drawScene();
         },
         {"O.enter", "O.enterDone", "O.exitStart", "O.exit", "E.enter", "E.enterDone", "E.exitStart", "E.exit",
          "E.cleanup"}},
        {"running scene's exit while the director ends", "exit",
         [](GXDirector* d, GXScene* ender, GXScene*) {
             d->runWithScene(ender);
             d->end();
         },
         {"E.enter", "E.enterDone", "E.exitStart", "E.exit", "E.cleanup"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto ender = LogScene::make<EndingScene>("E", &log);
        ender->endsIn = c.endsIn;
        auto other = LogScene::make("O", &log);
        c.act(director, ender.get(), other.get());
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(director->runningScene(), nullptr);
        EXPECT_EQ(director->nextScene(), nullptr);
        EXPECT_EQ(director->sceneStackCount(), 0u);
        EXPECT_FALSE(ender->isRunning());
        log.clear();
    }
}

// Asks the director for a frame as one of its life-cycle calls begins, once, having replaced itself
// first when told to: as a scene that shows something at once or runs a nested event loop.
class FramingBase : public GXScene {
public:
    void onEnter() override {
        frameIn("enter");
        GXScene::onEnter();
    }
    void onEnterTransitionDidFinish() override {
        frameIn("enterDone");
        GXScene::onEnterTransitionDidFinish();
    }
    void onExitTransitionDidStart() override {
        frameIn("exitStart");
        GXScene::onExitTransitionDidStart();
    }
    void onExit() override {
        frameIn("exit");
        GXScene::onExit();
    }
    void frameIn(const std::string& call) {
        if (framesIn != call) return;
        framesIn.clear();
        GXDirector* director = GXDirector::sharedDirector();
        if (replacement) director->replaceScene(replacement);
        director->drawScene();
    }
    std::string framesIn;
    GXScene* replacement = nullptr;
};
using FramingScene = GXNodeLogger<FramingBase, false>;

// A frame asked for while the director switches scenes waits for the switch to end: it neither starts a
// second switch (the first then shows no scene, or exits a scene twice) nor draws a scene half entered
// or half gone; a scene that replaced itself while it entered leaves at the next frame.
TEST_F(GXDirectorTest, AFrameAskedForFromASceneLifeCycleCallWaitsForTheSwitch) {
    const Log plainSwitch = {"O.exitStart", "O.exit", "O.cleanup", "F.enter", "F.enterDone"};
    const Log selfReplaced = {"O.exitStart", "O.exit",    "O.cleanup", "F.enter",  "F.enterDone",
                              "F.exitStart", "F.exit",    "F.cleanup", "C.enter",  "C.enterDone"};
    struct Case {
        const char* name;
        const char* framesIn;
        bool framerRunsFirst;  // the framing scene is the outgoing one
        bool replaces;
        Log expected;
        size_t shown;  // 0 the framing scene, 1 the other, 2 the replacement
    };
    const Case cases[] = {
        {"outgoing scene's exit starting", "exitStart", true, false,
         {"F.exitStart", "F.exit", "F.cleanup", "O.enter", "O.enterDone"}, 1},
        {"outgoing scene's exit", "exit", true, false,
         {"F.exitStart", "F.exit", "F.cleanup", "O.enter", "O.enterDone"}, 1},
        {"incoming scene's entry", "enter", false, false, plainSwitch, 0},
        {"incoming scene's entry, replaced", "enter", false, true, selfReplaced, 2},
        {"incoming scene's finished entry, replaced", "enterDone", false, true, selfReplaced, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto framer = FramingScene::make("F", &log);
        auto other = LogScene::make("O", &log);
        auto replacement = LogScene::make("C", &log);
        if (c.replaces) framer->replacement = replacement.get();
        GXScene* first = framer.get();
        GXScene* second = other.get();
        if (!c.framerRunsFirst) std::swap(first, second);
        director->runWithScene(first);
        framer->framesIn = c.framesIn;
        director->replaceScene(second);
        log.clear();
        const uint32_t frames = director->totalFrames();
        director->drawScene();
        director->drawScene();
        EXPECT_EQ(log, c.expected);
        EXPECT_EQ(director->totalFrames(), frames + 2);  // no frame drawn inside the switch
        const GXScene* const scenes[] = {framer.get(), other.get(), replacement.get()};
        EXPECT_EQ(director->runningScene(), scenes[c.shown]);
        // Only the scene shown runs: none left running off the stage.
        for (const GXScene* s : scenes) EXPECT_EQ(s->isRunning(), s == scenes[c.shown]);
        director->end();
        log.clear();
    }
}

// A pending scene that a pop takes off the stack is no longer the next scene while the scenes that
// leave after it exit: popping the last one ends the director, popping to a level goes on below it
// (the popped scene, which only the stack held, may be gone already).
TEST_F(GXDirectorTest, APoppedPendingSceneIsNoLongerNextForTheScenesExitingAfterIt) {
    struct Watcher : GXScene {
        GXDirector* director = nullptr;
        std::vector<GXScene*> nextSeenAtExit;
        void onExit() override {
            nextSeenAtExit.push_back(director->nextScene());
            GXScene::onExit();
        }
    };
    const auto watcher = [this] {
        auto w = base::make<Watcher>();
        w->init();
        w->director = director;
        return w;
    };
    auto pending = LogScene::make("P", &log);

    auto running = watcher();
    director->runWithScene(running.get());
    director->replaceScene(pending.get());
    director->popScene();
    EXPECT_EQ(running->nextSeenAtExit, (std::vector<GXScene*>{nullptr}));
    EXPECT_EQ(director->nextScene(), nullptr);
    EXPECT_EQ(director->sceneStackCount(), 0u);

    auto root = LogScene::make("R", &log);
    auto covering = watcher();
    director->runWithScene(root.get());
    director->pushScene(covering.get());
    director->drawScene();
    director->pushScene(pending.get());
    director->popToRootScene();
    EXPECT_EQ(covering->nextSeenAtExit, (std::vector<GXScene*>{nullptr}));
    EXPECT_EQ(director->nextScene(), root.get());
}

TEST_F(GXDirectorTest, ASwitchBackToTheRunningSceneLeavesItRunningAsItWas) {
    auto b = LogScene::make("B", &log);
    auto c = LogScene::make("C", &log);
    director->runWithScene(b);
    b->runAction(GXRepeatForever::actionWithAction(GXMoveBy::actionWithDuration(1, {1, 0}).get()).get());
    b->scheduleUpdate();
    const auto keptItsWork = [&] {
        return b->isRunning() && b->numberOfRunningActions() == 1 && !director->scheduler()->isTargetPaused(b.get());
    };

    // Covered and uncovered again before a frame; the same with a pop to the root, and replaced by itself.
    const std::vector<std::function<void()>> backToB = {
        [&] { director->pushScene(c); director->popScene(); },
        [&] { director->pushScene(c); director->popToRootScene(); },
        [&] { director->replaceScene(b); },
    };
    for (const auto& switchBack : backToB) {
        switchBack();
        EXPECT_EQ(frame(), Log{});
        EXPECT_EQ(director->runningScene(), b.get());
        EXPECT_EQ(director->nextScene(), nullptr);
        EXPECT_TRUE(keptItsWork());
    }
    EXPECT_EQ(director->sceneStackCount(), 1u);
}

TEST_F(GXDirectorTest, EmptyStackAndNullScenesAreSafe) {
    director->popScene();
    EXPECT_EQ(director->sceneStackCount(), 0u);
    director->pushScene(nullptr);
    director->replaceScene(nullptr);
    EXPECT_EQ(director->sceneStackCount(), 0u);

    auto a = LogScene::make("A", &log);
    director->replaceScene(a);  // nothing to replace: pushes
    EXPECT_EQ(director->sceneStackCount(), 1u);
    EXPECT_EQ(frame(), (Log{"A.enter", "A.enterDone"}));
}

TEST_F(GXDirectorTest, SceneTakesTheWindowSize) {
    auto scene = GXScene::node();
    EXPECT_EQ(scene->contentSize(), director->winSize());
    EXPECT_EQ(scene->anchorPoint(), (CGPoint{0.5f, 0.5f}));
    EXPECT_TRUE(scene->ignoreAnchorPointForPosition());
}

namespace {

class CountingDelegate : public GXDirectorDelegate {
public:
    void updateProjection() override { ++projections; }
    void directorDidReshapeProjection(GXDirector*) override { ++reshapes; }
    int projections = 0;
    int reshapes = 0;
};

class RecordingTouchDelegate : public GXTouchDelegate {
public:
    void touchesBegan(const host::TouchSet& touches, host::TouchEvent*) override { record("began", touches); }
    void touchesMoved(const host::TouchSet& touches, host::TouchEvent*) override { record("moved", touches); }
    void touchesEnded(const host::TouchSet& touches, host::TouchEvent*) override { record("ended", touches); }
    void record(const std::string& phase, const host::TouchSet& touches) {
        for (const auto& t : touches) {
            events.push_back(phase);
            seen.push_back(t);
        }
    }
    std::vector<std::string> events;
    host::TouchSet seen;
};

// A director with a GL view for one device kind; the director is put back afterwards.
class GXDirectorViewTest : public GXDirectorTest {
protected:
    void useDevice(host::DeviceKind kind) {
        profile = host::DeviceProfile::forKind(kind);
        host::DeviceProfile::setCurrent(profile);
        const CGRect frame{{0, 0}, {profile.screenSize.width, profile.screenSize.height}};
        view = GXGLView::viewWithFrame(frame, kGXColorFormatRGB565);
        ASSERT_TRUE(view);
        director->setView(view);
        director->setProjection(kGXDirectorProjection2D);
        retina = director->enableRetinaDisplay(true);
        view->layoutIfNeeded();
    }
    void TearDown() override {
        director->enableRetinaDisplay(false);
        GXDirectorTest::TearDown();
        host::DeviceProfile::setCurrent(saved);
    }

    host::DeviceProfile saved = host::DeviceProfile::current();
    host::DeviceProfile profile;
    base::Ref<GXGLView> view;
    bool retina = false;
};

const host::DeviceKind kAllKinds[] = {host::DeviceKind::Phone, host::DeviceKind::PhoneRetina,
                                      host::DeviceKind::TallPhone, host::DeviceKind::Tablet,
                                      host::DeviceKind::TabletRetina};

void expectNear(CGPoint p, CGPoint want, const char* what, float tolerance = 0.01f) {
    EXPECT_NEAR(p.x, want.x, tolerance) << what;
    EXPECT_NEAR(p.y, want.y, tolerance) << what;
}

}  // namespace

TEST_F(GXDirectorViewTest, ProjectionsAndConversionsForEveryDevice) {
    for (host::DeviceKind kind : kAllKinds) {
        useDevice(kind);
        SCOPED_TRACE(profile.name);
        const float w = profile.screenSize.width, h = profile.screenSize.height;
        EXPECT_EQ(retina, profile.scale == 2.0f);
        EXPECT_EQ(director->contentScaleFactor(), profile.scale);
        EXPECT_EQ(director->winSize(), (CGSize{w, h}));
        EXPECT_EQ(director->winSizeInPixels(), (CGSize{w * profile.scale, h * profile.scale}));
        EXPECT_EQ(view->surfaceSize(), director->winSizeInPixels());
        EXPECT_EQ(view->surface()->width(), static_cast<int>(w * profile.scale));

        // 2D: the view's top left is GL's (0, h).
        director->setProjection(kGXDirectorProjection2D);
        expectNear(director->convertToGL(CGPoint{0, 0}), CGPoint{0, h}, "top left");
        expectNear(director->convertToGL(CGPoint{w, h}), CGPoint{w, 0}, "bottom right");
        expectNear(director->convertToUI(CGPoint{10, 20}), CGPoint{10, h - 20}, "to UI");

        // The perspective path loses float precision through the depth range
        // (near 0.1): a fifth of a point on the largest screen.
        for (GXDirectorProjection projection : {kGXDirectorProjection2D, kGXDirectorProjection3D}) {
            director->setProjection(projection);
            EXPECT_EQ(director->projection(), projection);
            const float tolerance = projection == kGXDirectorProjection2D ? 0.01f : 0.2f;
            for (CGPoint p : {CGPoint{0, 0}, CGPoint{w, h}, CGPoint{w / 2, h / 2}, CGPoint{13, 250}}) {
                expectNear(director->convertToUI(director->convertToGL(p)), p, "round trip", tolerance);
            }
        }
        // The 3D camera looks at the centre of the window.
        expectNear(director->convertToGL(CGPoint{w / 2, h / 2}), CGPoint{w / 2, h / 2}, "3D centre", 0.2f);
        EXPECT_NEAR(director->getZEye(), h * profile.scale / 1.1566f / profile.scale, 1e-3);
        director->enableRetinaDisplay(false);
    }
}

TEST_F(GXDirectorViewTest, RetinaNeedsARetinaScreen) {
    useDevice(host::DeviceKind::Phone);
    EXPECT_FALSE(retina);
    EXPECT_EQ(director->contentScaleFactor(), 1.0f);
    EXPECT_TRUE(director->enableRetinaDisplay(false));  // already 1.0
}

// A view already laid out at the director's retina scale gets no new layout from setView: the
// projection must still be the one of its pixels, so that a full-window layer fills the surface.
TEST_F(GXDirectorViewTest, ALaidOutRetinaViewIsProjectedByItsPixels) {
    useDevice(host::DeviceKind::PhoneRetina);
    ASSERT_TRUE(retina);
    auto second = GXGLView::viewWithFrame(CGRectMake(0, 0, 480, 320), kGXColorFormatRGBA8);
    ASSERT_TRUE(second);
    second->setContentScaleFactor(2);
    second->layoutIfNeeded();
    director->setView(second);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 960);
    EXPECT_EQ(viewport[3], 640);

    auto scene = GXScene::node();
    scene->addChild(GXLayerColor::layerWithColor(gxColor4B{255, 0, 0, 255}, 480, 320).get());
    director->runWithScene(scene);
    const std::vector<uint8_t> pixels = second->surface()->readPixels();  // top row first
    ASSERT_EQ(pixels.size(), size_t{960 * 640 * 4});
    for (size_t corner : {size_t{0}, size_t{959}, size_t{639 * 960}, size_t{639 * 960 + 959}}) {
        EXPECT_EQ(pixels[corner * 4], 255) << corner;
        EXPECT_EQ(pixels[corner * 4 + 1], 0) << corner;
    }
}

TEST_F(GXDirectorViewTest, CustomProjectionAndReshapeReachTheDelegate) {
    useDevice(host::DeviceKind::Tablet);
    CountingDelegate delegate;
    director->setDelegate(&delegate);
    director->setProjection(kGXDirectorProjectionCustom);
    EXPECT_EQ(delegate.projections, 1);
    EXPECT_EQ(director->projection(), kGXDirectorProjectionCustom);
    view->layoutSubviews();
    EXPECT_EQ(delegate.reshapes, 1);
    EXPECT_EQ(delegate.projections, 2);
    director->end();
    EXPECT_EQ(director->delegate(), nullptr);
}

TEST_F(GXDirectorViewTest, HeadlessFrameShowsTheClearColour) {
    useDevice(host::DeviceKind::TallPhone);
    director->runWithScene(GXScene::node());
    const std::vector<uint8_t> black = view->surface()->readPixels();
    ASSERT_EQ(black.size(), static_cast<size_t>(1136 * 640 * 4));
    EXPECT_EQ(black[0], 0);
    EXPECT_EQ(black[3], 255);

    glClearColor(1, 0, 0, 1);
    director->drawScene();
    const std::vector<uint8_t> red = view->surface()->readPixels();
    for (size_t i : {size_t{0}, red.size() / 2 / 4 * 4, red.size() - 4}) {
        EXPECT_EQ(red[i], 255) << i;
        EXPECT_EQ(red[i + 1], 0) << i;
        EXPECT_EQ(red[i + 2], 0) << i;
    }
    EXPECT_EQ(director->totalFrames() >= 2, true);
}

TEST_F(GXDirectorViewTest, TouchesFromTheHostReachTheViewsDelegate) {
    useDevice(host::DeviceKind::Phone);
    view->setMultipleTouchEnabled(true);
    RecordingTouchDelegate delegate;
    view->setTouchDelegate(&delegate);
    auto window = host::Window::windowWithFrame({{0, 0}, profile.screenSize});
    window->setRootViewController(base::Ref<host::ViewController>(director));
    window->makeKeyAndVisible();
    EXPECT_TRUE(director->isAnimating());  // the view appeared

    host::TouchTracker tracker(window.get());
    tracker.began(1, {10, 20}, 0.1);
    tracker.began(2, {100, 200}, 0.1);
    tracker.moved(1, {12, 22}, 0.2);
    tracker.ended(1, {12, 22}, 0.3);
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"began", "began", "moved", "ended"}));
    ASSERT_EQ(delegate.seen.size(), 4u);
    EXPECT_EQ(delegate.seen[0], delegate.seen[2]);  // one object from began to ended
    EXPECT_EQ(delegate.seen[0], delegate.seen[3]);
    const host::Point location = delegate.seen[1]->locationInView(view.get());
    expectNear(director->convertToGL(CGPoint{location.x, location.y}), CGPoint{100, 320 - 200}, "touch in GL");
    expectNear(director->convertTouchToGL(delegate.seen[1].get()), CGPoint{100, 120}, "convertTouchToGL");
    auto node = GXNode::node();
    node->setPosition(CGPoint{50, 50});
    expectNear(node->convertTouchToNodeSpace(delegate.seen[1].get()), CGPoint{50, 70}, "touch in node");

    // Without a delegate touches are dropped.
    view->setTouchDelegate(nullptr);
    tracker.ended(2, {100, 200}, 0.4);
    EXPECT_EQ(delegate.events.size(), 4u);
    window->setRootViewController(nullptr);
}

TEST_F(GXDirectorViewTest, ANewTouchDispatcherTakesOverTheViewsTouches) {
    useDevice(host::DeviceKind::Phone);
    const base::Ref<GXTouchDispatcher> original(director->touchDispatcher());
    ASSERT_TRUE(original);
    EXPECT_EQ(view->touchDelegate(), original.get());
    auto replacement = base::make<GXTouchDispatcher>();
    director->setTouchDispatcher(replacement.get());
    EXPECT_EQ(director->touchDispatcher(), replacement.get());
    EXPECT_EQ(view->touchDelegate(), replacement.get()) << "the view must not keep the one let go";
    EXPECT_EQ(original->retainCount(), 1u);
    // A view that was given a delegate of its own keeps it.
    RecordingTouchDelegate own;
    view->setTouchDelegate(&own);
    director->setTouchDispatcher(original.get());
    EXPECT_EQ(view->touchDelegate(), &own);
    EXPECT_EQ(director->touchDispatcher(), original.get());
    view->setTouchDelegate(original.get());
}

TEST_F(GXDirectorViewTest, GLDefaultsFollowTheView) {
    profile = host::DeviceProfile::forKind(host::DeviceKind::Phone);
    view = GXGLView::viewWithFrame(CGRectMake(0, 0, 480, 320), kGXColorFormatRGBA8, kGXDepthFormat24);
    ASSERT_TRUE(view);
    director->setView(view);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    GLint src = 0, dst = 0, depthFunc = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(src, GL_ONE);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(depthFunc, GL_LEQUAL);
    director->setAlphaBlending(false);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(GXDirectorTest, StatisticsResetTheDrawCountOnlyWhenShown) {
    director->runWithScene(GXScene::node());
    director->startAnimation();
    gxResetDrawCount();
    gxAddDraws(5);
    host::ManualClock::advance(2);
    EXPECT_EQ(gxDrawCount(), 5u);

    director->setDisplayStats(true);
    for (int i = 0; i < 8; ++i) {
        gxAddDraws(3);
        host::ManualClock::advance();
        EXPECT_EQ(gxDrawCount(), 0u);
    }
    // Past a tenth of a second the frame rate is worked out.
    EXPECT_NEAR(director->frameRate(), 60, 0.5);
    director->setDisplayStats(false);
}

TEST_F(GXDirectorTest, NotificationNodeDrawsAboveTheScene) {
    auto scene = GXNodeLogger<GXScene>::make("scene", &log);
    auto overlay = GXNodeLogger<GXNode>::make("overlay", &log);
    director->setNotificationNode(overlay);
    director->runWithScene(scene);
    EXPECT_EQ(frame(), (Log{"scene", "overlay"}));
    director->setNotificationNode(nullptr);
}

// A callback of the tick that ends the director takes the view away in the middle of the frame:
// the frame finishes without it.
TEST_F(GXDirectorViewTest, EndingFromACallbackOfTheTickFinishesTheFrameWithoutTheView) {
    struct Ender : base::Object {
        void update(float) { GXDirector::sharedDirector()->end(); }
    };
    useDevice(host::DeviceKind::Phone);
    director->runWithScene(LogScene::make("A", &log));
    auto ender = base::make<Ender>();
    director->scheduler()->scheduleUpdateForTarget(ender.get(), 0, false);
    const uint32_t frames = director->totalFrames();
    EXPECT_EQ(frame(), (Log{"A.exitStart", "A.exit", "A.cleanup"}));
    EXPECT_EQ(director->view(), nullptr);
    EXPECT_EQ(director->totalFrames(), frames + 1);
    director->scheduler()->unscheduleUpdateForTarget(ender.get());
}

// So may a scene's life-cycle call at the frame's scene switch: the frame is not presented.
TEST_F(GXDirectorViewTest, EndingFromASceneSwitchFinishesTheFrameWithoutTheView) {
    useDevice(host::DeviceKind::Phone);
    auto ender = LogScene::make<EndingScene>("E", &log);
    ender->endsIn = "exit";
    director->runWithScene(ender.get());
    director->replaceScene(LogScene::make("O", &log).get());
    EXPECT_EQ(frame(), (Log{"E.exitStart", "E.exit", "E.cleanup"}));
    EXPECT_EQ(director->view(), nullptr);
}
