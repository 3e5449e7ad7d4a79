#include "engine-extras/progress/GXProgressTimer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine-extras/progress/GXProgressActions.h"
#include "engine/director/GXDirector.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXTexture2D.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"
#include "host/Screenshot.h"

namespace {

using Pixels = std::vector<uint8_t>;
using Points = std::vector<CGPoint>;

// 32 × 32: red, green / blue, yellow quadrants, top row first.
base::Ref<GXTexture2D> quadrants() {
    Pixels pixels;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool right = x >= 16, bottom = y >= 16;
            const uint8_t r = (!bottom && !right) || (bottom && right) ? 255 : 0;
            const uint8_t g = (!bottom && right) || (bottom && right) ? 255 : 0;
            const uint8_t b = bottom && !right ? 255 : 0;
            pixels.insert(pixels.end(), {r, g, b, 255});
        }
    }
    auto image = host::Image::imageWithPixels(32, 32, std::move(pixels), host::ImageAlphaInfo::Last);
    auto texture = base::make<GXTexture2D>();
    if (!texture->initWithCGImage(image.get(), kGXResolutionUnknown)) return nullptr;
    texture->setAliasTexParameters();
    return texture;
}

class GXProgressTimerTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        GLViewFixture::SetUp();
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
        texture = quadrants();
        ASSERT_TRUE(texture);
    }
    base::Ref<GXProgressTimer> timer(int32_t type = kGXProgressTimerTypeRadial) {
        auto t = GXProgressTimer::progressWithSprite(GXSprite::spriteWithTexture(texture.get()).get());
        t->setType(type);
        return t;
    }
    // The vertices' positions on the 32 × 32 sprite, in units of the sprite (0 to 1).
    static Points positions(const GXProgressTimer& t) {
        Points points;
        for (int i = 0; i < t.vertexDataCount(); ++i) {
            const gxVertex2F v = t.vertexData()[i].vertices;
            points.push_back(CGPoint{v.x / 32, v.y / 32});
        }
        return points;
    }
    base::Ref<GXTexture2D> texture;
};

}  // namespace

