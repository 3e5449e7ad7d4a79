// Each older name reaches the current operation it stands for.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "engine/compat/GXFileUtilsCompat.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/gl/testing/GLTestSurface.h"
#include "engine/input/GXTouchDispatcher.h"
#include "engine/scene/GXLayer.h"
#include "engine/support/testing/DeviceScope.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/timing/GXActionManager.h"
#include "engine/timing/GXScheduler.h"

namespace {

// A target for scheduled selectors: it ignores the elapsed time and only counts how often it was
// called.
class Counter : public base::Object {
public:
    void tick(float) { ++calls; }
    int calls = 0;
};

TEST(GXOlderNames, SharedAccessorsAnswerTheDirectorsInstances)
{
    GXDirector* director = GXDirector::sharedDirector();
    EXPECT_EQ(GXScheduler::sharedScheduler(), director->scheduler());
    EXPECT_EQ(GXActionManager::sharedManager(), director->actionManager());
    EXPECT_EQ(GXTouchDispatcher::sharedDispatcher(), director->touchDispatcher());
    // Without this the comparison above would also pass if both sides were null.
    EXPECT_NE(GXTouchDispatcher::sharedDispatcher(), nullptr);
}

TEST(GXOlderNames, SchedulerNamesScheduleAndUnschedule)
{
    // A scheduler of its own, because the cases below unschedule everything and must not reach
    // what the director's scheduler runs.
    auto scheduler = base::make<GXScheduler>();
    Counter counted, paused, other;
    // Paused comes before repeat and delay: two repeats after the first call, no delay.
    scheduler->scheduleSelectorPausedRepeatDelay(gxSelector(&Counter::tick), &counted, 0, false, 2, 0);
    scheduler->scheduleSelectorPausedRepeatDelay(gxSelector(&Counter::tick), &paused, 0, true, 2, 0);
    // Five updates are more than the three calls expected (one and two repeats), so an entry that
    // failed to end would show up as a higher count.
    for (int i = 0; i < 5; ++i) scheduler->update(0.1f);
    EXPECT_EQ(counted.calls, 3);
    EXPECT_EQ(paused.calls, 0);

    // Both the scheduler and the target are handed to each case, though two of them ignore the
    // target, so that one loop can run them all.
    struct Case {
        const char* name;
        std::function<void(GXScheduler&, Counter*)> unschedule;
    };
    const std::vector<Case> cases = {
        {"unscheduleAllSelectorsForTarget", [](GXScheduler& s, Counter* c) { s.unscheduleAllSelectorsForTarget(c); }},
        {"unscheduleAllSelectorsWithMinPriority",
         [](GXScheduler& s, Counter*) { s.unscheduleAllSelectorsWithMinPriority(0); }},
        {"unscheduleAllSelectors", [](GXScheduler& s, Counter*) { s.unscheduleAllSelectors(); }},
    };
    for (const Case& c : cases) {
        // A new target for each case starts at 0 calls, so no count carries over from the case
        // before.
        Counter target;
        scheduler->scheduleSelector(gxSelector(&Counter::tick), &target, 0, false);
        // Unscheduled before the first update: a single call is enough to show that the entry
        // survived. The case's name is printed with a failure.
        c.unschedule(*scheduler, &target);
        scheduler->update(0.1f);
        EXPECT_EQ(target.calls, 0) << c.name;
    }
}

TEST(GXOlderNames, DirectorNodeAndLayerNames)
{
    GXDirector* director = GXDirector::sharedDirector();
    // Set to true and then to false, so a getter with a fixed answer fails one of the two checks.
    // It also leaves the display off on the shared director, which outlives this test.
    director->setDisplayFPS(true);
    EXPECT_TRUE(director->displayStats());
    director->setDisplayFPS(false);
    EXPECT_FALSE(director->displayStats());
    // The two names are compared with each other, not with a fixed value, so the check holds
    // whether or not the director is paused at this point.
    EXPECT_EQ(director->getIsPaused(), director->isPaused());
    EXPECT_EQ(director->openGLView(), director->view());
    GXGLView* view = director->view();
    director->setOpenGLView(view);  // Same view: nothing changes
    EXPECT_EQ(director->view(), view);

    auto node = GXNode::node();
    // The older name has the opposite sense: relative false means that the anchor point is ignored
    // for the position. Both getters are read after each change to catch a negation missing on one
    // side.
    node->setIsRelativeAnchorPoint(false);
    EXPECT_TRUE(node->ignoreAnchorPointForPosition());
    EXPECT_FALSE(node->isRelativeAnchorPoint());
    node->setIsRelativeAnchorPoint(true);
    EXPECT_FALSE(node->ignoreAnchorPointForPosition());
    EXPECT_TRUE(node->isRelativeAnchorPoint());

    auto layer = GXLayer::node();
    layer->setIsTouchEnabled(true);
    EXPECT_TRUE(layer->isTouchEnabled());
    layer->setIsAccelerometerEnabled(true);
    EXPECT_TRUE(layer->isAccelerometerEnabled());
    // Both switches are turned off again before either is read, so the layer is not left listening
    // for touches or the accelerometer.
    layer->setIsTouchEnabled(false);
    layer->setIsAccelerometerEnabled(false);
    EXPECT_FALSE(layer->isTouchEnabled());
    EXPECT_FALSE(layer->isAccelerometerEnabled());
}

TEST(GXOlderNames, FileUtilsClassNamesUseTheSharedInstance)
{
    base::testing::TemporaryDirectory dir;
    // The names carry the suffixes of the different displays, plus "-big" for the suffix set later
    // on. The content does not matter, since only names are looked up.
    for (const char* name : {"a.png", "a-hd.png", "b-ipad.png", "c-ipadhd.png", "d-big.png"}) {
        ASSERT_TRUE(base::FileManager::writeAtomically(dir / name, "x"));
    }
    GXFileUtils* utils = GXFileUtils::sharedFileUtils();
    {
    // Held in a block of its own so that the device scope ends before the shared utilities are set
    // up again below.
    gxtesting::DeviceScope device(host::DeviceKind::PhoneRetina, 2);
    // The order counts: the bundle and the search order are set for this device first, then cached
    // entries are dropped, so that no path found under the earlier setup answers a lookup here.
    utils->setBundle(base::Bundle::bundleWithPath(dir.path()));
    utils->buildSearchResolutionsOrder();
    utils->purgeCachedEntries();

    gxResourceResolution resolution = kGXResolutionUnknown;
    // Both "a.png" and "a-hd.png" exist; the retina phone must prefer the suffixed one and report
    // its resolution.
    EXPECT_EQ(GXFileUtilsCompat::fullPathFromRelativePath("a.png", &resolution), (dir / "a-hd.png").string());
    EXPECT_EQ(resolution, kGXResolutioniPhoneRetinaDisplay);
    // A file that is not found gives back the name as it was passed, not an empty string.
    EXPECT_EQ(GXFileUtilsCompat::fullPathFromRelativePath("missing.png"), "missing.png");
    EXPECT_EQ(GXFileUtilsCompat::removeSuffixFromFile("a-hd.png"), "a.png");
    EXPECT_TRUE(GXFileUtilsCompat::iPhoneRetinaDisplayFileExistsAtPath("a.png"));
    EXPECT_TRUE(GXFileUtilsCompat::iPadFileExistsAtPath("b.png"));
    EXPECT_TRUE(GXFileUtilsCompat::iPadRetinaDisplayFileExistsAtPath("c.png"));
    // "d-big.png" can only be found from "d.png" if the new suffix reached the shared instance.
    GXFileUtilsCompat::setRetinaDisplaySuffix("-big");
    EXPECT_TRUE(GXFileUtilsCompat::iPhoneRetinaDisplayFileExistsAtPath("d.png"));

    // The suffix belongs to the shared instance and would otherwise change the lookups of tests
    // that run later.
    GXFileUtilsCompat::setRetinaDisplaySuffix("-hd");
    }
    // Takes the temporary directory out of the shared lookup, then rebuilds the order and drops
    // the cached paths that lead into it.
    utils->setBundle(nullptr);
    utils->buildSearchResolutionsOrder();
    utils->purgeCachedEntries();
}

TEST(GXOlderNames, TextInitialisersPlaceTextAtTheTop)
{
    // Declared before the textures, so it is destroyed after them and they are released while the
    // surface still exists.
    gxtesting::GLTestSurface gl;
    ASSERT_TRUE(gl.ready()) << gl.error();
    const CGSize box{64, 40};
    GXTexture2D current, older, olderWrapped;
    // The reference: this form names the top alignment outright, while the two older ones have no
    // argument for it and must come out the same.
    ASSERT_TRUE(current.initWithString("hi there", "DejaVu Sans", 12, box, kGXTextAlignmentCenter,
                                       kGXVerticalTextAlignmentTop));
    ASSERT_TRUE(older.initWithString("hi there", box, kGXTextAlignmentCenter, "DejaVu Sans", 12));
    ASSERT_TRUE(olderWrapped.initWithString("hi there", box, kGXTextAlignmentCenter, kGXLineBreakModeWordWrap,
                                            "DejaVu Sans", 12));
    // Compares sizes and pixel format only; the drawn pixels themselves are not read.
    for (const GXTexture2D* texture : {&older, &olderWrapped}) {
        EXPECT_EQ(texture->contentSizeInPixels(), current.contentSizeInPixels());
        EXPECT_EQ(texture->pixelsWide(), current.pixelsWide());
        EXPECT_EQ(texture->pixelFormat(), current.pixelFormat());
    }
    GXTexture2D none;
    EXPECT_FALSE(none.initWithString("x", box, kGXTextAlignmentLeft, "", 12));
    GXShaderCache::purgeSharedShaderCache();  // Its programs belong to this test's context
}

TEST(GXOlderNames, GLViewAndRendererNames)
{
    // Multisampling is asked for with 4 samples, so that the renderer has multisample buffers
    // whose names can be compared.
    const base::Ref<EAGLView> view =
        EAGLView::viewWithFrame(CGRectMake(0, 0, 32, 32), kGXColorFormatRGBA8, 0, false, nullptr, true, 4);
    ASSERT_TRUE(view);
    const GXES2Renderer* renderer = view->renderer();
    // Stops here if multisampling is off, since the buffer checks below would then have nothing to
    // compare.
    ASSERT_TRUE(renderer->multiSampling());
    EXPECT_EQ(renderer->defaultFramebuffer(), renderer->defaultFrameBuffer());
    EXPECT_EQ(renderer->colorRenderbuffer(), renderer->colorRenderBuffer());
    // Rules out a match between two zeros in the next check.
    EXPECT_NE(renderer->msaaFramebuffer(), 0u);
    EXPECT_EQ(renderer->msaaFramebuffer(), renderer->msaaFrameBuffer());
    // The view is laid out before the multisample colour buffer is expected to exist.
    view->layoutIfNeeded();
    EXPECT_NE(renderer->msaaColorbuffer(), 0u);
    EXPECT_EQ(renderer->msaaColorbuffer(), renderer->msaaColorBuffer());
    GXDirector::sharedDirector()->end();
}

}  // namespace
