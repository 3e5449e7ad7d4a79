#include "engine-extras/transitions/GXTransitionScene.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine-extras/effects/GXGridBase.h"
#include "engine-extras/transitions/GXTransitionCrossFade.h"
#include "engine-extras/transitions/GXTransitionFade.h"
#include "engine-extras/transitions/GXTransitionFlip.h"
#include "engine-extras/transitions/GXTransitionMovement.h"
#include "engine-extras/transitions/GXTransitionPageTurn.h"
#include "engine-extras/transitions/GXTransitionProgress.h"
#include "engine-extras/transitions/GXTransitionSceneOriented.h"
#include "engine-extras/transitions/GXTransitionTiles.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "engine/director/GXDirector.h"
#include "engine/input/GXTouchDispatcher.h"
#include "engine/scene/GXLayer.h"
#include "engine/scene/GXLayerColor.h"
#include "engine/scene/testing/GXNodeLogger.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"
#include "host/ManualClock.h"
#include "host/Screenshot.h"

namespace {

using Log = std::vector<std::string>;
using LogScene = GXNodeLogger<GXScene, false>;
using Pixels = std::vector<uint8_t>;

// A scene with one coloured block (lower-left corner at x, y; size w × h) on nothing.
base::Ref<LogScene> sceneWithBlock(const char* name, Log* log, gxColor4B color, float x, float y, float w, float h) {
    auto scene = LogScene::make(name, log);
    auto layer = GXLayerColor::layerWithColor(color, w, h);
    layer->setPosition(CGPoint{x, y});
    scene->addChild(layer.get());
    return scene;
}

// A fade of the given duration to scene that writes its own life-cycle calls into the log as name.
using LogFade = GXNodeLogger<GXTransitionFade, false>;
base::Ref<LogFade> loggedFade(const char* name, Log* log, float duration, GXScene* scene) {
    auto fade = base::make<LogFade>();
    if (!fade->initWithDuration(duration, scene)) return nullptr;
    fade->name = name;
    fade->log = log;
    return fade;
}

class GXTransitionTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        GLViewFixture::SetUp();
        host::ManualClock::install();
        director = GXDirector::sharedDirector();
        director->setProjection(kGXDirectorProjection2D);
        a = sceneWithBlock("A", &log, {255, 0, 0, 255}, 0, 0, 32, 32);
        b = sceneWithBlock("B", &log, {0, 0, 255, 255}, 32, 32, 32, 32);
        director->runWithScene(a.get());
        director->startAnimation();
        log.clear();
    }
    void TearDown() override {
        GLViewFixture::TearDown();
        host::ManualClock::uninstall();
    }
    // Frames at 60 a second until the transition has handed over to B (at most limit frames).
    int runUntilSwitched(int limit = 200) {
        int frames = 0;
        while (director->runningScene() != b.get() && frames < limit) {
            host::ManualClock::advance();
            ++frames;
        }
        return frames;
    }
    void runFade(bool push, const Log& expected);
    void runZeroDuration(base::Ref<GXTransitionScene> t);
    void replacePartWay(base::Ref<GXTransitionScene> t, const char* screenshot);
    bool dispatching() const { return director->touchDispatcher()->dispatchEvents(); }
    Pixels screen() {
        auto image = host::Screenshot::imageOfSurface(*view->surface());
        return image ? image->pixels() : Pixels{};
    }
    // A half-second cross-fade from a screen of one colour to a screen of another: the first pixel
    // of every frame until the incoming scene runs (at most 100 frames).
    std::vector<std::array<int, 3>> crossFadeFrames(gxColor4B out, gxColor4B in) {
        a->removeAllChildrenWithCleanup(true);
        a->addChild(GXLayerColor::layerWithColor(out).get());
        b->removeAllChildrenWithCleanup(true);
        b->addChild(GXLayerColor::layerWithColor(in).get());
        director->drawScene();
        auto t = GXTransitionCrossFade::transitionWithDuration(0.5f, b.get());
        EXPECT_TRUE(t);
        if (!t) return {};
        director->replaceScene(t.get());
        std::vector<std::array<int, 3>> frames;
        while (director->runningScene() != b.get() && frames.size() < 100) {
            host::ManualClock::advance();
            const Pixels pixels = screen();
            EXPECT_FALSE(pixels.empty());
            if (pixels.empty()) break;
            frames.push_back({pixels[0], pixels[1], pixels[2]});
        }
        return frames;
    }

    GXDirector* director = nullptr;
    Log log;
    base::Ref<LogScene> a, b;
};

}  // namespace