TEST_F(GXProgressTimerTest, RadialSweepsClockwiseFromTwelveOrBackwardsWhenReversed) {
    const struct {
        float percentage;
        bool reverse;
        Points vertices;  // midpoint, top middle, corners passed, hit
        CGPoint midpoint{0.5f, 0.5f};
    } cases[] = {
        {0, false, {{0.5f, 0.5f}, {0.5f, 1}, {0.5f, 1}}},
        {25, false, {{0.5f, 0.5f}, {0.5f, 1}, {1, 1}, {1, 0.5f}}},
        {75, false, {{0.5f, 0.5f}, {0.5f, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 0.5f}}},
        {100, false, {{0.5f, 0.5f}, {0.5f, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}, {0.5f, 1}}},
        {25, true, {{0.5f, 0.5f}, {0.5f, 1}, {0, 1}, {0, 0.5f}}},
        // Off centre the top edge splits at the midpoint either way round: a tenth of a turn meets it
        // 0.5 × tan 36° from the top middle, nine tenths as far on the other side (all but the hit passed).
        {10, false, {{0.3f, 0.5f}, {0.3f, 1}, {0.663271f, 1}}, {0.3f, 0.5f}},
        {10, true, {{0.7f, 0.5f}, {0.7f, 1}, {0.336729f, 1}}, {0.7f, 0.5f}},
        {90, true, {{0.3f, 0.5f}, {0.3f, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0.663271f, 1}}, {0.3f, 0.5f}},
        // A midpoint on an edge (or a corner) lies on that edge's line: the ray leaves the sprite where
        // it crosses an edge ahead of it, or at the midpoint when it points out at once.
        {10, false, {{0.5f, 0}, {0.5f, 1}, {1, 1}, {1, 0.688191f}}, {0.5f, 0}},
        {10, false, {{0, 0}, {0, 1}, {0.726543f, 1}}, {0, 0}},
        {10, false, {{1, 0.5f}, {1, 1}, {1, 1}, {1, 0.5f}}, {1, 0.5f}},
        {60, false, {{1, 0.5f}, {1, 1}, {1, 1}, {1, 0}, {0.636729f, 0}}, {1, 0.5f}},
        {50, false, {{0.5f, 1}, {0.5f, 1}, {1, 1}, {1, 0}, {0.5f, 0}}, {0.5f, 1}},
        // On the top edge the sweep starts outside: pointing out before the sprite it shows none of
        // it, past it all of it.
        {5, false, {{0.5f, 1}, {0.5f, 1}, {0.5f, 1}}, {0.5f, 1}},
        {60, false, {{0, 1}, {0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percentage << (c.reverse ? " reversed" : "") << " about "
                                        << c.midpoint.x << ", " << c.midpoint.y);
        auto t = timer();
        t->setMidpoint(c.midpoint);
        t->setReverseDirection(c.reverse);
        t->setPercentage(c.percentage == 0 ? 1 : 0);  // a change, so the vertices are built
        t->setPercentage(c.percentage);
        const Points got = positions(*t);
        ASSERT_EQ(got.size(), c.vertices.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.vertices[i].x, 1e-5) << i;
            EXPECT_NEAR(got[i].y, c.vertices[i].y, 1e-5) << i;
        }
    }
}

TEST_F(GXProgressTimerTest, BarGrowsFromItsMidpointAtItsChangeRate) {
    const struct {
        CGPoint midpoint, rate;
        bool reverse;
        Points vertices;
    } cases[] = {
        // Full height, half the width from the left edge.
        {{0, 0}, {1, 0}, false, {{0, 1}, {0, 0}, {0.5f, 1}, {0.5f, 0}}},
        // From the right edge leftwards: shifted back inside.
        {{1, 0}, {1, 0}, false, {{0.5f, 1}, {0.5f, 0}, {1, 1}, {1, 0}}},
        // Reversed: the sprite left and right of a centred bar half as wide.
        {{0.5f, 0.5f}, {1, 0}, true, {{0, 1}, {0, 0}, {0.25f, 1}, {0.25f, 0}, {0.75f, 1}, {0.75f, 0}, {1, 1}, {1, 0}}},
    };
    for (const auto& c : cases) {
        auto t = timer(kGXProgressTimerTypeBar);
        t->setMidpoint(c.midpoint);
        t->setBarChangeRate(c.rate);
        t->setReverseDirection(c.reverse);
        t->setPercentage(50);
        const Points got = positions(*t);
        ASSERT_EQ(got.size(), c.vertices.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].x, c.vertices[i].x, 1e-5) << i;
            EXPECT_NEAR(got[i].y, c.vertices[i].y, 1e-5) << i;
        }
    }
}

TEST_F(GXProgressTimerTest, RadialFanMovesWithItsMidpoint) {
    // 30 % and 31 % both end on the right edge, one corner passed: the same number of vertices.
    auto t = timer();
    t->setPercentage(30);
    t->setMidpoint(CGPoint{0.3f, 0.5f});
    t->setPercentage(31);
    const Points got = positions(*t);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NEAR(got[0].x, 0.3f, 1e-5) << "the fan's centre";
    EXPECT_NEAR(got[1].x, 0.3f, 1e-5) << "the top middle";
    EXPECT_NEAR(got[3].x, 1, 1e-5) << "the hit, on the right edge";
}

// Its sides too follow the sprite: a quad changed since the first update (a new frame, here a
// smaller rectangle) moves the sprite's edges, not only the bar's.
TEST_F(GXProgressTimerTest, ReversedBarFollowsItsSpritesQuad) {
    auto t = timer(kGXProgressTimerTypeBar);
    t->setReverseDirection(true);
    t->setBarChangeRate(CGPoint{1, 0});
    t->setPercentage(50);
    t->sprite()->setTextureRect(CGRect{{0, 0}, {16, 16}});
    t->setPercentage(60);
    const Points got = positions(*t);
    ASSERT_EQ(got.size(), 8u);
    const Points expected{{0, 0.5f}, {0, 0}, {0.1f, 0.5f}, {0.1f, 0}, {0.4f, 0.5f}, {0.4f, 0}, {0.5f, 0.5f}, {0.5f, 0}};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_NEAR(got[i].x, expected[i].x, 1e-5) << i;
        EXPECT_NEAR(got[i].y, expected[i].y, 1e-5) << i;
    }
    const gxTex2F right = t->vertexData()[7].texCoords;
    EXPECT_NEAR(right.u, 0.5f, 1e-5) << "the new rectangle's right edge in the texture";
}

