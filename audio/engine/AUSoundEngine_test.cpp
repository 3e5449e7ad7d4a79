/*
 * Starts real engines, drives them through their public calls, then asks OpenAL itself for source
 * states, attached buffers and gains, so a wrong engine answer cannot hide behind its own
 * bookkeeping. The fixture tests share one pattern: a fresh engine whose context is current, with
 * a long sound in id 0 that plays on while groups, loans, stops and reloads are tried. Direct
 * OpenAL reads act on whichever context is current, so a test that clears it puts it back before
 * looking at sources. Thread tests order their steps with semaphores or a hook placed inside a
 * load. Tests needing two engines, an engine that ends early or no device stand outside the
 * fixture.
 */
#include "audio/engine/AUSoundEngine.h"

#include <gtest/gtest.h>

#include <limits>
#include <semaphore>
#include <ostream>
#include <set>
#include <thread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "audio/engine/AUSoundSource.h"
#include "audio/engine/SharedContextLock.h"
#include "audio/manager/AUAudioManager.h"
#include "audio/testing/AUTestFixtures.h"
#include "base/core/NotificationCenter.h"

namespace {

// A long sound, so sources still play while a test looks at them.
bool loadLongSound(AUSoundEngine& engine, int soundId = 0) {
    // Built once and shared, since the fixture loads it for each test: 44100 * 5 = 220500 mono
    // samples.
    static const auto samples = autest::squareWave(44100 * 5, 1, 8000);
    // The size is in bytes: 220500 samples of two bytes are 441000 bytes, which at 44100 Hz last 5
    // seconds.
    return engine.loadBufferFromData(soundId, samples.data(), AL_FORMAT_MONO16, samples.size() * 2, 44100);
}

class AUSoundEngineTest : public testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the fixture tests can rely on a
    // working engine with sound 0 loaded.
    void SetUp() override {
        engine = AUSoundEngine::soundEngine();
        ASSERT_TRUE(engine->functioning());
        ASSERT_TRUE(loadLongSound(*engine));
    }

    // The argument is the group, not the sound: sound 0 is played at neutral pitch, pan and gain,
    // without looping. The result may be a sentinel instead of a source.
    ALuint play(int group) { return engine->playSound(0, group, 1.0f, 0.0f, 1.0f, false); }
    // Asks the current context, not the engine. The state starts at 0, which is no source state,
    // so a query that fails reads as not playing.
    static bool playing(ALuint source) {
        ALint state = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        return state == AL_PLAYING;
    }
    // The gain OpenAL really applies, which differs from masterGain() while the engine is muted. A
    // failed query leaves -1, which matches no expected gain.
    static float listenerGain() {
        ALfloat gain = -1;
        alGetListenerf(AL_GAIN, &gain);
        return gain;
    }

    base::Ref<AUSoundEngine> engine;
};

TEST_F(AUSoundEngineTest, StartsWithThirtyTwoSourcesInOneGroup) {
    EXPECT_EQ(engine->sourceTotal(), 32);
    EXPECT_EQ(engine->sourceGroupTotal(), 1);
    EXPECT_TRUE(engine->getGainWorks());
    // Starting the engine also makes its context current; the direct OpenAL reads in these tests
    // depend on that.
    EXPECT_EQ(engine->openALContext(), alcGetCurrentContext());
    EXPECT_FLOAT_EQ(engine->masterGain(), 1.0f);
}

TEST_F(AUSoundEngineTest, TheThirtyThirdSoundCutsOffTheOldest) {
    std::vector<ALuint> sources;
    for (int i = 0; i < 32; ++i) sources.push_back(play(0));
    EXPECT_EQ(std::set<ALuint>(sources.begin(), sources.end()).size(), 32u);
    // The sound lasts 5 seconds, so all 32 are still busy when the next play comes and it has to
    // take one over.
    for (ALuint s : sources) EXPECT_TRUE(playing(s));

    // The group's position has wrapped round: the 33rd play takes the first source, the 34th the
    // second, and the most recently started one is left alone.
    EXPECT_EQ(play(0), sources[0]);
    EXPECT_EQ(play(0), sources[1]);
    EXPECT_TRUE(playing(sources[31]));
}

// One table of group sizes and the group in it that is put to the test.
struct GroupCase {
    std::vector<int32_t> sizes;
    int group;
    // Equals the tested group's size, as no source is lent: {1, 30, 1} with group 2 gives 1.
    size_t distinct;  // sources the group cycles through
};

// Printed as raw bytes, the case would show its padding, which holds nothing.
void PrintTo(const GroupCase& c, std::ostream* os) {
    // {4, 2} with group 0 prints as "4+2 group 0".
    for (size_t i = 0; i < c.sizes.size(); ++i) *os << (i ? "+" : "") << c.sizes[i];
    *os << " group " << c.group;
}

class AUSoundEngineGroups : public AUSoundEngineTest, public testing::WithParamInterface<GroupCase> {};