TEST_F(GXTransitionTest, CreationTakesTheRunningSceneAsOutgoing) {
    auto t = GXTransitionScene::transitionWithDuration(0.5f, b.get());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->inScene(), b.get());
    EXPECT_EQ(t->outScene(), a.get());
    EXPECT_TRUE(t->isInSceneOnTop());
    EXPECT_TRUE(t->isTransitionScene());
    EXPECT_FALSE(GXTransitionScene::transitionWithDuration(0.5f, nullptr));
    EXPECT_FALSE(GXTransitionScene::transitionWithDuration(0.5f, a.get())) << "the running scene cannot come in";

    auto fade = GXTransitionFade::transitionWithDuration(1, b.get(), gxColor3B{10, 20, 30});
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->color(), (gxColor4B{10, 20, 30, 0}));
    EXPECT_EQ(GXTransitionFade::transitionWithDuration(1, b.get())->color(), (gxColor4B{0, 0, 0, 0}));
    EXPECT_EQ(GXTransitionSceneOriented::transitionWithDuration(1, b.get(), 1)->orientation(), 1);
    EXPECT_EQ(kSceneFade, -86050082);
    EXPECT_TRUE(log.empty()) << "creating sends nothing to the scenes";
}

// Replacing cleans the outgoing scene up after the switch; pushing keeps it intact.
void GXTransitionTest::runFade(bool push, const Log& expected) {
    b->setPosition(CGPoint{5, 5});
    b->setScale(3);
    b->setRotation(45);
    auto fade = GXTransitionFade::transitionWithDuration(0.2f, b.get());
    ASSERT_TRUE(fade);
    push ? director->pushScene(fade.get()) : director->replaceScene(fade.get());
    EXPECT_TRUE(dispatching());
    host::ManualClock::advance();
    EXPECT_EQ(director->runningScene(), fade.get());
    EXPECT_FALSE(dispatching()) << "no touches while the transition runs";
    EXPECT_EQ(log, (Log{"A.exitStart", "B.enter"}));
    EXPECT_TRUE(fade->getChildByTag(kSceneFade));

    const int frames = runUntilSwitched();
    EXPECT_EQ(director->runningScene(), b.get());
    EXPECT_GE(frames, 12);
    EXPECT_LE(frames, 16);
    EXPECT_EQ(log, expected);
    EXPECT_TRUE(dispatching());
    EXPECT_FALSE(fade->getChildByTag(kSceneFade));
    EXPECT_TRUE(a->visible());
    EXPECT_TRUE(b->visible());
    EXPECT_EQ(b->position(), CGPointZero);
    EXPECT_EQ(b->scale(), 1);
    EXPECT_EQ(b->rotation(), 0);
    EXPECT_EQ(director->sceneStackCount(), push ? 2u : 1u);
}

TEST_F(GXTransitionTest, ReplacedSceneIsCleanedUp) {
    runFade(false, {"A.exitStart", "B.enter", "A.exit", "B.enterDone", "A.cleanup"});
}

// The director ends in the tick in which the finished transition asked to switch to its incoming
// scene (its last scene popped): the incoming scene leaves with it instead of staying on stage,
// running its timers and actions without a director.
TEST_F(GXTransitionTest, EndingBeforeTheFinishedTransitionSwitchesTakesItsIncomingSceneOffTheStage) {
    auto fade = GXTransitionFade::transitionWithDuration(0.2f, b.get());
    ASSERT_TRUE(fade);
    director->replaceScene(fade.get());
    host::ManualClock::advance();
    ASSERT_EQ(director->runningScene(), fade.get());
    // Ticks alone, so that the frame does not switch at once.
    for (int ticks = 0; ticks < 100 && director->nextScene() != b.get(); ++ticks) {
        director->scheduler()->update(1.0f / 60);
    }
    ASSERT_EQ(director->nextScene(), b.get());
    ASSERT_TRUE(b->isRunning());
    log.clear();
    director->popScene();
    EXPECT_EQ(director->runningScene(), nullptr);
    EXPECT_FALSE(b->isRunning());
    EXPECT_EQ(log, (Log{"A.exit", "B.exitStart", "B.exit", "A.cleanup", "B.cleanup"}));
}

TEST_F(GXTransitionTest, PushedOverSceneIsKept) { runFade(true, {"A.exitStart", "B.enter", "A.exit", "B.enterDone"}); }

// The tick that finishes the actions leaves the outgoing scene hidden with the transition still
// running; the next tick switches.
void GXTransitionTest::runZeroDuration(base::Ref<GXTransitionScene> t) {
    ASSERT_TRUE(t);
    director->replaceScene(t.get());
    host::ManualClock::advance();  // installs the transition; its actions start at the next tick
    ASSERT_EQ(director->runningScene(), t.get());
    int frames = 0;
    while (a->visible() && frames < 10) {
        host::ManualClock::advance();
        ++frames;
    }
    EXPECT_LE(frames, 3);
    EXPECT_EQ(director->runningScene(), t.get());
    host::ManualClock::advance();
    EXPECT_EQ(director->runningScene(), b.get());
    EXPECT_TRUE(a->visible());
}

