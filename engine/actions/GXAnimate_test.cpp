/*
 * Plays frame animations on a real sprite and loads animation files into the shared cache,
 * checking the cell shown, the notifications posted and the animations parsed. The first fixture
 * cuts one texture into eight cells, so the frame on the sprite can be read back as an index,
 * while an observer records each post. The second builds on it with a temporary resource folder
 * that holds a sprite sheet, and each test writes its own animation files there. Because the
 * caches, bundle and notification center are shared, both fixtures undo their changes in TearDown.
 */
#include "engine/actions/GXAnimate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "base/value/PropertyListSerialization.h"
#include "engine/actions/GXAnimationCache.h"
#include "engine/director/GXDirector.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/testing/GXTextureTesting.h"

namespace {

using base::Value;
using Dict = Value::Dictionary;
using Array = Value::Array;

// Frames are 4 × 4 cells of one 32 × 4 texture: frame i starts at x = 4 i.
class GXAnimateTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        GLViewFixture::SetUp();
        // 32 × 4 pixels at four bytes each, all opaque white; the tests tell cells apart by
        // rectangle, not by colour.
        std::vector<uint8_t> pixels(32 * 4 * 4, 255);
        texture = base::make<GXTexture2D>();
        ASSERT_TRUE(texture->initWithData(pixels.data(), kGXPixelFormatRGBA8888, 32, 4, CGSize{32, 4}));
        for (int i = 0; i < 8; ++i) {
            cells.push_back(GXSpriteFrame::frameWithTexture(texture.get(), CGRectMake(float(4 * i), 0, 4, 4)));
        }
        // The same rectangle as cell 7 (4 × 7 = 28), which the playback tests leave out of their
        // animations. Seeing 7 therefore means that the sprite has its starting frame.
        sprite = GXSprite::spriteWithTexture(texture.get(), CGRectMake(28, 0, 4, 4));
        ASSERT_TRUE(sprite);
        // The callback captures this, so the observer is kept for TearDown to remove before the
        // fixture is destroyed.
        observer = base::NotificationCenter::defaultCenter()->addObserverForName(
            kGXAnimationFrameDisplayedNotification, nullptr, nullptr, [this](base::Notification* n) {
                posted.push_back({n->object(), n->userInfo()});
            });
    }
    void TearDown() override {
        base::NotificationCenter::defaultCenter()->removeObserver(observer.get());
        GLViewFixture::TearDown();
    }

    // The index of the cell the sprite shows, -1 for none of them.
    int shown() const {
        for (size_t i = 0; i < cells.size(); ++i) {
            if (sprite->isFrameDisplayed(cells[i].get())) return int(i);
        }
        return -1;
    }

    // A step of the given seconds, then the cell the sprite should show and the notes posted so far.
    struct Step {
        float dt;
        int cell;
        size_t notes;
    };
    // Expects an animation already started on the sprite. Each dt is added to the time already
    // played, and the number of notes is the total since the test began, not the count for that
    // step.
    void play(GXAnimate* animate, std::initializer_list<Step> steps) {
        for (const Step& s : steps) {
            animate->step(s.dt);
            EXPECT_EQ(shown(), s.cell) << "after " << animate->elapsed() << " s";
            EXPECT_EQ(posted.size(), s.notes) << "after " << animate->elapsed() << " s";
        }
    }

    // With no user info the value is null and showing the frame posts nothing, so a test gives a
    // note just to the frames it wants to count.
    base::Ref<GXAnimationFrame> frame(int cell, float units, Value userInfo = {}) {
        return GXAnimationFrame::frameWithSpriteFrame(cells[size_t(cell)].get(), units, std::move(userInfo));
    }

    struct Posted {
        // A borrowed pointer, kept for comparison with the sprite that the fixture owns.
        base::Object* object;
        Value userInfo;
    };

    base::Ref<GXTexture2D> texture;
    std::vector<base::Ref<GXSpriteFrame>> cells;
    base::Ref<GXSprite> sprite;
    base::Ref<base::NotificationObserver> observer;
    std::vector<Posted> posted;
};

}  // namespace