TEST_P(AUSoundEngineGroups, EachGroupCyclesThroughItsOwnSources) {
    const GroupCase& c = GetParam();
    ASSERT_TRUE(engine->defineSourceGroups(c.sizes));
    EXPECT_EQ(engine->sourceGroupTotal(), static_cast<int>(c.sizes.size()));

    std::vector<ALuint> cycle;
    // Two full rounds. For a group of 4 that is 8 plays, and play 0 must match play 4, play 1 must
    // match play 5, and so on.
    for (size_t i = 0; i < 2 * c.distinct; ++i) cycle.push_back(play(c.group));
    for (size_t i = 0; i < c.distinct; ++i) EXPECT_EQ(cycle[i], cycle[i + c.distinct]) << i;
    // The comparison of rounds alone would also pass if one source were handed out every time; the
    // count of distinct sources rules that out.
    EXPECT_EQ(std::set<ALuint>(cycle.begin(), cycle.end()).size(), c.distinct);

    // No other group hands out these sources.
    for (int other = 0; other < engine->sourceGroupTotal(); ++other) {
        // An empty group hands out no source, so there is nothing to compare.
        if (other == c.group || c.sizes[other] == 0) continue;
        // As many plays as the group has sources, so that one round of it is seen in full.
        for (int32_t i = 0; i < c.sizes[other]; ++i) EXPECT_EQ(std::count(cycle.begin(), cycle.end(), play(other)), 0);
    }
}

// The tables put the tested group first, last and behind an empty one; {0, 32} checks that an
// empty group takes no source from the one after it.
INSTANTIATE_TEST_SUITE_P(Tables, AUSoundEngineGroups,
                         testing::Values(GroupCase{{4, 2}, 0, 4}, GroupCase{{4, 2}, 1, 2}, GroupCase{{1, 30, 1}, 2, 1},
                                         GroupCase{{0, 32}, 1, 32}, GroupCase{{16, 16}, 1, 16}));

TEST_F(AUSoundEngineTest, UnfitGroupSizesAreRefusedAndTheOldGroupsStay) {
    ASSERT_TRUE(engine->defineSourceGroups({2, 3}));
    // 20 + 13 = 33, one more than the 32 sources.
    EXPECT_FALSE(engine->defineSourceGroups({20, 13}));
    // The sum of 3 would fit, so the negative size has to be refused in its own right.
    EXPECT_FALSE(engine->defineSourceGroups({4, -1}));
    // A null table with a count above zero is refused and not read.
    EXPECT_FALSE(engine->defineSourceGroups(nullptr, 2));
    EXPECT_EQ(engine->sourceGroupTotal(), 2);

    ASSERT_TRUE(engine->defineSourceGroups({0, 1}));
    EXPECT_EQ(play(0), AUSourceNone);  // an empty group never plays
    EXPECT_NE(play(1), AUSourceNone);
    // Only groups 0 and 1 exist, so 2 is the first index past the end. Both it and -1 give the
    // same sentinel as a group with nothing free.
    EXPECT_EQ(play(2), AUSourceNone);
    EXPECT_EQ(play(-1), AUSourceNone);
}

TEST_F(AUSoundEngineTest, GroupSizesFromAValueArray) {
    // Read as the sizes 3, 0 and 2: the text still takes up a group, so the number after it stays
    // at index 2.
    ASSERT_TRUE(engine->defineSourceGroups(base::Value::array({3, "seven", 2.0})));
    EXPECT_EQ(engine->sourceGroupTotal(), 3);
    EXPECT_EQ(play(1), AUSourceNone);  // not a number: an empty group
    const ALuint a = play(2);
    const ALuint b = play(2);
    EXPECT_NE(a, b);
    // The third play in a group of two comes back to the first source.
    EXPECT_EQ(play(2), a);
    EXPECT_FALSE(engine->defineSourceGroups(base::Value::array({40})));
}

TEST_F(AUSoundEngineTest, LentSourcesAreNeverTaken) {
    ASSERT_TRUE(engine->defineSourceGroups({2}));
    auto lent = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(lent);
    const ALuint other = play(0);
    EXPECT_NE(other, lent->sourceId());
    // With one of the two sources lent, each play falls on the other, cutting off its own earlier
    // sound.
    EXPECT_EQ(play(0), other);
    EXPECT_EQ(play(0), other);

    auto second = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(second);
    // Both sources are lent now, so a play and a further loan both come away empty.
    EXPECT_EQ(play(0), AUSourceNone);
    EXPECT_FALSE(engine->soundSourceForSound(0, 0));

    // Read before the loan is given back, as the reference is empty afterwards.
    const ALuint freed = lent->sourceId();
    lent.reset();  // giving it back unlocks the slot
    // The other source is still lent, so the one just returned is the only choice.
    EXPECT_EQ(play(0), freed);

    // New groups keep a source that is still lent out of reach until it comes back.
    ASSERT_TRUE(engine->defineSourceGroups({32}));
    std::set<ALuint> taken;
    // 32 sources less the one still lent leaves 31 plays that can each get a source of their own.
    for (int i = 0; i < 31; ++i) taken.insert(play(0));
    EXPECT_EQ(taken.size(), 31u);
    EXPECT_FALSE(taken.count(second->sourceId()));
    // The sentinel would count as one of the 31 distinct values, so its absence is checked
    // separately.
    EXPECT_FALSE(taken.count(AUSourceNone));
    const ALuint returned = second->sourceId();
    second.reset();
    taken.clear();
    // With the last loan returned, one round of 32 plays reaches the whole group again, the
    // returned source included.
    for (int i = 0; i < 32; ++i) taken.insert(play(0));
    EXPECT_TRUE(taken.count(returned));
}