TEST_F(GXProgressTimerTest, SettersClampAndDropVertices) {
    auto t = timer();
    t->setPercentage(150);
    EXPECT_EQ(t->percentage(), 100);
    EXPECT_EQ(t->vertexDataCount(), 7);
    t->setPercentage(-3);
    EXPECT_EQ(t->percentage(), 0);
    t->setMidpoint(CGPoint{-1, 2});
    EXPECT_EQ(t->midpoint(), (CGPoint{0, 1}));
    t->setPercentage(40);
    t->setReverseDirection(true);
    EXPECT_EQ(t->vertexDataCount(), 0) << "nothing shows until the next change";
    t->setType(7);
    t->setPercentage(60);
    EXPECT_EQ(t->vertexDataCount(), 0) << "an unknown type draws nothing";
    t->setColor({1, 2, 3});
    EXPECT_EQ(t->sprite()->color(), (gxColor3B{1, 2, 3}));

    auto empty = GXProgressTimer::progressWithSprite(nullptr);
    empty->setPercentage(50);
    EXPECT_EQ(empty->vertexDataCount(), 0);
    EXPECT_EQ(empty->opacity(), 0);
    EXPECT_EQ(empty->boundaryTexCoord(4), CGPointZero);
}

// The timer draws its sprite's colour, so a fade or tint cascading from its parent reaches the sprite, as
// it reaches any sprite under that parent; the opacity and colour set on the timer stay its own.
TEST_F(GXProgressTimerTest, FollowsTheFadeAndTintOfACascadingParent) {
    auto parent = GXNodeRGBA::node();
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    auto t = timer();
    t->setPercentage(50);
    auto empty = GXProgressTimer::progressWithSprite(nullptr);
    parent->addChild(t.get());
    parent->addChild(empty.get());
    parent->setOpacity(128);
    EXPECT_EQ(t->vertexData()[0].colors.a, 128);
    EXPECT_EQ(t->vertexData()[t->vertexDataCount() - 1].colors.a, 128);
    EXPECT_EQ(t->opacity(), 255);
    parent->setOpacity(255);
    parent->setColor({255, 128, 0});
    const gxColor4B tinted = t->vertexData()[0].colors;
    EXPECT_EQ((std::vector<int>{tinted.r, tinted.g, tinted.b, tinted.a}), (std::vector<int>{255, 128, 0, 255}));
    EXPECT_EQ(t->color(), (gxColor3B{255, 255, 255}));
    t->setPercentage(75);  // new vertices take the tint too
    EXPECT_EQ(t->vertexData()[t->vertexDataCount() - 1].colors.g, 128);
}

// A value set on the timer keeps the faded, tinted parent's share at once when the timer's own cascade is on, as
// on any node; with it off the value shows as set, as on any node.
TEST_F(GXProgressTimerTest, AValueSetUnderAFadedTintedParentKeepsItsShareWhenTheTimerCascades) {
    for (const bool cascades : {true, false}) {
        SCOPED_TRACE(cascades ? "cascading" : "not cascading");
        auto parent = GXNodeRGBA::node();
        parent->setCascadeOpacityEnabled(true);
        parent->setCascadeColorEnabled(true);
        auto t = timer();
        t->setCascadeOpacityEnabled(cascades);
        t->setCascadeColorEnabled(cascades);
        t->setPercentage(50);
        parent->addChild(t.get());
        parent->setOpacity(128);
        parent->setColor({255, 128, 0});
        t->setOpacity(200);
        t->setColor({100, 255, 255});
        const gxColor4B shown = t->vertexData()[0].colors;
        // Colours come premultiplied by the opacity shown: (100, 128, 0) at 100, or (100, 255, 255) at 200.
        const std::vector<int> expected =
            cascades ? std::vector<int>{39, 50, 0, 100} : std::vector<int>{78, 200, 200, 200};
        EXPECT_EQ((std::vector<int>{shown.r, shown.g, shown.b, shown.a}), expected);
        EXPECT_EQ(t->opacity(), 200);
        EXPECT_EQ(t->color(), (gxColor3B{100, 255, 255}));
    }
}