// A split time is the sum of the units before a frame over the total: units 1, 2, 1 give 0 / 4, 1
// / 4 and 3 / 4. The seconds per unit affect the duration alone, here 4 × 0.1 = 0.4 s.
TEST_F(GXAnimateTest, SplitTimesFollowTheDelayUnits) {
    auto animation = GXAnimation::animationWithAnimationFrames({frame(0, 1), frame(1, 2), frame(2, 1)}, 0.1f, 1);
    EXPECT_FLOAT_EQ(animation->totalDelayUnits(), 4);
    EXPECT_FLOAT_EQ(animation->duration(), 0.4f);
    auto animate = GXAnimate::actionWithAnimation(animation.get());
    EXPECT_FLOAT_EQ(animate->duration(), 0.4f);
    EXPECT_EQ(animate->splitTimes(), (std::vector<float>{0, 0.25f, 0.75f}));

    animation->setLoops(3);
    // The loops are read when the action is made, so a new one is needed to see the change: 3 ×
    // 0.4 = 1.2 s.
    EXPECT_FLOAT_EQ(GXAnimate::actionWithAnimation(animation.get())->duration(), 1.2f);

    // Zero seconds per unit still shows the frames in order.
    animation->setDelayPerUnit(0);
    // The duration is now 0 but the units still add up to 4, so the divisor is not zero.
    EXPECT_EQ(GXAnimate::actionWithAnimation(animation.get())->splitTimes(), (std::vector<float>{0, 0.25f, 0.75f}));

    // Replacing the frames recounts the units.
    animation->setFrames({frame(0, 3)});
    EXPECT_FLOAT_EQ(animation->totalDelayUnits(), 3);
    EXPECT_EQ(GXAnimate::actionWithAnimation(nullptr), nullptr);
}

TEST_F(GXAnimateTest, PlaysFramesOverScriptedDeltasAndNotifies) {
    // Given to frame 1 alone, so the count of notes is the number of times that frame was shown:
    // once in each of the two loops.
    const Value note(Dict{{"step", Value("land")}});
    auto animation = GXAnimation::animationWithAnimationFrames(
        {frame(0, 1), frame(1, 2, note), frame(2, 1)}, 0.1f, 2);
    auto animate = GXAnimate::actionWithAnimation(animation.get());
    // Time within a loop is the elapsed share times 2, less the whole loops. After 0.45 s that is
    // 0.45 / 0.8 × 2 = 1.125, so the second loop is 0.125 in; after 0.75 s it is 1.875, past the
    // starts at 0.25 and 0.75.
    animate->startWithTarget(sprite.get());

    // Deltas in seconds over 0.8 s (two loops of 0.4 s) and the cell shown after each step.
    play(animate.get(), {
                            {0, 0, 0},      // the first step starts the clock: frame 0
                            {0.05f, 0, 0},  // loop 1, 0.125
                            {0.06f, 1, 1},  // 0.275: frame 1 with its note
                            {0.2f, 2, 1},   // 0.775
                            {0.14f, 0, 1},  // 0.05 s into loop 2 (t = 0.5625): the counter restarts on frame 0
                            {0.3f, 2, 2},   // loop 2 at 0.875: frames 1 and 2 in one step, frame 1 noted again
                            {1.0f, 2, 2},   // t = 1 ends on the last frame, not the first
                        });
    // The steps add up to 1.75 s, well past the 0.8 s the action lasts.
    EXPECT_TRUE(animate->isDone());
    for (const Posted& p : posted) {
        EXPECT_EQ(p.object, sprite.get());
        EXPECT_EQ(p.userInfo, note);
    }
}

// Guards the loop counter in update: it has to jump to the loop the time is in. Counting up by one
// would leave it behind after a long step, and the next update would rewind to frame 0 and post
// its note again.
TEST_F(GXAnimateTest, AStepAcrossSeveralLoopsStartsTheLoopItLandsInOnce) {
    // Four loops of 0.4 s; frame 0 is noted each time it shows.
    const Value note(Dict{{"frame", Value(0)}});
    auto animation = GXAnimation::animationWithAnimationFrames(
        {frame(0, 1, note), frame(1, 1), frame(2, 1), frame(3, 1)}, 0.1f, 4);
    auto animate = GXAnimate::actionWithAnimation(animation.get());
    // The whole lasts 1.6 s. After 0.9 s the time is 0.9 / 1.6 × 4 = 2.25, a quarter into the
    // third loop. The second loop was passed over entirely and posts nothing, so the count goes
    // from 1 to 2, not 3.
    animate->startWithTarget(sprite.get());
    play(animate.get(), {
                            {0, 0, 1},
                            {0.9f, 1, 2},   // a long frame from loop 1 into loop 3, 0.1 s in: its frames 0 and 1
                            {0.04f, 1, 2},  // still loop 3: nothing starts over
                            {0.06f, 2, 2},
                            {0.2f, 0, 3},   // loop 4
                        });
}