TEST_F(GXTransitionTest, ZeroDurationFadeSwitchesOneTickAfterFinish) {
    runZeroDuration(GXTransitionFade::transitionWithDuration(0, b.get()));
}

TEST_F(GXTransitionTest, ZeroDurationCrossFadeSwitchesOneTickAfterFinish) {
    runZeroDuration(GXTransitionCrossFade::transitionWithDuration(0, b.get()));
}

TEST_F(GXTransitionTest, CrossFadeShowsSnapshotsBlending) {
    // Full-screen red going out, blue coming in.
    std::vector<std::pair<int, int>> redBlue;
    for (const auto& pixel : crossFadeFrames({255, 0, 0, 255}, {0, 0, 255, 255})) redBlue.emplace_back(pixel[0], pixel[2]);
    ASSERT_GE(redBlue.size(), 20u);
    EXPECT_GT(redBlue.front().first, 240);
    for (size_t i = 1; i < redBlue.size(); ++i) {
        EXPECT_LE(redBlue[i].first, redBlue[i - 1].first) << i;
        EXPECT_GE(redBlue[i].second, redBlue[i - 1].second) << i;
    }
    const auto middle = redBlue[redBlue.size() / 2];
    EXPECT_GT(middle.first, 20);
    EXPECT_LT(middle.first, 235);
    EXPECT_GT(middle.second, 20);
    EXPECT_LT(middle.second, 235);
    EXPECT_EQ(screen()[2], 255) << "after the switch the live incoming scene shows";
    EXPECT_TRUE(dispatching());
}

TEST_F(GXTransitionTest, CrossFadeMixesTheScenesWithoutDarkening) {
    // White going out over grey coming in (the loading screen into the table): every frame lies
    // between the two, never darker than the grey.
    const auto frames = crossFadeFrames({255, 255, 255, 255}, {200, 200, 200, 255});
    ASSERT_GE(frames.size(), 20u);
    int darkest = 255;
    for (const auto& pixel : frames) darkest = std::min(darkest, pixel[0]);
    EXPECT_GE(darkest, 197) << "a cross-fade dips below both scenes";
}

TEST_F(GXTransitionTest, FadeGoldenFrames) {
    // A one-second fade through white, caught a quarter, half and three quarters of the way; at
    // half way the colour covers everything.
    auto t = GXTransitionFade::transitionWithDuration(1, b.get(), gxColor3B{255, 255, 255});
    ASSERT_TRUE(t);
    director->replaceScene(t.get());
    host::ManualClock::advance();
    const struct {
        const char* name;
        int frames;  // after the previous picture
    } pictures[] = {{"fade_quarter", 16}, {nullptr, 15}, {"fade_three_quarters", 15}};
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name ? p.name : "half way");
        host::ManualClock::advance(p.frames);
        const Pixels pixels = screen();
        const int w = int(width), h = int(height);
        ASSERT_EQ(pixels.size(), size_t(w * h * 4));
        if (!p.name) {
            EXPECT_GE(*std::min_element(pixels.begin(), pixels.end()), 250);
            continue;
        }
        const std::string path = std::string(GX_TRANSITIONS_TESTDATA) + "/" + p.name + ".png";
        const long off = gxtest::goldenPixelsDiffering(pixels, w, h, path);
        ASSERT_GE(off, 0) << path << " cannot be read or has another size";
        EXPECT_EQ(off, 0u) << off << " pixels differ";
    }
}