TEST_F(AUSoundEngineTest, NonInterruptibleGroupWaitsForAQuietSource) {
    ASSERT_TRUE(engine->defineSourceGroups({2, 30}));
    engine->setSourceGroupNonInterruptible(0, true);
    const ALuint a = play(0);
    const ALuint b = play(0);
    EXPECT_NE(a, b);
    // In an ordinary group this third play would cut off the first sound; here it is refused and
    // that sound goes on.
    EXPECT_EQ(play(0), AUSourceNone);
    EXPECT_TRUE(playing(a));

    engine->stopSound(a);
    // The stopped source is the only quiet one of the two, so the play must find it.
    EXPECT_EQ(play(0), a);
}

// OpenAL refuses a new buffer on a paused source as on a playing one: a source paused by its borrower
// and given back, or paused and rebound, must take its next sound all the same.
TEST_F(AUSoundEngineTest, APausedSourceTakesItsNextSound) {
    // 4410 samples at 44100 Hz are a tenth of a second, far shorter than the sound in id 0, which
    // lets the play offset tell them apart.
    const auto blip = autest::squareWave(4410, 1, 8000);
    ASSERT_TRUE(engine->loadBufferFromData(1, blip.data(), AL_FORMAT_MONO16, blip.size() * 2, 44100));
    // With a single source in the group, each play or loan below has to reuse the one that was
    // left paused.
    ASSERT_TRUE(engine->defineSourceGroups({1}));
    // The buffer name OpenAL has on the source. It is compared directly because a refused rebind
    // would leave the old one in place.
    const auto attached = [](ALuint source) {
        ALint buffer = 0;
        alGetSourcei(source, AL_BUFFER, &buffer);
        return buffer;
    };
    // Borrows the source, starts it and pauses it. The loan lasts as long as the caller keeps the
    // result, so the caller's scope decides when the paused source goes back.
    const auto lendPaused = [&](int soundId) {
        auto lent = engine->soundSourceForSound(soundId, 0);
        if (lent && lent->play()) lent->pause();
        return lent;
    };

    // Played over.
    ALuint source;
    ALint longBuffer;
    {
        // The loan ends with this block, which returns the source without stopping it first.
        const auto lent = lendPaused(0);
        ASSERT_TRUE(lent && !lent->isPlaying());
        source = lent->sourceId();
        longBuffer = attached(source);
    }
    ASSERT_EQ(engine->playSound(1, 0, 1, 0, 1, false), source);
    EXPECT_NE(attached(source), longBuffer);
    ALint offset = -1;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    EXPECT_LT(offset, 4410);  // the blip from its start, not the long sound going on
    EXPECT_TRUE(engine->unloadBuffer(0));  // no source holds on to the long sound
    ASSERT_TRUE(loadLongSound(*engine));

    // Lent again.
    {
        const auto lent = lendPaused(0);
        ASSERT_TRUE(lent && !lent->isPlaying());
        // Read again, because the long sound has been unloaded and reloaded since and its buffer
        // may have a new name.
        longBuffer = attached(lent->sourceId());
    }
    const auto relent = engine->soundSourceForSound(1, 0);
    ASSERT_TRUE(relent);
    EXPECT_NE(attached(relent->sourceId()), longBuffer);

    // Rebound by its borrower.
    ASSERT_TRUE(relent->play() && relent->pause());
    // Paused once more while still lent, so that the change of sound below meets a paused source
    // and not a stopped one.
    relent->setSoundId(0);
    EXPECT_EQ(relent->soundId(), 0);
    EXPECT_EQ(attached(relent->sourceId()), longBuffer);
}

TEST_F(AUSoundEngineTest, RefusalsGiveTheirSentinels) {
    EXPECT_EQ(engine->playSound(1, 0, 1, 0, 1, false), AUSourceMuted);  // not loaded
    // The table starts with 64 records, so 500 lies past its end, while id 1 just above lies
    // inside it but was never loaded.
    EXPECT_EQ(engine->playSound(500, 0, 1, 0, 1, false), AUSourceMuted);
    EXPECT_EQ(engine->playSound(-1, 0, 1, 0, 1, false), AUSourceMuted);

    // A set flag switches the group off and stops it, until cleared.
    const ALuint s = play(0);
    engine->setSourceGroupEnabled(0, true);
    EXPECT_TRUE(engine->sourceGroupEnabled(0));
    EXPECT_FALSE(playing(s));
    EXPECT_EQ(play(0), AUSourceMuted);
    engine->setSourceGroupEnabled(0, false);
    EXPECT_NE(play(0), AUSourceMuted);
    // A group that does not exist reads as not switched off.
    EXPECT_FALSE(engine->sourceGroupEnabled(7));

    engine->setEnabled(false);
    EXPECT_EQ(play(0), AUSourceMuted);
    engine->setEnabled(true);
    // AUSourceMuted is the smaller of the two sentinels, so a result below it is neither of them.
    // The other tests use the same comparison.
    EXPECT_LT(play(0), AUSourceMuted);
}