// A negative time must leave the loop counter at 0. Were it turned into a huge unsigned number, no
// later loop would count as new and the frames would not start over.
TEST_F(GXAnimateTest, ATimeBelowZeroFromAnEaseIsTheFirstLoop) {
    auto animation = GXAnimation::animationWithAnimationFrames({frame(0, 1), frame(1, 1), frame(2, 1), frame(3, 1)},
                                                               0.1f, 20);
    auto animate = GXAnimate::actionWithAnimation(animation.get());
    animate->startWithTarget(sprite.get());
    // Calls update directly, as an ease would, since stepping by seconds does not produce a time
    // below 0.
    animate->update(-0.1f);
    // 0.29 × 20 = 5.8: five loops are complete and 0.8 is past the last frame's start at 0.75. The
    // next call gives 0.31 × 20 = 6.2, where only frame 0 is due.
    animate->update(0.29f);  // loop 5, three quarters in
    EXPECT_EQ(shown(), 3);
    animate->update(0.31f);  // loop 6 starts over
    EXPECT_EQ(shown(), 0);
}

TEST_F(GXAnimateTest, RestoresTheOriginalFrameAndPlaysCopies) {
    auto animation = GXAnimation::animationWithSpriteFrames({cells[0], cells[1], cells[2], cells[3]}, 0.1f);
    EXPECT_EQ(shown(), 7);

    // The older form: 2 s over 4 frames plays a copy at 0.5 s a unit, restoring at the end.
    auto animate = GXAnimate::actionWithDuration(2, animation.get(), true);
    EXPECT_FLOAT_EQ(animate->animation()->delayPerUnit(), 0.5f);
    EXPECT_FLOAT_EQ(animate->duration(), 2);
    EXPECT_FLOAT_EQ(animation->delayPerUnit(), 0.1f) << "the caller's animation is unchanged";
    EXPECT_FALSE(animation->restoreOriginalFrame());

    animate->startWithTarget(sprite.get());
    animate->step(0);
    // 1.2 s of 2 s is 0.6, between the starts of frame 2 at 0.5 and frame 3 at 0.75.
    animate->step(1.2f);
    EXPECT_EQ(shown(), 2);
    animate->stop();
    EXPECT_EQ(shown(), 7) << "the frame from before the start";

    // Without the flag the last frame stays.
    auto plain = GXAnimate::actionWithAnimation(animation.get());
    plain->startWithTarget(sprite.get());
    // All four frames are due at once and are set in order, so the last one, cell 3, is what
    // remains.
    plain->update(1);
    plain->stop();
    EXPECT_EQ(shown(), 3);

    // The reverse plays copies of the frames backwards with the same timing.
    auto reversed = base::dynamic_ref_cast<GXAnimate>(plain->reverse());
    ASSERT_TRUE(reversed);
    EXPECT_FLOAT_EQ(reversed->duration(), 0.4f);
    reversed->startWithTarget(sprite.get());
    // Only the first frame starts at 0, so cell 3 is shown without running on to the next.
    reversed->update(0);
    EXPECT_EQ(shown(), 3);
    // reverse copies each frame along with its sprite frame. The copy is another object with the
    // same texture and rectangle, which is why shown() still finds cell 3.
    EXPECT_NE(reversed->animation()->frames()[0]->spriteFrame(), cells[3].get());
    reversed->update(1);
    EXPECT_EQ(shown(), 0);

    auto copied = base::dynamic_ref_cast<GXAnimate>(plain->copy());
    ASSERT_TRUE(copied);
    // The animation object is new, so changing its loops or delay leaves the source alone, but an
    // edit to one of the frames would be seen by both.
    EXPECT_NE(copied->animation(), animation.get());
    EXPECT_EQ(copied->animation()->frames()[0], animation->frames()[0]) << "a copy shares the frame objects";
}