namespace {

using MakeTransition = std::function<base::Ref<GXTransitionScene>(float, GXScene*)>;
struct Movement {
    const char* name;
    MakeTransition make;
    bool inSceneOnTop;
    int goldenFrame;  // when the family's picture is taken, in frames of a one-second run; 0: none
};
// Printed as raw bytes, the case would show its padding, which holds nothing.
void PrintTo(const Movement& m, std::ostream* os) { *os << m.name; }
template <class T>
MakeTransition maker() {
    return [](float d, GXScene* s) { return base::Ref<GXTransitionScene>(T::transitionWithDuration(d, s)); };
}
MakeTransition pageTurnMaker(bool backwards) {
    return [backwards](float d, GXScene* s) {
        return base::Ref<GXTransitionScene>(GXTransitionPageTurn::transitionWithDuration(d, s, backwards));
    };
}
template <class T>
MakeTransition flipMaker(int32_t orientation) {
    return [orientation](float d, GXScene* s) {
        return base::Ref<GXTransitionScene>(T::transitionWithDuration(d, s, orientation));
    };
}
// Movement, progress, flip, tile and page-turn transitions. The sweep and the bar are taken a third of the way, where
// they cut through the outgoing scene's block, the in-out half way; the flips a quarter of the way
// (the outgoing scene half turned) or three quarters (the incoming one).
const Movement kMovements[] = {
    {"roto_zoom", maker<GXTransitionRotoZoom>(), true, 20},
    {"jump_zoom", maker<GXTransitionJumpZoom>(), true, 40},
    {"move_in_l", maker<GXTransitionMoveInL>(), true, 30},
    {"move_in_r", maker<GXTransitionMoveInR>(), true, 0},
    {"move_in_t", maker<GXTransitionMoveInT>(), true, 0},
    {"move_in_b", maker<GXTransitionMoveInB>(), true, 0},
    {"slide_in_l", maker<GXTransitionSlideInL>(), false, 0},
    {"slide_in_r", maker<GXTransitionSlideInR>(), true, 0},
    {"slide_in_t", maker<GXTransitionSlideInT>(), false, 30},
    {"slide_in_b", maker<GXTransitionSlideInB>(), true, 0},
    {"shrink_grow", maker<GXTransitionShrinkGrow>(), true, 30},
    {"progress_radial_ccw", maker<GXTransitionProgressRadialCCW>(), false, 20},
    {"progress_radial_cw", maker<GXTransitionProgressRadialCW>(), false, 0},
    {"progress_horizontal", maker<GXTransitionProgressHorizontal>(), false, 20},
    {"progress_vertical", maker<GXTransitionProgressVertical>(), false, 0},
    {"progress_in_out", maker<GXTransitionProgressInOut>(), false, 30},
    {"progress_out_in", maker<GXTransitionProgressOutIn>(), false, 0},
    {"flip_x", flipMaker<GXTransitionFlipX>(kGXTransitionOrientationRightOver), true, 15},
    {"flip_y", flipMaker<GXTransitionFlipY>(kGXTransitionOrientationUpOver), true, 0},
    {"flip_angular", flipMaker<GXTransitionFlipAngular>(kGXTransitionOrientationLeftOver), true, 0},
    {"zoom_flip_x", flipMaker<GXTransitionZoomFlipX>(kGXTransitionOrientationLeftOver), true, 0},
    {"zoom_flip_y", flipMaker<GXTransitionZoomFlipY>(kGXTransitionOrientationDownOver), true, 0},
    {"zoom_flip_angular", flipMaker<GXTransitionZoomFlipAngular>(kGXTransitionOrientationRightOver), true, 45},
    {"turn_off_tiles", maker<GXTransitionTurnOffTiles>(), false, 30},
    {"split_cols", maker<GXTransitionSplitCols>(), true, 20},
    {"split_rows", maker<GXTransitionSplitRows>(), true, 40},
    {"fade_tr", maker<GXTransitionFadeTR>(), false, 30},
    {"fade_bl", maker<GXTransitionFadeBL>(), false, 0},
    {"fade_up", maker<GXTransitionFadeUp>(), false, 30},
    {"fade_down", maker<GXTransitionFadeDown>(), false, 0},
    {"page_turn", pageTurnMaker(false), false, 57},
    {"page_turn_back", pageTurnMaker(true), true, 10},
};

void expectPutBack(const GXScene* scene) {
    EXPECT_TRUE(scene->visible());
    EXPECT_EQ(scene->position(), CGPointZero);
    EXPECT_EQ(scene->scale(), 1);
    EXPECT_EQ(scene->rotation(), 0);
}

}  // namespace

// Offsets come from the window size when the transition enters the stage.
TEST_F(GXTransitionTest, MoveAndSlideStartOffScreenByTheWindowSize) {
    const struct {
        MakeTransition make;
        CGPoint start;
    } cases[] = {
        {maker<GXTransitionMoveInL>(), {-64, 0}},   {maker<GXTransitionMoveInR>(), {64, 0}},
        {maker<GXTransitionMoveInT>(), {0, 64}},    {maker<GXTransitionMoveInB>(), {0, -64}},
        {maker<GXTransitionSlideInL>(), {-63.5f, 0}}, {maker<GXTransitionSlideInR>(), {63.5f, 0}},
        {maker<GXTransitionSlideInT>(), {0, 63.5f}},  {maker<GXTransitionSlideInB>(), {0, -63.5f}},
    };
    for (const auto& c : cases) {
        auto t = c.make(1, b.get());
        ASSERT_TRUE(t);
        t->onEnter();
        EXPECT_EQ(b->position(), c.start);
        t->onExit();
        t->cleanup();  // unfinished: stops its actions on the scenes
        b->setPosition(CGPointZero);
        a->setVisible(true);
    }
}

class GXMovementTransitionTest : public GXTransitionTest, public testing::WithParamInterface<Movement> {};