TEST_F(AUSoundEngineTest, StopsKeepTheLastErrorOfTheLastPlay) {
    const ALuint s = play(0);
    // A successful play leaves no error behind, so one seen further down must come from the stops.
    ASSERT_LT(s, AUSourceMuted);
    // A caller may hand back whatever a play returned, sentinels included: nothing fails.
    for (const ALuint id : {AUSourceMuted, AUSourceNone, s}) {
        engine->stopSound(id);
        EXPECT_EQ(engine->lastErrorCode(), AL_NO_ERROR) << id;
    }
    engine->stopSourceGroup(0);
    engine->stopAllSounds();
    EXPECT_EQ(engine->lastErrorCode(), AL_NO_ERROR);
    // The checks above read the error the engine keeps; this one reads the context's own error
    // flag, which must not be left set for a later call to find.
    EXPECT_EQ(alGetError(), AL_NO_ERROR);  // read and cleared all the same
}

TEST_F(AUSoundEngineTest, ASoundReloadedOnAnotherThreadWhilePlayingKeepsPlaying) {
    const auto samples = autest::squareWave(4410, 1, 8000);
    // Atomic, because the loader thread counts while the main thread reads.
    std::atomic<int> reloads{0}, failedReloads{0};
    std::thread loader([&] {
        for (int i = 0; i < 100; ++i) {
            if (!engine->loadBufferFromData(0, samples.data(), AL_FORMAT_MONO16, samples.size() * 2, 44100)) ++failedReloads;
            ++reloads;
        }
    });
    int refused = 0;
    // Plays without a pause until the loader is through, so that plays keep meeting reloads of the
    // very buffer they need.
    while (reloads < 100) {
        // At or above AUSourceMuted means either sentinel.
        if (play(0) >= AUSourceMuted) ++refused;
    }
    loader.join();
    EXPECT_EQ(failedReloads, 0) << "a reload never finds its old buffer still on a source";
    EXPECT_EQ(refused, 0) << "a play never gets a buffer that a reload has just taken away";
    EXPECT_TRUE(engine->validateBufferId(0));
}

TEST_F(AUSoundEngineTest, EachThreadReadsTheErrorOfItsOwnCalls) {
    const uint8_t data[8] = {};
    // The two semaphores fix the order: the load fails, the main thread checks its own error and
    // plays, and only then does the loader read its error.
    std::binary_semaphore loadFailed{0}, played{0};
    // Needs no lock: the main thread reads it only after the join.
    int32_t loaderError = AL_NO_ERROR;
    std::thread loader([&] {
        EXPECT_FALSE(engine->loadBufferFromData(5, data, 0x9999, 8, 8000));
        loadFailed.release();
        played.acquire();
        loaderError = engine->lastErrorCode();  // after the main thread's play
    });
    loadFailed.acquire();
    EXPECT_EQ(engine->lastErrorCode(), AL_NO_ERROR) << "the loader's error is not the main thread's";
    EXPECT_LT(play(0), AUSourceMuted);
    EXPECT_EQ(engine->lastErrorCode(), AL_NO_ERROR);
    played.release();
    loader.join();
    EXPECT_NE(loaderError, AL_NO_ERROR) << "the main thread's play did not clear the loader's error";
}

// A load's step on the loader's thread stops between its buffer-data call and the read of its error until the
// main thread's call has either run or found the step's lock held.
struct LoadWindow {
    std::binary_semaphore entered{0};
    std::mutex mutex;
    std::condition_variable changed;
    bool mainBlocked = false;  // Guarded by mutex
    bool mainDone = false;     // Guarded by mutex

    // The hooks are plain function pointers and can carry no state, so they find the test's window
    // through this static pointer.
    static LoadWindow*& current() {
        static LoadWindow* window = nullptr;
        return window;
    }
    // Sets the flag under the mutex, so that the waiting loader cannot check it, miss the change
    // and then sleep through the notification.
    void mark(bool LoadWindow::*flag) {
        std::lock_guard<std::mutex> lock(mutex);
        this->*flag = true;
        changed.notify_all();
    }
    // Runs on the loader's thread in the middle of its step. It first lets the main thread start
    // its call, then holds the step open until one of the flags is set.
    static void insideLoad() {
        LoadWindow& w = *current();
        w.entered.release();
        std::unique_lock<std::mutex> lock(w.mutex);
        // The time limit keeps a broken build from hanging here.
        w.changed.wait_for(lock, base::testing::kHang, [&] { return w.mainBlocked || w.mainDone; });
    }
    // Called on the main thread when it finds the shared lock held. This frees the loader, which
    // can then finish its step and release the lock; without it, each thread would wait for the
    // other until the time limit.
    static void mainWaits() { current()->mark(&LoadWindow::mainBlocked); }
};

