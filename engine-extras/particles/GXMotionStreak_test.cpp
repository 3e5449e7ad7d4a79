#include "engine-extras/particles/GXMotionStreak.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/director/GXDirector.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"
#include "host/Screenshot.h"

namespace {

class GXMotionStreakTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        width = 128;
        height = 64;
        GLViewFixture::SetUp();
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
        std::vector<uint8_t> white(8 * 8 * 4, 255);
        auto image = host::Image::imageWithPixels(8, 8, std::move(white), host::ImageAlphaInfo::Last);
        texture = base::make<GXTexture2D>();
        ASSERT_TRUE(texture->initWithCGImage(image.get(), kGXResolutionUnknown));
    }
    base::Ref<GXMotionStreak> streak(float fade = 1, float minSeg = 2) {
        return GXMotionStreak::streakWithFade(fade, minSeg, 8, gxColor3B{255, 200, 0}, texture.get());
    }
    base::Ref<GXTexture2D> texture;
};

}  // namespace

TEST_F(GXMotionStreakTest, RecordsPointsApartByTheMinimumSegment) {
    auto s = streak();
    s->update(1.0f / 60);
    EXPECT_EQ(s->pointCount(), 0u) << "nothing before the first position";
    s->setPosition(CGPoint{10, 10});
    s->update(0);
    s->update(0);
    EXPECT_EQ(s->pointCount(), 1u) << "a point that never moves is recorded once";
    s->setPosition(CGPoint{11, 10});  // closer than 2 to the last point
    s->update(0);
    EXPECT_EQ(s->pointCount(), 1u);
    s->setPosition(CGPoint{13, 10});
    s->update(0);
    s->setPosition(CGPoint{14.5f, 10});  // 1.5 from the last, but 4.5 from the second-last: still too near the last
    s->update(0);
    EXPECT_EQ(s->pointCount(), 2u);
    s->reset();
    EXPECT_EQ(s->pointCount(), 0u);
    // -1 means a fifth of the width (8): points 1.6 apart count.
    auto fifth = streak(1, -1);
    fifth->setPosition(CGPoint{0, 0});
    fifth->update(0);
    fifth->setPosition(CGPoint{1.7f, 0});
    fifth->update(0);
    EXPECT_EQ(fifth->pointCount(), 2u);
}

TEST_F(GXMotionStreakTest, PointsFadeOutAndTheCapacityFollowsTheFade) {
    auto s = streak(1, 1);
    EXPECT_EQ(s->maxPoints(), 62u);
    for (int i = 0; i < 100; ++i) {
        s->setPosition(CGPoint{float(i * 2), 0});
        s->update(0);
    }
    EXPECT_EQ(s->pointCount(), 62u) << "full: no more points until some expire";
    s->setPosition(CGPoint{500, 0});
    s->update(0.5f);
    // Every point is half faded; the new one is not recorded in the full streak.
    EXPECT_EQ(s->colors()[3], 127);
    EXPECT_EQ(s->colors()[7], 127);
    s->update(0.5f);
    // All the old points expired; the new one went in.
    EXPECT_EQ(s->pointCount(), 1u);
    EXPECT_FLOAT_EQ(s->points()[0].x, 500);
    EXPECT_FALSE(streak(0, 1)) << "a streak needs a positive fade";
    EXPECT_FALSE(streak(-3, 1));
}

TEST_F(GXMotionStreakTest, GoldenFrame) {
    auto scene = GXScene::node();
    auto s = streak(1, 1);
    scene->addChild(s.get());
    // A quarter-second arc from the left to the right, sampled at 60 frames a second.
    for (int i = 0; i <= 30; ++i) {
        const float t = float(i) / 30;
        s->setPosition(CGPoint{10 + 108 * t, 12 + 40 * t * (1 - t) * 4});
        s->update(1.0f / 60);
    }
    GXDirector::sharedDirector()->runWithScene(scene.get());
    GXDirector::sharedDirector()->drawScene();
    auto image = host::Screenshot::imageOfSurface(*view->surface());
    ASSERT_TRUE(image);
    const std::string path = std::string(GX_PARTICLES_TESTDATA) + "/motion_streak.png";
    const long off = gxtest::goldenPixelsDiffering(image->pixels(), int(width), int(height), path);
    ASSERT_GE(off, 0) << path;
    EXPECT_LE(off, 8) << off << " pixels differ";
}

// Points expire oldest first; the survivors move down in order, with their colours and fading alphas.
TEST_F(GXMotionStreakTest, ExpiredPointsLeaveTheSurvivorsInOrder) {
    auto s = streak(1, 1);
    s->setPosition(CGPoint{0, 0});
    s->update(0);
    s->setPosition(CGPoint{10, 0});
    s->update(0.25f);
    s->tintWithColor(gxColor3B{10, 20, 30});  // both points so far
    s->setPosition(CGPoint{20, 0});
    s->update(0.25f);  // lives: 0.5, 0.75 and the new 1
    s->setPosition(CGPoint{30, 0});
    s->update(0.5f);  // the first expires; 0.25, 0.5 and the new 1 remain
    ASSERT_EQ(s->pointCount(), 3u);
    EXPECT_FLOAT_EQ(s->points()[0].x, 10);
    EXPECT_FLOAT_EQ(s->points()[1].x, 20);
    EXPECT_FLOAT_EQ(s->points()[2].x, 30);
    const std::vector<int> colours(s->colors().begin(), s->colors().begin() + 24);
    EXPECT_EQ(colours, (std::vector<int>{10, 20, 30, 63,  10, 20, 30, 63,  10, 20, 30, 127, 10, 20, 30, 127,
                                         10, 20, 30, 255, 10, 20, 30, 255}));
}