// Every transition runs its full length with touches off, calls the scenes in the same order as the
// others and leaves both scenes where they were, with no grid effect left: the last frame shows the
// incoming scene alone.
TEST_P(GXMovementTransitionTest, EndsWithBothScenesPutBack) {
    auto t = GetParam().make(0.5f, b.get());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->isInSceneOnTop(), GetParam().inSceneOnTop);
    director->replaceScene(t.get());
    host::ManualClock::advance();
    EXPECT_FALSE(dispatching());
    const int frames = runUntilSwitched();
    EXPECT_EQ(director->runningScene(), b.get());
    EXPECT_GE(frames, 29);
    EXPECT_LE(frames, 33);
    EXPECT_EQ(log, (Log{"A.exitStart", "B.enter", "A.exit", "B.enterDone", "A.cleanup"}));
    EXPECT_TRUE(dispatching());
    expectPutBack(a.get());
    expectPutBack(b.get());
    EXPECT_FALSE(a->grid() && a->grid()->active());
    EXPECT_FALSE(b->grid() && b->grid()->active());
    EXPECT_FALSE(t->grid() && t->grid()->active());
    director->drawScene();
    const long off = gxtest::goldenPixelsDiffering(screen(), int(width), int(height),
                                                   std::string(GX_TRANSITIONS_TESTDATA) + "/end.png");
    ASSERT_GE(off, 0) << "end.png cannot be read or has another size";
    EXPECT_LE(off, 4) << off << " pixels differ";
}

// Each family's picture half way through a one-second transition; the zooms show both scenes off
// screen or too small to see there, so theirs is taken a third of the way in and out.
TEST_P(GXMovementTransitionTest, GoldenFrame) {
    if (!GetParam().goldenFrame) GTEST_SKIP() << "one picture per family";
    auto t = GetParam().make(1, b.get());
    ASSERT_TRUE(t);
    director->replaceScene(t.get());
    host::ManualClock::advance();
    host::ManualClock::advance(GetParam().goldenFrame);
    const std::string path = std::string(GX_TRANSITIONS_TESTDATA) + "/" + GetParam().name + ".png";
    const long off = gxtest::goldenPixelsDiffering(screen(), int(width), int(height), path);
    ASSERT_GE(off, 0) << path << " cannot be read or has another size";
    EXPECT_LE(off, 4) << off << " pixels differ";
}

// The first scene of a director may come in through a transition: with nothing going out, the
// incoming scene ends it as long after its start.
TEST_P(GXMovementTransitionTest, WithoutAnOutgoingSceneTheIncomingOneEndsIt) {
    director->end();
    director->setView(view.get());
    ASSERT_TRUE(view->context()->makeCurrent());
    director->setProjection(kGXDirectorProjection2D);
    auto t = GetParam().make(0.5f, b.get());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->outScene(), nullptr);
    director->runWithScene(t.get());
    director->startAnimation();
    const int frames = runUntilSwitched();
    EXPECT_EQ(director->runningScene(), b.get());
    EXPECT_GE(frames, 28);
    EXPECT_LE(frames, 33);
    EXPECT_TRUE(dispatching());
    expectPutBack(b.get());
    EXPECT_FALSE(b->grid() && b->grid()->active());
}

// A scene replacing the transition part-way takes the stage whole: it is entered and hears touches;
// the two scenes the transition held are exited, cleaned up and left shown, in place and without a
// grid; the screen shows the new scene alone.
void GXTransitionTest::replacePartWay(base::Ref<GXTransitionScene> t, const char* screenshot) {
    ASSERT_TRUE(t);
    auto touchable = GXLayer::node();
    touchable->setTouchEnabled(true);
    b->addChild(touchable.get());
    director->replaceScene(t.get());
    host::ManualClock::advance(20);
    ASSERT_EQ(director->runningScene(), t.get());
    EXPECT_TRUE(director->touchDispatcher()->findHandler(touchable.get())) << "the incoming scene entered";
    log.clear();

    auto c = sceneWithBlock("C", &log, {0, 255, 0, 255}, 16, 16, 32, 32);
    director->replaceScene(c.get());
    host::ManualClock::advance();
    EXPECT_EQ(director->runningScene(), c.get());
    EXPECT_EQ(log, (Log{"A.exit", "B.exitStart", "B.exit", "A.cleanup", "B.cleanup", "C.enter", "C.enterDone"}));
    EXPECT_TRUE(c->isRunning());
    EXPECT_TRUE(dispatching());
    EXPECT_FALSE(director->touchDispatcher()->findHandler(touchable.get())) << "the abandoned scene still hears touches";
    for (GXScene* scene : {a.get(), b.get()}) {
        EXPECT_FALSE(scene->isRunning());
        expectPutBack(scene);
        EXPECT_FALSE(scene->grid() && scene->grid()->active());
    }
    host::ManualClock::advance(60);
    EXPECT_EQ(director->runningScene(), c.get()) << "the left transition took the stage back";
    director->drawScene();
    if (const char* dir = std::getenv("GX_TRANSITION_SCREENSHOTS")) {
        EXPECT_TRUE(host::Screenshot::writePNG(*view->surface(), std::string(dir) + "/" + screenshot + ".png"));
    }
    const long off = gxtest::goldenPixelsDiffering(screen(), int(width), int(height),
                                                   std::string(GX_TRANSITIONS_TESTDATA) + "/replaced.png");
    ASSERT_GE(off, 0) << "replaced.png cannot be read or has another size";
    EXPECT_LE(off, 4) << off << " pixels differ";
}