// OpenAL keeps one error per context for all threads. A main-thread call that ran while a load on the loader's
// thread stood between its call and its error read took that error: the failed load passed as loaded.
TEST_F(AUSoundEngineTest, AMainThreadCallNeverComesBetweenALoadAndItsErrorRead) {
    auto lent = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(lent);
    const struct {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"a stop", [&] { engine->stopSound(AUSourceNone); }},
        {"a group's stop", [&] { engine->stopSourceGroup(0); }},
        {"a lent source's stop", [&] { EXPECT_TRUE(lent->stop()); }},
    };
    const uint8_t data[8] = {};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoadWindow window;
        // Set before the hooks are installed, as they use the pointer unchecked.
        LoadWindow::current() = &window;
        AUSoundEngine::setBetweenBufferDataAndCheckHookForTesting(&LoadWindow::insideLoad);
        audio::SharedContextLock::setContendedHookForTesting(&LoadWindow::mainWaits);
        // Both results start at the value a wrongly passed load would give, so the checks need the
        // load to have really failed.
        bool loaded = true;
        int32_t loaderError = AL_NO_ERROR;
        std::thread loader([&] {
            loaded = engine->loadBufferFromData(5, data, 0x9999, 8, 8000);
            loaderError = engine->lastErrorCode();
        });
        // From here on the loader is known to stand between its call and its error read.
        window.entered.acquire();
        c.call();
        // Ends the loader's wait if the call returned without meeting the lock. mainBlocked is
        // then still false, and the check below reports it instead of the test stalling.
        window.mark(&LoadWindow::mainDone);
        loader.join();
        // The hooks are global, so they are taken out after the join and before the window leaves
        // scope; a later load would otherwise call into a dead object.
        AUSoundEngine::setBetweenBufferDataAndCheckHookForTesting(nullptr);
        audio::SharedContextLock::setContendedHookForTesting(nullptr);
        LoadWindow::current() = nullptr;
        EXPECT_TRUE(window.mainBlocked) << "the main thread's call waited for the load's step";
        EXPECT_FALSE(loaded);
        EXPECT_NE(loaderError, AL_NO_ERROR);
        EXPECT_FALSE(engine->validateBufferId(5));
    }
}

// An interruption leaves no context current: a stop or a switch-off meanwhile went nowhere, and a looping
// sound played on for good after it, also on an engine (or group) switched off.
TEST_F(AUSoundEngineTest, StopsWhileNoContextIsCurrentHoldAfterwards) {
    const struct {
        const char* what;
        // Takes the source id because only the single stop needs it; the other calls ignore it.
        std::function<void(ALuint)> quiet;
        std::function<void()> undo;
    } cases[] = {
        {"a stop", [&](ALuint s) { engine->stopSound(s); }, [] {}},
        {"a group's stop", [&](ALuint) { engine->stopSourceGroup(0); }, [] {}},
        {"a stop of all", [&](ALuint) { engine->stopAllSounds(); }, [] {}},
        {"disabling", [&](ALuint) { engine->setEnabled(false); }, [&] { engine->setEnabled(true); }},
        {"switching the group off", [&](ALuint) { engine->setSourceGroupEnabled(0, true); },
         [&] { engine->setSourceGroupEnabled(0, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Looping, so the sound never ends by itself and silence afterwards can only come from the
        // call under test.
        const ALuint s = engine->playSound(0, 0, 1.0f, 0.0f, 1.0f, true);
        ASSERT_LT(s, AUSourceMuted);
        alcMakeContextCurrent(nullptr);
        c.quiet(s);
        EXPECT_EQ(alcGetCurrentContext(), nullptr);  // the interruption's state is left as it was
        // The source can be queried only with its context current again.
        alcMakeContextCurrent(engine->openALContext());
        EXPECT_FALSE(playing(s));
        // The next case plays on the same engine and would get AUSourceMuted if the engine or
        // group stayed switched off.
        c.undo();
    }
}

TEST_F(AUSoundEngineTest, LostContextIsAnnounced) {
    int posts = 0;
    auto token = base::NotificationCenter::defaultCenter()->addObserverForName(
        kAUN_BadAlContext, nullptr, nullptr, [&](base::Notification*) { ++posts; });
    alcMakeContextCurrent(nullptr);
    EXPECT_EQ(play(0), AUSourceNone);
    EXPECT_EQ(posts, 1);
    EXPECT_NE(engine->lastErrorCode(), AL_NO_ERROR);
    // The observer writes to a local of this test, so it must not outlast it.
    base::NotificationCenter::defaultCenter()->removeObserver(token.get());
    alcMakeContextCurrent(engine->openALContext());
}

TEST_F(AUSoundEngineTest, BufferTableGrowsInStepsOfSixteen) {
    const uint8_t data[8] = {};
    EXPECT_EQ(engine->bufferTotalCount(), 64);
    ASSERT_TRUE(engine->loadBufferFromData(70, data, AL_FORMAT_MONO8, 8, 8000));
    // Id 70 needs 71 records, and two steps of 16 take 64 to 80. Those end at id 79, so id 80
    // needs one more step, to 96.
    EXPECT_EQ(engine->bufferTotalCount(), 80);
    ASSERT_TRUE(engine->loadBufferFromData(80, data, AL_FORMAT_MONO8, 8, 8000));
    EXPECT_EQ(engine->bufferTotalCount(), 96);
    EXPECT_TRUE(engine->validateBufferId(70));
    // The growth created this record too, but a record without a loaded sound is not valid.
    EXPECT_FALSE(engine->validateBufferId(71));
    EXPECT_FALSE(engine->loadBufferFromData(-1, data, AL_FORMAT_MONO8, 8, 8000));
    // Ids past the bound are refused before the table grows towards them.
    for (int id : {AUSoundEngine::kMaxSoundIds, std::numeric_limits<int>::max()}) {
        EXPECT_FALSE(engine->loadBufferFromData(id, data, AL_FORMAT_MONO8, 8, 8000)) << id;
    }
    EXPECT_EQ(engine->bufferTotalCount(), 96);
    ASSERT_TRUE(engine->loadBufferFromData(AUSoundEngine::kMaxSoundIds - 1, data, AL_FORMAT_MONO8, 8, 8000));
    // Id 65535 needs 65536 records, a multiple of 16, so the last step ends exactly on the bound.
    EXPECT_EQ(engine->bufferTotalCount(), AUSoundEngine::kMaxSoundIds);
}

TEST_F(AUSoundEngineTest, BufferFactsFollowTheFormat) {
    struct Case {
        ALenum format;
        int32_t size;
        int32_t freq;
        float seconds;
    };
    // Seconds are bytes / (channels * bytes per sample * rate): 176400 / (2 * 2 * 44100) = 1, and
    // 4000 / (1 * 1 * 8000) = 0.5.
    const Case cases[] = {{AL_FORMAT_STEREO16, 176400, 44100, 1.0f},
                          {AL_FORMAT_MONO16, 44100, 22050, 1.0f},
                          {AL_FORMAT_STEREO8, 16000, 8000, 1.0f},
                          {AL_FORMAT_MONO8, 4000, 8000, 0.5f}};
    // Large enough for the biggest case; the others load only its beginning.
    std::vector<uint8_t> data(176400);
    for (const Case& c : cases) {
        // Each case loads over the one before in id 3, so the facts must be replaced along with
        // the sound.
        ASSERT_TRUE(engine->loadBufferFromData(3, data.data(), c.format, c.size, c.freq));
        EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(3), c.seconds);
        EXPECT_EQ(engine->bufferSizeInBytes(3), c.size);
        EXPECT_EQ(engine->bufferFrequencyInHertz(3), c.freq);
    }
    // Both an id with nothing loaded and a negative id answer -1.
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(9), -1.0f);
    EXPECT_EQ(engine->bufferSizeInBytes(9), -1);
    EXPECT_EQ(engine->bufferFrequencyInHertz(-2), -1);
}

TEST_F(AUSoundEngineTest, FailedLoadsAreMarkedAndKeepTheError) {
    const uint8_t data[8] = {};
    EXPECT_FALSE(engine->loadBufferFromData(5, nullptr, AL_FORMAT_MONO8, 8, 8000));
    EXPECT_FALSE(engine->validateBufferId(5));
    EXPECT_FALSE(engine->loadBufferFromData(5, data, 0x9999, 8, 8000));
    EXPECT_NE(engine->lastErrorCode(), AL_NO_ERROR);
    EXPECT_EQ(engine->playSound(5, 0, 1, 0, 1, false), AUSourceMuted);
    // A failed record takes the next load.
    EXPECT_TRUE(engine->loadBufferFromData(5, data, AL_FORMAT_MONO8, 8, 8000));
    // The successful load also replaces the error the failed one left behind.
    EXPECT_EQ(engine->lastErrorCode(), AL_NO_ERROR);

    EXPECT_FALSE(engine->loadBuffer(6, "/nonexistent/sound.caf"));
    autest::TempDir dir;
    // 800 samples at 8000 Hz, hence the 0.1 seconds expected below.
    const std::string wav = autest::writeWav16(dir.file("ok.wav"), 1, 8000, autest::squareWave(800, 1, 1000));
    EXPECT_TRUE(engine->loadBuffer(6, wav));
    EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(6), 0.1f);
}

