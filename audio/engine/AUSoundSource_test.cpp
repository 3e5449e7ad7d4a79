#include "audio/engine/AUSoundSource.h"

#include <AL/alc.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/engine/AUSoundEngine.h"
#include "audio/testing/AUTestFixtures.h"

namespace {

class AUSoundSourceTest : public testing::Test {
protected:
    void SetUp() override {
        engine = AUSoundEngine::soundEngine();
        ASSERT_TRUE(engine->functioning());
        const auto samples = autest::squareWave(44100, 1, 8000);
        ASSERT_TRUE(engine->loadBufferFromData(0, samples.data(), AL_FORMAT_MONO16, samples.size() * 2, 44100));
        source = engine->soundSourceForSound(0, 0);
        ASSERT_TRUE(source);
    }

    base::Ref<AUSoundEngine> engine;
    base::Ref<AUSoundSource> source;
};

struct Operation {
    std::string name;
    std::function<bool(AUSoundSource&)> run;  // what the source reports; true for calls that report nothing
};

const std::vector<Operation>& operations() {
    static const std::vector<Operation> list = {
        {"play", [](AUSoundSource& s) { return s.play(); }},
        {"pause", [](AUSoundSource& s) { return s.pause(); }},
        {"rewind", [](AUSoundSource& s) { return s.rewind(); }},
        {"stop", [](AUSoundSource& s) { return s.stop(); }},
        {"isPlaying", [](AUSoundSource& s) { return (void)s.isPlaying(), true; }},
        {"setGain", [](AUSoundSource& s) { return s.setGain(0.5f), true; }},
        {"setLooping", [](AUSoundSource& s) { return s.setLooping(true), true; }},
    };
    return list;
}

TEST_F(AUSoundSourceTest, ReportsItsOwnCallsNotAnErrorLeftBeforeThem) {
    ASSERT_TRUE(source->play());
    for (const Operation& op : operations()) {
        // A fade in from silence hands the engine a gain a hair below 0 at its first
        // steps; OpenAL refuses it and keeps the error until someone reads it.
        engine->setMasterGain(-1e-5f);
        EXPECT_TRUE(op.run(*source)) << op.name;
        EXPECT_EQ(source->lastError(), AL_NO_ERROR) << op.name;
    }
}

TEST_F(AUSoundSourceTest, AFailedCallStillReportsItsError) {
    alcMakeContextCurrent(nullptr);
    EXPECT_FALSE(source->play());  // a play needs the current context, which an interruption takes away
    EXPECT_NE(source->lastError(), AL_NO_ERROR);
    alcMakeContextCurrent(engine->openALContext());
    EXPECT_TRUE(source->stop());
    EXPECT_EQ(source->lastError(), AL_NO_ERROR);

    source->setPitch(-1.0f);  // OpenAL takes no negative pitch
    EXPECT_NE(source->lastError(), AL_NO_ERROR);
}

// An interruption leaves no context current (the manager detaches it), yet the source's gain set or muted
// meanwhile is the one heard after it: muting had saved a gain of 0, and the source stayed silent once unmuted.
TEST_F(AUSoundSourceTest, GainSetOrMutedWhileNoContextIsCurrentHoldsAfterwards) {
    const auto heard = [&] {
        ALfloat gain = -1;
        alGetSourcef(source->sourceId(), AL_GAIN, &gain);
        return gain;
    };
    source->setGain(0.5f);
    alcMakeContextCurrent(nullptr);
    source->setMute(true);
    EXPECT_FLOAT_EQ(source->gain(), 0.5f);
    alcMakeContextCurrent(engine->openALContext());
    EXPECT_FLOAT_EQ(heard(), 0.0f);
    source->setMute(false);
    EXPECT_FLOAT_EQ(heard(), 0.5f);

    alcMakeContextCurrent(nullptr);
    source->setGain(0.3f);
    EXPECT_FLOAT_EQ(source->gain(), 0.3f);
    EXPECT_EQ(source->lastError(), AL_NO_ERROR);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);  // the interruption's state is left as it was
    alcMakeContextCurrent(engine->openALContext());
    EXPECT_FLOAT_EQ(heard(), 0.3f);
}