TEST_P(GXMovementTransitionTest, ReplacedPartWayLeavesNothingBehind) {
    replacePartWay(GetParam().make(1, b.get()), GetParam().name);
}

TEST_F(GXTransitionTest, FadeReplacedPartWayLeavesNothingBehind) {
    replacePartWay(GXTransitionFade::transitionWithDuration(1, b.get()), "fade");
}

TEST_F(GXTransitionTest, CrossFadeReplacedPartWayLeavesNothingBehind) {
    replacePartWay(GXTransitionCrossFade::transitionWithDuration(1, b.get()), "cross_fade");
}

// Popping a pushed transition part-way brings the scene under it back whole: entered again, shown
// and not cleaned up; the incoming scene goes.
TEST_F(GXTransitionTest, PushedTransitionPoppedPartWayBringsTheSceneBack) {
    auto t = GXTransitionMoveInL::transitionWithDuration(1, b.get());
    director->pushScene(t.get());
    host::ManualClock::advance(20);
    a->setVisible(false);  // as the fades and flips hide it part-way
    log.clear();
    director->popScene();
    host::ManualClock::advance();
    EXPECT_EQ(director->runningScene(), a.get());
    EXPECT_EQ(log, (Log{"A.exit", "B.exitStart", "B.exit", "B.cleanup", "A.enter", "A.enterDone"}));
    EXPECT_TRUE(a->isRunning());
    EXPECT_TRUE(dispatching());
    expectPutBack(a.get());
    expectPutBack(b.get());
}