TEST_F(AUSoundEngineTest, UnloadingDetachesTheBufferFromItsSources) {
    const ALuint s = play(0);
    ASSERT_TRUE(playing(s));
    EXPECT_TRUE(engine->unloadBuffer(0));
    // OpenAL does not delete a buffer that is still on a source, so the unload has to stop the
    // source and detach the buffer first.
    EXPECT_FALSE(playing(s));
    ALint attached = -1;
    alGetSourcei(s, AL_BUFFER, &attached);
    EXPECT_EQ(attached, 0);
    EXPECT_FALSE(engine->validateBufferId(0));
    // The first id past the table of 64.
    EXPECT_FALSE(engine->unloadBuffer(64));
}

// An effects volume OpenAL refuses (below 0: a long exponential fade-in from 0 dips just under it at its first
// step) leaves its error in the context. An unload that took that error for its own reported failure though
// its buffer was gone, and every later load into the id failed on deleting it again.
TEST_F(AUSoundEngineTest, AnUnloadIsNotFailedByAnErrorLeftBeforeIt) {
    engine->setMasterGain(-0.001f);
    EXPECT_TRUE(engine->unloadBuffer(0));
    // Loading into the same id shows that the unload left its record ready for use.
    EXPECT_TRUE(loadLongSound(*engine));
    EXPECT_NE(play(0), AUSourceNone);
}