// Pitch, pan and looping set during an interruption are kept as the gain is: each went nowhere, and the
// source came back at its old pitch, side and looping.
TEST_F(AUSoundSourceTest, PitchPanAndLoopingSetWhileNoContextIsCurrentHoldAfterwards) {
    const auto heardPitch = [&] {
        ALfloat pitch = -1;
        alGetSourcef(source->sourceId(), AL_PITCH, &pitch);
        return pitch;
    };
    const auto heardPan = [&] {
        ALfloat x = -2, y = 0, z = 0;
        alGetSource3f(source->sourceId(), AL_POSITION, &x, &y, &z);
        return x;
    };
    const auto heardLooping = [&] {
        ALint looping = -1;
        alGetSourcei(source->sourceId(), AL_LOOPING, &looping);
        return looping == AL_TRUE;
    };
    alcMakeContextCurrent(nullptr);
    source->setPitch(1.5f);
    EXPECT_EQ(source->lastError(), AL_NO_ERROR);
    source->setPan(-0.5f);
    EXPECT_EQ(source->lastError(), AL_NO_ERROR);
    source->setLooping(true);
    EXPECT_EQ(source->lastError(), AL_NO_ERROR);
    EXPECT_FLOAT_EQ(source->pitch(), 1.5f);
    EXPECT_FLOAT_EQ(source->pan(), -0.5f);
    EXPECT_TRUE(source->looping());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);  // the interruption's state is left as it was
    alcMakeContextCurrent(engine->openALContext());
    EXPECT_FLOAT_EQ(heardPitch(), 1.5f);
    EXPECT_FLOAT_EQ(heardPan(), -0.5f);
    EXPECT_TRUE(heardLooping());
}

// A looping sound stopped, paused or rewound during an interruption is quiet after it: each call went nowhere
// (no context is current), and the sound looped on for good once the context came back.
TEST_F(AUSoundSourceTest, StopPauseAndRewindWhileNoContextIsCurrentHoldAfterwards) {
    const struct {
        const char* what;
        bool (AUSoundSource::*call)();
        ALint state;
    } cases[] = {{"stop", &AUSoundSource::stop, AL_STOPPED},
                 {"pause", &AUSoundSource::pause, AL_PAUSED},
                 {"rewind", &AUSoundSource::rewind, AL_INITIAL}};
    source->setLooping(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(source->play());
        alcMakeContextCurrent(nullptr);
        EXPECT_TRUE((source.get()->*c.call)());
        EXPECT_EQ(source->lastError(), AL_NO_ERROR);
        EXPECT_EQ(alcGetCurrentContext(), nullptr);  // the interruption's state is left as it was
        alcMakeContextCurrent(engine->openALContext());
        ALint state = 0;
        alGetSourcei(source->sourceId(), AL_SOURCE_STATE, &state);
        EXPECT_EQ(state, c.state);
    }
}

// A sound loaded, lent or rebound during an interruption (a phase that starts meanwhile asks for its sounds) is
// there after it: each call went nowhere (no context is current), so the load and the lend gave nothing and the
// phase played without its sound, and a rebound source played its old sound once the context came back.
TEST_F(AUSoundSourceTest, ASoundLoadedLentOrReboundWhileNoContextIsCurrentIsThereAfterwards) {
    const auto heardBuffer = [](const AUSoundSource& s) {
        ALint buffer = 0;
        alGetSourcei(s.sourceId(), AL_BUFFER, &buffer);
        return buffer;
    };
    const ALint first = heardBuffer(*source);
    const auto half = autest::squareWave(22050, 1, 8000);
    alcMakeContextCurrent(nullptr);
    EXPECT_TRUE(engine->loadBufferFromData(1, half.data(), AL_FORMAT_MONO16, half.size() * 2, 44100));
    const int beyondTheTable = engine->bufferTotalCount();
    EXPECT_TRUE(engine->loadBufferFromData(beyondTheTable, half.data(), AL_FORMAT_MONO16, half.size() * 2, 44100));
    auto lent = engine->soundSourceForSound(1, 0);
    source->setSoundId(1);
    EXPECT_TRUE(engine->loadBufferFromData(0, half.data(), AL_FORMAT_MONO16, half.size() * 2, 44100))
        << "a sound loaded again";
    EXPECT_EQ(alcGetCurrentContext(), nullptr);  // the interruption's state is left as it was
    alcMakeContextCurrent(engine->openALContext());
    ASSERT_TRUE(lent);
    EXPECT_EQ(lent->soundId(), 1);
    EXPECT_EQ(source->soundId(), 1);
    EXPECT_NE(heardBuffer(*source), first);
    EXPECT_EQ(heardBuffer(*lent), heardBuffer(*source));
    EXPECT_FLOAT_EQ(lent->durationInSeconds(), 0.5f);
    EXPECT_TRUE(lent->play());
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(0), 0.5f);
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(beyondTheTable), 0.5f);
    EXPECT_LT(engine->playSound(beyondTheTable, 0, 1, 0, 1, false), AUSourceMuted);
}

}  // namespace
