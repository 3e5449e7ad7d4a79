/*
 * Checks how the buffer manager hands out sound ids, using a real engine and short WAV files, and
 * how an interrupt target group passes switches on to its members. The id tests depend on call
 * order, since each expected number follows from the loads and releases before it.
 */
#include "audio/engine/AUBufferManager.h"

#include <gtest/gtest.h>

#include "audio/engine/AUAudioInterruptTargetGroup.h"
#include "audio/engine/AUSoundEngine.h"
#include "audio/engine/AUSoundSource.h"
#include "audio/testing/AUTestFixtures.h"

namespace {

class AUBufferManagerTest : public testing::Test {
protected:
    void SetUp() override {
        engine = AUSoundEngine::soundEngine();
        manager = base::make<AUBufferManager>();
        manager->initWithEngine(engine.get());
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
            autest::writeWav16(dir.file(name), 1, 8000, autest::squareWave(80, 1, 1000));
        }
    }

    autest::TempDir dir;
    base::Ref<AUSoundEngine> engine;
    base::Ref<AUBufferManager> manager;
};

TEST_F(AUBufferManagerTest, LoadsEachFileOnce) {
    // A lookup without create neither loads the file nor uses up an id, so the first real load
    // still gets 0.
    EXPECT_EQ(manager->bufferForFile(dir.file("a.wav"), false), -1);
    EXPECT_EQ(manager->bufferForFile(dir.file("a.wav"), true), 0);
    EXPECT_EQ(manager->bufferForFile(dir.file("b.wav"), true), 1);
    EXPECT_EQ(manager->bufferForFile(dir.file("a.wav"), true), 0);
    EXPECT_EQ(manager->bufferForFile(dir.file("a.wav"), false), 0);
    EXPECT_TRUE(engine->validateBufferId(1));
}

TEST_F(AUBufferManagerTest, FailedAndReleasedIdsAreReusedLastFirst) {
    EXPECT_EQ(manager->bufferForFile(dir.file("missing.wav"), true), -1);
    EXPECT_EQ(manager->bufferForFile(dir.file("a.wav"), true), 0);  // the failed id comes back
    EXPECT_EQ(manager->bufferForFile(dir.file("b.wav"), true), 1);
    EXPECT_EQ(manager->bufferForFile(dir.file("c.wav"), true), 2);

    manager->releaseBufferForFile(dir.file("a.wav"));
    manager->releaseBufferForFile(dir.file("c.wav"));
    // A path that was never loaded must add nothing to the freed ids, or the next load would not
    // get 2.
    manager->releaseBufferForFile(dir.file("never-loaded.wav"));
    EXPECT_FALSE(engine->validateBufferId(0));
    EXPECT_EQ(manager->bufferForFile(dir.file("a.wav"), false), -1);

    // The freed ids are now 0 then 2, so d takes 2, a takes 0, and c finds none left and gets the
    // fresh id 3.
    EXPECT_EQ(manager->bufferForFile(dir.file("d.wav"), true), 2);
    EXPECT_EQ(manager->bufferForFile(dir.file("a.wav"), true), 0);
    EXPECT_EQ(manager->bufferForFile(dir.file("c.wav"), true), 3);
}

// Records what it is told, to watch the group pass switches on.
class Recorder : public base::Object, public AUAudioInterruptTarget {
public:
    void setMute(bool m) override { mute.push_back(m); }
    void setEnabled(bool e) override { enabled.push_back(e); }
    // Every call is kept in order, so comparing the whole list also catches a switch passed on
    // twice or not at all.
    std::vector<bool> mute, enabled;
};

TEST(AUAudioInterruptTargetGroup, PassesChangesToEveryMember) {
    auto group = base::make<AUAudioInterruptTargetGroup>();
    auto first = base::make<Recorder>();
    auto second = base::make<Recorder>();
    ASSERT_TRUE(group->addAudioInterruptTarget(first.get()));
    EXPECT_EQ(first->mute, std::vector<bool>{false});
    EXPECT_EQ(first->enabled, std::vector<bool>{true});

    group->setMute(true);
    group->setMute(true);  // no change, not passed on
    ASSERT_TRUE(group->addAudioInterruptTarget(second.get()));
    // Joining a muted group gives the newcomer true straight away, with no false before it.
    EXPECT_EQ(second->mute, std::vector<bool>{true});
    group->setEnabled(false);
    group->removeAudioInterruptTarget(first.get());
    // The first member left after the enable switch, so it sees that one but not this unmute,
    // while the second sees both.
    group->setMute(false);

    EXPECT_EQ(first->mute, (std::vector<bool>{false, true}));
    EXPECT_EQ(first->enabled, (std::vector<bool>{true, false}));
    EXPECT_EQ(second->mute, (std::vector<bool>{true, false}));
    EXPECT_EQ(second->enabled, (std::vector<bool>{true, false}));

    // A plain object has no mute or enable to switch, so the group's cast fails and it is refused.
    auto plain = base::make<base::Object>();
    EXPECT_FALSE(group->addAudioInterruptTarget(plain.get()));
}

}  // namespace