TEST_F(AUSoundEngineTest, MuteKeepsTheMasterGainToComeBackTo) {
    engine->setMasterGain(0.5f);
    engine->setMute(true);
    EXPECT_FLOAT_EQ(listenerGain(), 0.0f);
    // masterGain() reports the gain to come back to, not the 0 that OpenAL applies.
    EXPECT_FLOAT_EQ(engine->masterGain(), 0.5f);
    engine->setMute(false);
    EXPECT_FLOAT_EQ(listenerGain(), 0.5f);

    engine->setMute(true);
    // While muted, a new gain only replaces the saved one; the listener stays at 0.
    engine->setMasterGain(0.3f);
    EXPECT_FLOAT_EQ(listenerGain(), 0.0f);
    engine->setMute(true);  // no change: the saved gain stays 0.3
    engine->setMute(false);
    EXPECT_FLOAT_EQ(listenerGain(), 0.3f);
}

TEST_F(AUSoundEngineTest, LentSourceBehavesAsASource) {
    auto source = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(source);
    EXPECT_EQ(source->soundId(), 0);
    EXPECT_FLOAT_EQ(source->durationInSeconds(), 5.0f);
    EXPECT_FALSE(source->looping());
    source->setPitch(1.5f);
    source->setPan(-0.5f);
    source->setLooping(true);
    EXPECT_FLOAT_EQ(source->pitch(), 1.5f);
    EXPECT_FLOAT_EQ(source->pan(), -0.5f);
    EXPECT_TRUE(source->looping());

    EXPECT_TRUE(source->play());
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(source->stop());
    EXPECT_FALSE(source->isPlaying());

    source->setEnabled(false);
    EXPECT_FALSE(source->play());
    EXPECT_FALSE(source->isPlaying());
    source->setEnabled(true);

    // A muted source keeps the last gain set and restores it on unmute.
    source->setGain(0.8f);
    source->setMute(true);
    source->setGain(0.4f);
    EXPECT_FLOAT_EQ(source->gain(), 0.4f);
    ALfloat applied = -1;
    // gain() above reports the value kept for unmuting, so the gain in force is read from OpenAL.
    alGetSourcef(source->sourceId(), AL_GAIN, &applied);
    EXPECT_FLOAT_EQ(applied, 0.0f);
    source->setMute(false);
    alGetSourcef(source->sourceId(), AL_GAIN, &applied);
    EXPECT_FLOAT_EQ(applied, 0.4f);

    // Lending refuses a sound that is not loaded and gives the slot back.
    EXPECT_FALSE(engine->soundSourceForSound(9, 0));
    std::set<ALuint> free;
    // One source is still lent, which leaves 31. Had the refused loan kept its slot, only 30
    // distinct sources would turn up.
    for (int i = 0; i < 31; ++i) free.insert(play(0));
    EXPECT_EQ(free.size(), 31u);
    EXPECT_EQ(free.count(source->sourceId()), 0u);
}

TEST(AUNoDeviceChild, NothingPlaysAndNothingBreaks) {
    // In an ordinary run this test skips itself; the test below starts it in a child process set
    // up without an output.
    if (autest::waveChildDir().empty()) GTEST_SKIP() << "runs only as a child with no audio output";
    auto engine = AUSoundEngine::soundEngine();
    EXPECT_FALSE(engine->functioning());
    EXPECT_EQ(engine->sourceTotal(), 0);
    const uint8_t data[8] = {};
    EXPECT_FALSE(engine->loadBufferFromData(0, data, AL_FORMAT_MONO8, 8, 8000));
    EXPECT_EQ(engine->playSound(0, 0, 1, 0, 1, false), AUSourceMuted);
    EXPECT_FALSE(engine->soundSourceForSound(0, 0));
    EXPECT_FALSE(engine->defineSourceGroups({1}));
    // These have no result to check: they only have to return without a device or context behind
    // them.
    engine->stopAllSounds();
    engine->setMute(true);
    engine.reset();

    // The manager carries on without a device: music has no player to play with.
    auto manager = base::make<AUAudioManager>();
    manager->init(AUAudioManager::kModeEffectsAndMusic);
    const std::string song = autest::writeWav16(autest::waveChildDir() + "/song.wav", 1, 8000, autest::squareWave(800, 1, 100));
    manager->playBackgroundMusic(song, true);
    EXPECT_FALSE(manager->isBackgroundMusicPlaying());
    manager->setMute(true);
}

TEST(AUSoundEngine, StartsWithoutADeviceAsNotFunctioning) {
    autest::TempDir dir;
    // The name must match the test above, so renaming one means changing the other.
    EXPECT_TRUE(autest::runWithOutput("AUNoDeviceChild.NothingPlaysAndNothingBreaks", dir.path().string(), "none"));
}

TEST(AUSoundEngine, AnEngineEndingLateLeavesTheNewerEnginesContextCurrent) {
    const auto samples = autest::squareWave(4410, 1, 8000);
    for (const bool onAnotherThread : {false, true}) {
        auto older = AUSoundEngine::soundEngine();
        // Started last, so its context is the current one when the older engine goes away.
        auto newer = AUSoundEngine::soundEngine();
        ASSERT_TRUE(newer->loadBufferFromData(0, samples.data(), AL_FORMAT_MONO16, samples.size() * 2, 44100));
        // The last holder of the older engine, a loader thread or a fade, lets it go.
        if (onAnotherThread) {
            // Joined at once, so the older engine is gone before the checks and no two threads
            // touch the reference together.
            std::thread([&older] { older.reset(); }).join();
        } else {
            older.reset();
        }
        EXPECT_EQ(alcGetCurrentContext(), newer->openALContext()) << onAnotherThread;
        EXPECT_LT(newer->playSound(0, 0, 1, 0, 1, false), AUSourceMuted) << onAnotherThread;
    }
    EXPECT_EQ(alcGetCurrentContext(), nullptr);  // the newer one ended last and took its context along
}