// A scene pushed over a transition part-way (or once it has asked for its incoming scene, in the same
// tick) takes the stage; popping it returns to the incoming scene in place, entered once more, and the
// transition does not play again. One installed by a push leaves its outgoing scene under it.
TEST_F(GXTransitionTest, SceneOverATransitionPopsBackToItsIncomingScene) {
    struct Case {
        const char* name;
        bool installedByPush;
        bool finishedInTheSameTick;
        Log covered;
    };
    const Case cases[] = {
        {"replaced, part-way", false, false, {"A.exit", "B.exitStart", "B.exit", "A.cleanup", "C.enter", "C.enterDone"}},
        {"replaced, finished", false, true, {"A.exit", "B.exitStart", "B.exit", "A.cleanup", "C.enter", "C.enterDone"}},
        {"pushed, part-way", true, false, {"A.exit", "B.exitStart", "B.exit", "C.enter", "C.enterDone"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        director->popToRootScene();
        director->replaceScene(a.get());
        host::ManualClock::advance();
        b->setPosition(CGPoint{5, 5});
        auto fade = GXTransitionFade::transitionWithDuration(1, b.get());
        k.installedByPush ? director->pushScene(fade.get()) : director->replaceScene(fade.get());
        host::ManualClock::advance(20);
        ASSERT_EQ(director->runningScene(), fade.get());
        auto c = LogScene::make("C", &log);
        log.clear();
        director->pushScene(c.get());
        if (k.finishedInTheSameTick) fade->setNewScene(0);
        host::ManualClock::advance();
        EXPECT_EQ(director->runningScene(), c.get());
        EXPECT_EQ(log, k.covered);
        log.clear();

        director->popScene();
        host::ManualClock::advance(90);
        EXPECT_EQ(director->runningScene(), b.get());
        EXPECT_EQ(log, (Log{"C.exitStart", "C.exit", "C.cleanup", "B.enter", "B.enterDone"}));
        EXPECT_TRUE(b->isRunning());
        EXPECT_TRUE(dispatching());
        expectPutBack(b.get());
        EXPECT_EQ(director->sceneStackCount(), k.installedByPush ? 2u : 1u);
        log.clear();
        if (k.installedByPush) {
            director->popScene();
            host::ManualClock::advance();
            EXPECT_EQ(director->runningScene(), a.get());
            EXPECT_EQ(log, (Log{"B.exitStart", "B.exit", "B.cleanup", "A.enter", "A.enterDone"}));
        }
    }
}

// A transition replaced part-way by another one runs on inside it as its outgoing scene; when it
// ends there, the director's scene is no longer its to replace: the later request stands.
TEST_F(GXTransitionTest, TransitionReplacedByAnotherKeepsTheLaterScene) {
    auto first = GXTransitionFade::transitionWithDuration(0.2f, b.get());
    director->replaceScene(first.get());
    host::ManualClock::advance(3);
    auto c = LogScene::make("C", &log);
    auto second = GXTransitionFade::transitionWithDuration(1, c.get());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->outScene(), first.get());
    director->replaceScene(second.get());
    host::ManualClock::advance(30);  // the first one has ended inside the second
    EXPECT_EQ(director->runningScene(), second.get());
    EXPECT_FALSE(dispatching());
    host::ManualClock::advance(40);
    EXPECT_EQ(director->runningScene(), c.get());
    EXPECT_TRUE(c->isRunning());
    EXPECT_FALSE(b->isRunning());
    EXPECT_FALSE(a->isRunning());
    EXPECT_TRUE(dispatching());
}

// A transition pushed over one that still runs plays with the first running on inside it, then takes
// its place for good: the first ends once, exited and cleaned up (with the scene it replaced), and its
// incoming scene waits in the stack. Popping returns to that scene, entered once more; nothing plays again.
TEST_F(GXTransitionTest, TransitionPushedOverARunningOneTakesItsPlaceForGood) {
    struct Case {
        const char* name;
        bool firstPushed;
        float firstDuration;  // 0.5: it ends inside the second; 2: the second ends first
        Log shown;            // from the push until the second transition hands over to C
    };
    const Case cases[] = {
        {"first replaced, ends inside", false, 0.5f,
         {"T2.enter", "T1.exitStart", "C.enter", "T2.enterDone", "T2.exitStart", "T2.exit", "T1.exit", "A.exit", "B.exitStart", "B.exit",
          "C.enterDone", "T2.cleanup", "T1.cleanup", "A.cleanup"}},
        {"first replaced, left part-way", false, 2,
         {"T2.enter", "T1.exitStart", "C.enter", "T2.enterDone", "T2.exitStart", "T2.exit", "T1.exit", "A.exit", "B.exitStart", "B.exit",
          "C.enterDone", "T2.cleanup", "T1.cleanup", "A.cleanup"}},
        {"first pushed, ends inside", true, 0.5f,
         {"T2.enter", "T1.exitStart", "C.enter", "T2.enterDone", "T2.exitStart", "T2.exit", "T1.exit", "A.exit", "B.exitStart", "B.exit",
          "C.enterDone", "T2.cleanup", "T1.cleanup"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        director->popToRootScene();
        director->replaceScene(a.get());
        host::ManualClock::advance();
        auto first = loggedFade("T1", &log, k.firstDuration, b.get());
        ASSERT_TRUE(first);
        k.firstPushed ? director->pushScene(first.get()) : director->replaceScene(first.get());
        host::ManualClock::advance(20);
        ASSERT_EQ(director->runningScene(), first.get());
        auto c = LogScene::make("C", &log);
        auto second = loggedFade("T2", &log, 1, c.get());
        ASSERT_TRUE(second);
        log.clear();
        director->pushScene(second.get());
        host::ManualClock::advance(90);
        EXPECT_EQ(director->runningScene(), c.get());
        EXPECT_EQ(log, k.shown);
        EXPECT_EQ(director->sceneStackCount(), k.firstPushed ? 3u : 2u);
        EXPECT_TRUE(dispatching());
        log.clear();

        director->popScene();
        host::ManualClock::advance(90);
        EXPECT_EQ(director->runningScene(), b.get());
        EXPECT_EQ(log, (Log{"C.exitStart", "C.exit", "C.cleanup", "B.enter", "B.enterDone"}));
        EXPECT_FALSE(c->isRunning());
        EXPECT_TRUE(b->isRunning());
        EXPECT_TRUE(dispatching());
        expectPutBack(b.get());
        log.clear();
        if (k.firstPushed) {
            director->popScene();
            host::ManualClock::advance();
            EXPECT_EQ(director->runningScene(), a.get());
            EXPECT_EQ(log, (Log{"B.exitStart", "B.exit", "B.cleanup", "A.enter", "A.enterDone"}));
        }
        const base::Weak<GXScene> firstGone(first.get()), secondGone(second.get());
        first = second = nullptr;
        EXPECT_EQ(firstGone.lock(), nullptr) << "the first transition is still held";
        EXPECT_EQ(secondGone.lock(), nullptr) << "the second transition is still held";
    }
}

// Popped part-way, a transition pushed over a running one takes both off the stage: the first one's
// incoming scene stays, and the rest goes.
TEST_F(GXTransitionTest, TransitionPushedOverARunningOneAndPoppedPartWayLeavesTheFirstOnesScene) {
    auto first = loggedFade("T1", &log, 2, b.get());
    ASSERT_TRUE(first);
    director->replaceScene(first.get());
    host::ManualClock::advance(20);
    auto c = LogScene::make("C", &log);
    auto second = loggedFade("T2", &log, 1, c.get());
    ASSERT_TRUE(second);
    director->pushScene(second.get());
    host::ManualClock::advance(10);
    log.clear();
    director->popScene();
    host::ManualClock::advance(200);
    EXPECT_EQ(director->runningScene(), b.get());
    EXPECT_EQ(log, (Log{"T2.exitStart", "T2.exit", "T1.exit", "A.exit", "B.enterDone", "C.exitStart", "C.exit",
                        "T2.cleanup", "T1.cleanup", "A.cleanup", "C.cleanup"}));
    EXPECT_TRUE(b->isRunning());
    EXPECT_FALSE(c->isRunning());
    EXPECT_TRUE(dispatching());
    expectPutBack(b.get());
    EXPECT_EQ(director->sceneStackCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(All, GXMovementTransitionTest, testing::ValuesIn(kMovements),
                         [](const testing::TestParamInfo<Movement>& info) { return std::string(info.param.name); });

// Half way, the snapshot node is on the transition; the outgoing scene shows only through it,
// except in the in-out variant, where it stays live under the incoming scene's growing snapshot.
TEST_F(GXTransitionTest, ProgressTransitionsAnimateASnapshot) {
    const struct {
        MakeTransition make;
        bool outgoingLive;
    } cases[] = {
        {maker<GXTransitionProgressRadialCW>(), false},
        {maker<GXTransitionProgressVertical>(), false},
        {maker<GXTransitionProgressInOut>(), true},
    };
    for (const auto& c : cases) {
        auto t = c.make(1, b.get());
        ASSERT_TRUE(t);
        director->replaceScene(t.get());
        host::ManualClock::advance();
        host::ManualClock::advance(30);
        EXPECT_TRUE(t->getChildByTag(kSceneRadial));
        EXPECT_EQ(a->visible(), c.outgoingLive);
        EXPECT_EQ(b->visible(), true);
        runUntilSwitched();
        EXPECT_EQ(director->runningScene(), b.get());
        EXPECT_FALSE(t->getChildByTag(kSceneRadial));
        // Back to A for the next case.
        std::swap(a, b);
    }
}

// The incoming scene turns in from 270 degrees by +90 for the forward orientation, from 90 by
// -90 for the other: the eye passes the other side of the centre.
TEST_F(GXTransitionTest, FlipOrientationChoosesTheTurn) {
    const struct {
        MakeTransition make;
        float eyeSign;  // of the incoming camera's x (or y) half way through its turn
        bool aboutX;
    } cases[] = {
        {flipMaker<GXTransitionFlipX>(1), -1, true},
        {flipMaker<GXTransitionFlipX>(0), 1, true},
        {flipMaker<GXTransitionFlipY>(0), -1, false},
        {flipMaker<GXTransitionZoomFlipY>(1), 1, false},
    };
    for (const auto& c : cases) {
        auto t = c.make(1, b.get());
        ASSERT_TRUE(t);
        director->replaceScene(t.get());
        host::ManualClock::advance();
        host::ManualClock::advance(45);
        float x = 0, y = 0, z = 0;
        b->camera()->eye(&x, &y, &z);
        EXPECT_GT((c.aboutX ? x : y) * c.eyeSign, 0);
        EXPECT_GT(z, 0);
        EXPECT_FALSE(a->visible()) << "the outgoing scene is hidden after its half";
        runUntilSwitched();
        b->camera()->eye(&x, &y, &z);
        EXPECT_EQ(x, 0) << "the camera is put back";
        std::swap(a, b);
    }
}

// 12 rows, and as many columns as the window's aspect gives, truncated.
TEST(GXTransitionTiles, GridFollowsTheWindowsAspect) {
    const struct {
        CGSize window;
        float columns;
    } cases[] = {{{480, 320}, 18}, {{1024, 768}, 16}, {{568, 320}, 21}, {{320, 480}, 8}, {{64, 64}, 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(gxTransitionTileGridSize(c.window), (CGSize{c.columns, 12})) << c.window.width;
    }
}

// The page turn knows its direction before the base initializer asks for the draw order, and a
// square window gets the portrait grid.
TEST_F(GXTransitionTest, PageTurnCurlsTheSceneDrawnLast) {
    for (bool backwards : {false, true}) {
        auto t = GXTransitionPageTurn::transitionWithDuration(1, b.get(), backwards);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->backwards(), backwards);
        EXPECT_EQ(t->isInSceneOnTop(), backwards);
        director->replaceScene(t.get());
        host::ManualClock::advance(2);
        GXScene* curling = backwards ? b.get() : a.get();
        GXScene* still = backwards ? a.get() : b.get();
        auto* grid = dynamic_cast<GXGridBase*>(curling->grid());
        ASSERT_TRUE(grid);
        EXPECT_TRUE(grid->active());
        EXPECT_EQ(grid->gridSize(), (CGSize{12, 16}));
        EXPECT_FALSE(still->grid());
        EXPECT_TRUE(b->visible());
        runUntilSwitched();
        EXPECT_EQ(director->runningScene(), b.get());
        std::swap(a, b);
    }
}