namespace {

// Animation files and the sheet they name, in a resource folder of their own.
class GXAnimationCacheTest : public GXAnimateTest {
protected:
    // The base comes first, since it makes the GL view and the sprite. The shared caches are
    // emptied before the test as well as after it, because the tests check exact counts and
    // whether the sheet was loaded.
    void SetUp() override {
        GXAnimateTest::SetUp();
        GXFileUtils::sharedFileUtils()->setBundle(base::Bundle::bundleWithPath(dir.path()));
        GXFileUtils::sharedFileUtils()->purgeCachedEntries();
        GXSpriteFrameCache::purgeSharedSpriteFrameCache();
        GXAnimationCache::purgeSharedAnimationCache();
        Dict frames;
        // The three frames have the same rectangle, so a test identifies them by object or by user
        // info rather than by what the sprite shows.
        for (const char* name : {"walk1", "walk2", "walk3"}) {
            frames.emplace(name, Value(Dict{{"frame", Value("{{0,0},{4,4}}")}, {"offset", Value("{0,0}")},
                                            {"sourceSize", Value("{4,4}")}}));
        }
        write("hero.plist", Value(Dict{{"frames", Value(std::move(frames))},
                                       {"metadata", Value(Dict{{"format", Value(2)},
                                                               {"textureFileName", Value("hero.png")}})}}));
    }
    // Undoes SetUp in reverse, with the base last. The bundle is dropped while the folder still
    // exists; the folder goes later, when the fixture itself is destroyed.
    void TearDown() override {
        GXAnimationCache::purgeSharedAnimationCache();
        GXSpriteFrameCache::purgeSharedSpriteFrameCache();
        GXFileUtils::sharedFileUtils()->setBundle(nullptr);
        GXFileUtils::sharedFileUtils()->purgeCachedEntries();
        GXAnimateTest::TearDown();
    }
    // The assertion returns from this helper alone: a failed write marks the test as failed, but
    // its body goes on.
    void write(const std::string& name, const Value& plist) {
        const base::Data bytes =
            base::PropertyListSerialization::dataWithPropertyList(plist, base::PropertyListFormat::XML);
        ASSERT_TRUE(base::FileManager::writeAtomically(dir / name, bytes));
    }
    // Null properties leave the key out altogether, which is what makes a file format 1.
    static Value animationFile(Value animations, Value properties = {}) {
        Dict root{{"animations", std::move(animations)}};
        if (!properties.isNull()) root.emplace("properties", std::move(properties));
        return Value(std::move(root));
    }
    // Null leaves out "format" while "properties" stays, a different case from a file with no
    // properties at all.
    static Value sheets(Value format = {}) {
        Dict properties{{"spritesheets", Value(Array{Value("hero.plist")})}};
        if (!format.isNull()) properties.emplace("format", std::move(format));
        return Value(std::move(properties));
    }
    GXAnimationCache* cache() { return GXAnimationCache::sharedAnimationCache(); }

    base::testing::TemporaryDirectory dir;
};

}  // namespace

TEST_F(GXAnimationCacheTest, LoadsFormatOne) {
    // Without "properties" a file is format 1; its sheet is loaded beforehand here.
    GXSpriteFrameCache::sharedSpriteFrameCache()->addSpriteFramesWithFile("hero.plist");
    // "walk" mixes known and unknown names, "ghost" has only an unknown one and "shapeless" has no
    // list of frames. Only the first should reach the cache.
    write("v1.plist",
          animationFile(Value(Dict{
              {"walk", Value(Dict{{"frames", Value(Array{Value("walk1"), Value("gone"), Value("walk3")})},
                                  {"delay", Value(0.2)}})},
              {"ghost", Value(Dict{{"frames", Value(Array{Value("gone")})}, {"delay", Value(0.1)}})},
              {"shapeless", Value(Dict{{"delay", Value(0.1)}})},
          })));
    // In place before the load, so that it catches the message about the missing frame.
    base::LogCapture log;
    cache()->addAnimationsWithFile("v1.plist");

    GXAnimation* walk = cache()->animationByName("walk");
    ASSERT_TRUE(walk);
    ASSERT_EQ(walk->frames().size(), 2u) << "the missing frame is skipped";
    EXPECT_EQ(walk->frames()[1]->spriteFrame(), GXSpriteFrameCache::sharedSpriteFrameCache()->spriteFrameByName("walk3"));
    EXPECT_FLOAT_EQ(walk->delayPerUnit(), 0.2f);
    EXPECT_EQ(walk->loops(), 1u);
    EXPECT_EQ(cache()->animationByName("ghost"), nullptr) << "no frame found: not added";
    EXPECT_EQ(cache()->animationByName("shapeless"), nullptr);
    EXPECT_TRUE(log.contains("'gone'"));
    EXPECT_EQ(cache()->count(), 1u);
}