TEST(AUSoundEngine, AnEngineEndedWhileStillHeldTouchesNothingOfTheNewerEngine) {
    auto older = AUSoundEngine::soundEngine();
    ASSERT_TRUE(loadLongSound(*older));
    auto lent = older->soundSourceForSound(0, 0);
    ASSERT_TRUE(lent);
    older->setMasterGain(0.6f);
    older->end();  // its owner ends it; the test, as a fade would, still holds it
    EXPECT_FALSE(older->functioning());
    EXPECT_FALSE(older->openALDevice());

    auto newer = AUSoundEngine::soundEngine();
    ASSERT_TRUE(loadLongSound(*newer));
    newer->setMasterGain(0.9f);
    const ALuint playing = newer->playSound(0, 0, 1.0f, 0.0f, 0.8f, false);
    // Both contexts number their sources alike, so the old loan's id now names the newer engine's
    // playing source. Without this match, the calls below could not show whether they reach it.
    ASSERT_EQ(playing, lent->sourceId());

    older->setMasterGain(0.2f);
    EXPECT_FLOAT_EQ(older->masterGain(), 0.2f);  // kept, as while muted
    // Muting and unmuting would write the listener gain twice if the ended engine still called
    // OpenAL.
    older->setMute(true);
    older->setMute(false);
    older->stopAllSounds();
    older->stopSound(playing);
    older->setEnabled(false);
    EXPECT_FALSE(lent->stop());
    EXPECT_EQ(lent->lastError(), AL_INVALID_NAME);
    lent->setGain(0.1f);
    EXPECT_FALSE(lent->play());
    EXPECT_FALSE(loadLongSound(*older, 1));
    // The loan goes back while the ended engine is still held; both releases come before the
    // checks, so they are covered too.
    lent.reset();
    older.reset();

    EXPECT_FLOAT_EQ(newer->masterGain(), 0.9f);
    ALint state = 0;
    ALfloat gain = 0.0f;
    alGetSourcei(playing, AL_SOURCE_STATE, &state);
    alGetSourcef(playing, AL_GAIN, &gain);
    EXPECT_EQ(state, AL_PLAYING);
    EXPECT_FLOAT_EQ(gain, 0.8f);
    EXPECT_EQ(alcGetCurrentContext(), newer->openALContext());
}

TEST(AUSoundEngine, SourceOutlivingItsEngineIsHarmless) {
    auto engine = AUSoundEngine::soundEngine();
    const uint8_t data[8] = {};
    ASSERT_TRUE(engine->loadBufferFromData(0, data, AL_FORMAT_MONO8, 8, 8000));
    auto source = engine->soundSourceForSound(0, 0);
    ASSERT_TRUE(source);
    engine.reset();
    // The engine's end destroyed its context, so the calls below have no context to work on.
    EXPECT_FALSE(alcGetCurrentContext());
    EXPECT_FALSE(source->play());
    // The same answer as for an invalid sound, as there is no engine left to ask.
    EXPECT_FLOAT_EQ(source->durationInSeconds(), -1.0f);
}

TEST(AUSoundEngine, SourceOutlivingItsEngineLeavesTheNextEnginesSoundsAlone) {
    auto first = AUSoundEngine::soundEngine();
    ASSERT_TRUE(loadLongSound(*first));
    auto stale = first->soundSourceForSound(0, 0);
    ASSERT_TRUE(stale);
    first.reset();

    // A newer engine's context names its sources afresh: the stale source's name is one of them.
    auto second = AUSoundEngine::soundEngine();
    ASSERT_TRUE(loadLongSound(*second));
    const ALuint playing = second->playSound(0, 0, 1.0f, 0.0f, 0.8f, false);
    ASSERT_EQ(playing, stale->sourceId());

    EXPECT_FALSE(stale->isPlaying());
    EXPECT_FALSE(stale->stop());
    EXPECT_NE(stale->lastError(), AL_NO_ERROR);
    EXPECT_FALSE(stale->pause());
    EXPECT_FALSE(stale->rewind());
    stale->setGain(0.1f);
    stale->setLooping(true);
    stale->setPitch(2.0f);
    // Letting go of the stale source must not stop or reset its namesake either.
    stale.reset();

    // Looping, gain and pitch start at values other than those expected, so a query that fails
    // cannot pass for a match.
    ALint state = 0, looping = -1;
    ALfloat gain = 0.0f, pitch = 0.0f;
    alGetSourcei(playing, AL_SOURCE_STATE, &state);
    alGetSourcei(playing, AL_LOOPING, &looping);
    alGetSourcef(playing, AL_GAIN, &gain);
    alGetSourcef(playing, AL_PITCH, &pitch);
    EXPECT_EQ(state, AL_PLAYING);
    EXPECT_EQ(looping, AL_FALSE);
    EXPECT_FLOAT_EQ(gain, 0.8f);
    EXPECT_FLOAT_EQ(pitch, 1.0f);
}

}  // namespace