TEST_F(GXProgressTimerTest, ActionsAnimateThePercentage) {
    auto t = timer();
    t->setPercentage(100);
    auto to = GXProgressTo::actionWithDuration(1, 50);
    to->startWithTarget(t.get());
    to->update(0.5f);
    EXPECT_FLOAT_EQ(t->percentage(), 25) << "a full timer starts over from 0";

    t->setPercentage(80);
    auto back = base::dynamic_ref_cast<GXProgressFromTo>(GXProgressFromTo::actionWithDuration(2, 100, 0)->reverse());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->duration(), 2);
    back->startWithTarget(t.get());
    back->update(0.25f);
    EXPECT_FLOAT_EQ(t->percentage(), 25) << "from 0 to 100 whatever the timer shows";
}

// Radial at 25 % (top left) and 75 % (top right); bars from the left edge at 25 % (bottom left)
// and from the centre at 75 % (bottom right), over a red, green / blue, yellow picture.
TEST_F(GXProgressTimerTest, GoldenFrame) {
    auto scene = GXScene::node();
    const struct {
        int32_t type;
        float percentage;
        CGPoint at, midpoint, rate;
    } timers[] = {
        {kGXProgressTimerTypeRadial, 25, {16, 48}, {0.5f, 0.5f}, {1, 1}},
        {kGXProgressTimerTypeRadial, 75, {48, 48}, {0.5f, 0.5f}, {1, 1}},
        {kGXProgressTimerTypeBar, 25, {16, 16}, {0, 0.5f}, {1, 0}},
        {kGXProgressTimerTypeBar, 75, {48, 16}, {0.5f, 0.5f}, {1, 1}},
    };
    for (const auto& s : timers) {
        auto t = timer(s.type);
        t->setMidpoint(s.midpoint);
        t->setBarChangeRate(s.rate);
        t->setPercentage(s.percentage);
        t->setPosition(s.at);
        scene->addChild(t.get());
    }
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->drawScene();
    auto image = host::Screenshot::imageOfSurface(*view->surface());
    ASSERT_TRUE(image);
    const std::string path = std::string(GX_PROGRESS_TESTDATA) + "/progress_timers.png";
    const long off = gxtest::goldenPixelsDiffering(image->pixels(), int(width), int(height), path);
    ASSERT_GE(off, 0) << path << " cannot be read or has another size";
    EXPECT_LE(off, 8) << off << " pixels differ";
}

// A reversed bar shows the sprite on both sides of the bar and leaves the bar itself out.
TEST_F(GXProgressTimerTest, ReversedBarDrawsTheSpriteOutsideTheBar) {
    auto t = timer(kGXProgressTimerTypeBar);
    t->setMidpoint(CGPoint{0.5f, 0.5f});
    t->setBarChangeRate(CGPoint{1, 0});
    t->setReverseDirection(true);
    t->setPercentage(50);  // the bar spans x 8 to 24 of 32
    t->setPosition(CGPoint{16, 48});
    auto scene = GXScene::node();
    scene->addChild(t.get());
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->drawScene();
    auto image = host::Screenshot::imageOfSurface(*view->surface());
    ASSERT_TRUE(image);
    // Screen rows from the top: the sprite's top half is rows 0 to 15, its bottom half 16 to 31.
    auto at = [&](int x, int y) {
        const uint8_t* p = image->pixels().data() + (size_t(y) * size_t(image->width()) + size_t(x)) * 4;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(3, 4), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(3, 27), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(28, 4), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(28, 27), (std::vector<int>{255, 255, 0}));
    EXPECT_EQ(at(12, 4), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(at(20, 27), (std::vector<int>{0, 0, 0}));
}