TEST_F(GXAnimationCacheTest, LoadsFormatTwoWithItsSheets) {
    const Value note(Dict{{"sound", Value("step")}});
    // "run" sets every option and has an unknown frame in the middle, while "empty" has nothing
    // but an unknown frame and leaves loops, delay and restore flag to their defaults.
    write("v2.plist",
          animationFile(Value(Dict{
                            {"run", Value(Dict{{"loops", Value(3)},
                                               {"restoreOriginalFrame", Value(true)},
                                               {"delayPerUnit", Value(0.05)},
                                               {"frames", Value(Array{
                                                              Value(Dict{{"spriteframe", Value("walk2")},
                                                                         {"delayUnits", Value(2)},
                                                                         {"notification", note}}),
                                                              Value(Dict{{"spriteframe", Value("gone")},
                                                                         {"delayUnits", Value(1)}}),
                                                              Value(Dict{{"spriteframe", Value("walk1")},
                                                                         {"delayUnits", Value(1.5)}}),
                                                          })}})},
                            {"empty", Value(Dict{{"frames", Value(Array{Value(Dict{{"spriteframe", Value("gone")}})})}})},
                        }),
                        sheets(Value(2))));
    cache()->addAnimationsWithFile("v2.plist");
    // SetUp emptied the frame cache and this test does not load the sheet itself, so it came from
    // the list in the file.
    EXPECT_TRUE(GXSpriteFrameCache::sharedSpriteFrameCache()->isLoaded("hero.plist"));

    GXAnimation* run = cache()->animationByName("run");
    ASSERT_TRUE(run);
    ASSERT_EQ(run->frames().size(), 2u);
    EXPECT_EQ(run->loops(), 3u);
    EXPECT_TRUE(run->restoreOriginalFrame());
    EXPECT_FLOAT_EQ(run->delayPerUnit(), 0.05f);
    // 2 + 1.5: the unit of the skipped frame is not counted.
    EXPECT_FLOAT_EQ(run->totalDelayUnits(), 3.5f);
    EXPECT_EQ(run->frames()[0]->userInfo(), note);
    EXPECT_TRUE(run->frames()[1]->userInfo().isNull());

    GXAnimation* empty = cache()->animationByName("empty");
    ASSERT_TRUE(empty) << "a format-2 animation is added even without frames";
    EXPECT_TRUE(empty->frames().empty());
    EXPECT_EQ(empty->loops(), 1u);

    // A sprite shows a cached animation's frame by name and index; unknown ones change nothing.
    sprite->setDisplayFrameWithAnimationName("run", 1);
    EXPECT_TRUE(sprite->isFrameDisplayed(run->frames()[1]->spriteFrame()));
    sprite->setDisplayFrameWithAnimationName("run", 9);
    sprite->setDisplayFrameWithAnimationName("nothing", 0);
    EXPECT_TRUE(sprite->isFrameDisplayed(run->frames()[1]->spriteFrame()));

    cache()->removeAnimationByName("run");
    EXPECT_EQ(cache()->animationByName("run"), nullptr);
    // "empty" is the one animation left. The two spaces before the number are part of the text
    // being matched.
    EXPECT_NE(cache()->description().find("| num of animations =  1>"), std::string::npos);
}

// Four inputs that must add nothing: properties without a format, a format of 3, a file that does
// not exist and a dictionary without animations.
TEST_F(GXAnimationCacheTest, UnknownFormatsLoadSheetsButNoAnimations) {
    const Value animations(Dict{{"walk", Value(Dict{{"frames", Value(Array{Value("walk1")})}, {"delay", Value(1)}})}});
    write("noformat.plist", animationFile(animations, sheets()));
    write("format3.plist", animationFile(animations, sheets(Value(3))));
    cache()->addAnimationsWithFile("noformat.plist");
    // Checked before the next file is read, so it is the file without a format that loaded the
    // sheet.
    EXPECT_TRUE(GXSpriteFrameCache::sharedSpriteFrameCache()->isLoaded("hero.plist"));
    cache()->addAnimationsWithFile("format3.plist");
    cache()->addAnimationsWithFile("missing.plist");
    cache()->addAnimationsWithDictionary(Value(Dict{{"properties", sheets(Value(1))}}));
    EXPECT_EQ(cache()->count(), 0u);

    // The parsers fill the shared cache, whichever instance reads the file.
    auto own = base::make<GXAnimationCache>();
    // Passed without properties, this is read as format 1, which loads no sheet. walk1 is found
    // because the files above already brought in hero.plist, so this step has to come after them.
    own->addAnimationsWithDictionary(animationFile(animations));
    EXPECT_EQ(own->count(), 0u);
    EXPECT_NE(cache()->animationByName("walk"), nullptr);

    // The director's end empties the cache with the other engine caches.
    GXDirector::sharedDirector()->end();
    EXPECT_EQ(cache()->count(), 0u);
}
