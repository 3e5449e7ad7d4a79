#include "audio/music/MusicPlayer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "audio/engine/AUSoundEngine.h"
#include "audio/testing/AUTestFixtures.h"
#include "base/core/testing/HangBound.h"

namespace {

struct FinishRecorder : audio::MusicPlayerDelegate {
    void musicPlayerDidFinishPlaying(audio::MusicPlayer*, bool successfully) override {
        ++finished;
        allWell = successfully;
        if (clock) finishedAt = autest::mixedSeconds(clock);
    }
    void musicPlayerBeginInterruption(audio::MusicPlayer*) override { ++interrupted; }
    int finished = 0;
    bool allWell = false;
    int interrupted = 0;
    ALCdevice* clock = nullptr;  // when set, the finish is timed by this device's clock of mixed sound
    double finishedAt = -1;
};

// Holds every player's feeder away for its life: a source plays only what play() queued.
struct SlowFeeder {
    SlowFeeder() { audio::MusicPlayer::setFeedIntervalForTesting(std::chrono::seconds(60)); }
    ~SlowFeeder() { audio::MusicPlayer::setFeedIntervalForTesting(std::chrono::milliseconds(20)); }
};

// Holds every player's feeder between its count of the blocks played and its queueing of new ones, each time one
// gets there, until the test lets that feed go on. Made after the players it holds, as it lets them go when it ends
// (a player ends only once its feeder does).
class HeldFeeder {
public:
    HeldFeeder() {
        audio::MusicPlayer::setBetweenCountAndQueueForTesting([gate = _gate] { gate->hold(); });
    }
    ~HeldFeeder() {
        letGo();
        audio::MusicPlayer::setBetweenCountAndQueueForTesting(nullptr);
    }
    HeldFeeder(const HeldFeeder&) = delete;
    HeldFeeder& operator=(const HeldFeeder&) = delete;

    // Turns the main run loop until feeds have been held `count` times in all; false only on a hang.
    bool held(int count, base::testing::Where where = {}) {
        return autest::runMainUntil([&] { return _gate->heldSoFar() >= count; }, base::testing::kHangSeconds, where);
    }
    // The feed held last goes on; the next one is held again.
    void release() { _gate->open([](Gate& g) { ++g.released; }); }
    // Every feed goes on, from now on.
    void letGo() { _gate->open([](Gate& g) { g.free = true; }); }

private:
    // Shared with the feeders' copies of the hook.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        int reached = 0, released = 0;  // Guarded by mutex
        bool free = false;              // Guarded by mutex
        void hold() {
            std::unique_lock<std::mutex> lock(mutex);
            const int turn = ++reached;
            changed.notify_all();
            changed.wait(lock, [&] { return free || released >= turn; });
        }
        int heldSoFar() {
            std::lock_guard<std::mutex> lock(mutex);
            return reached;
        }
        void open(void (*change)(Gate&)) {
            std::lock_guard<std::mutex> lock(mutex);
            change(*this);
            changed.notify_all();
        }
    };
    const std::shared_ptr<Gate> _gate = std::make_shared<Gate>();
};

// A mono song of `seconds` at 22050 frames a second written for the test, and a sound engine to play it.
struct Song {
    explicit Song(double seconds)
        : path(autest::writeWav16(dir.file("song.wav"), 1, 22050,
                                  autest::squareWave(static_cast<int>(22050 * seconds), 1, 8000))) {}
    [[nodiscard]] ALCdevice* device() const { return engine->openALDevice(); }
    // A new player of the song; null, the test failed, when there is none.
    [[nodiscard]] base::Ref<audio::MusicPlayer> player() const {
        std::string error;
        auto player = audio::MusicPlayer::playerWithContentsOfFile(path, device(), &error);
        EXPECT_TRUE(player) << error;
        return player;
    }
    autest::TempDir dir;
    std::string path;
    base::Ref<AUSoundEngine> engine = AUSoundEngine::soundEngine();
};

TEST(MusicPlayer, SeekingWhilePlayingGoesOnFromTheNewPlace) {
    const Song song(4);
    auto player = song.player();
    ASSERT_TRUE(player);
    FinishRecorder recorder;
    player->setDelegate(&recorder);
    EXPECT_DOUBLE_EQ(player->duration(), 4.0);

    ASSERT_TRUE(player->play());
    ASSERT_TRUE(autest::runMainUntil([&] { return player->currentTime() > 0.05; }));
    ASSERT_LT(player->currentTime(), 3.0);
    // Forward: what was queued from the old place is dropped, and playing goes on from the new one.
    player->setCurrentTime(3.0);
    EXPECT_TRUE(player->isPlaying());
    const double afterSeek = player->currentTime();
    EXPECT_GE(afterSeek, 3.0);
    EXPECT_TRUE(autest::runMainUntil([&] { return player->currentTime() > afterSeek; }));
    // Back to the start while playing.
    player->setCurrentTime(0);
    EXPECT_LT(player->currentTime(), 3.0);
    EXPECT_TRUE(player->isPlaying());

    // Near the end, the rest plays out and the delegate hears of it once, with the player rewound.
    player->setCurrentTime(3.9);
    EXPECT_TRUE(autest::runMainUntil([&] { return recorder.finished == 1; }));
    EXPECT_TRUE(recorder.allWell);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0.0);
}

// A source that ran dry before its feeder came back with the next blocks reads where it stopped, as a pause there
// does, and plays on from there. It read the start of the oldest block it still held: the song seemed to jump back.
TEST(MusicPlayer, ASourceThatRanDryReadsWhereItStopped) {
    SlowFeeder slowFeeder;
    const Song song(4);
    auto player = song.player();
    ASSERT_TRUE(player);

    ASSERT_TRUE(player->play());
    // Longer than what play() queues, shorter than the song.
    ASSERT_TRUE(autest::runMainWhileMixing(song.device(), 3.0));
    const double dry = player->currentTime();
    EXPECT_GT(dry, 0.5);
    EXPECT_LT(dry, 3.0);
    ASSERT_TRUE(autest::runMainWhileMixing(song.device(), 0.1));
    EXPECT_EQ(player->currentTime(), dry);
    EXPECT_TRUE(player->isPlaying());
    player->pause();
    EXPECT_EQ(player->currentTime(), dry);
    ASSERT_TRUE(player->prepareToPlay());  // the next blocks, queued, are still to play
    EXPECT_EQ(player->currentTime(), dry);
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(autest::runMainWhileMixing(song.device(), 0.1));
    EXPECT_GT(player->currentTime(), dry);
}

// A source that ran dry after its feeder counted the blocks it had played, but before the feeder queued the next
// ones, goes on from where it stopped. Started again from the oldest block the count had left, it played those
// blocks again: the song jumped back.
TEST(MusicPlayer, ASourceThatRanDryWhileItsFeederQueuedGoesOnFromWhereItStopped) {
    const Song song(4);
    auto player = song.player();
    ASSERT_TRUE(player);
    HeldFeeder feeder;  // the first feed after play() waits between its count and its queueing

    ASSERT_TRUE(player->play());
    ASSERT_TRUE(feeder.held(1));
    // Longer than what play() queued, so that the source has played all of it.
    ASSERT_TRUE(autest::runMainWhileMixing(song.device(), 2.0));
    const double dry = player->currentTime();
    EXPECT_GT(dry, 0.5);
    EXPECT_LT(dry, 3.0);
    feeder.letGo();
    ASSERT_TRUE(autest::runMainUntil([&] { return player->currentTime() != dry; }));
    EXPECT_GT(player->currentTime(), dry);
    EXPECT_TRUE(player->isPlaying());
    player->stop();
}

// A song whose source ran dry on its last blocks, given a loop and prepared again before its feeder looked, plays
// that loop whole. The blocks prepared went onto the dry source, which read them as played with the ones before, so
// the feeder handed them back unplayed and the loop began where they ended, a third of a second in.
TEST(MusicPlayer, ALoopPreparedAfterTheSourceRanDryPlaysWhole) {
    const Song song(1);  // short enough that play() queues all of it
    auto player = song.player();
    ASSERT_TRUE(player);
    FinishRecorder recorder;
    recorder.clock = song.device();
    player->setDelegate(&recorder);
    HeldFeeder feeder;

    // The device is held until the first feed has counted, so that the count finds nothing played.
    ASSERT_TRUE(song.engine->setDevicePaused(true));
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(feeder.held(1));
    ASSERT_TRUE(song.engine->setDevicePaused(false));
    ASSERT_TRUE(autest::runMainWhileMixing(song.device(), 1.0));  // the whole song: the source ran dry
    player->setNumberOfLoops(1);
    ASSERT_TRUE(player->prepareToPlay());
    EXPECT_EQ(player->currentTime(), 0.0) << "the loop, from its start";

    // The feeder looks while the device is held, so that the loop stands where the feed left it.
    ASSERT_TRUE(song.engine->setDevicePaused(true));
    feeder.release();
    ASSERT_TRUE(feeder.held(2));  // the feed after it counts
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(player->currentTime(), 0.0) << "the loop, from its start";
    feeder.letGo();
    const double loopFrom = autest::mixedSeconds(song.device());
    ASSERT_TRUE(song.engine->setDevicePaused(false));
    ASSERT_TRUE(autest::runMainUntil([&] { return recorder.finished == 1; }));
    EXPECT_GT(recorder.finishedAt - loopFrom, 1.0 - 0.1) << "a whole second of the loop sounded";
}

// A move in a song set to repeat keeps every repeat left: the pass it moves in plays on to its end, then each
// repeat. The decoder reads ahead and counts a repeat as it goes back to the start; a song of a second is read
// whole at once, so a move in its first pass lost that repeat and the song ended with the pass.
TEST(MusicPlayer, SeekingKeepsTheRepeatsLeft) {
    const Song song(1);
    const struct {
        const char* name;
        int loops;
        int seeks;  // each to the middle
    } cases[] = {
        {"one repeat", 1, 1},
        {"two repeats, moved twice", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The device is held until the last move, so that the moves fall in the first pass.
        ASSERT_TRUE(song.engine->setDevicePaused(true));
        auto player = song.player();
        ASSERT_TRUE(player);
        FinishRecorder recorder;
        recorder.clock = song.device();
        player->setDelegate(&recorder);
        player->setNumberOfLoops(c.loops);
        ASSERT_TRUE(player->play());
        for (int i = 0; i < c.seeks; ++i) player->setCurrentTime(0.5);
        const double movedAt = autest::mixedSeconds(song.device());
        ASSERT_TRUE(song.engine->setDevicePaused(false));
        const double rest = 0.5 + c.loops;  // half a second, then a second for each repeat
        ASSERT_TRUE(autest::runMainWhileMixing(song.device(), rest));
        ASSERT_TRUE(autest::runMainUntil([&] { return recorder.finished == 1; }));
        // Not before the rest had sounded (the device's clock may not yet count its last update then).
        EXPECT_GT(recorder.finishedAt - movedAt, rest - 0.1);
    }
}

// Played from its end (or past it) with no loop left, the song is over: the delegate hears so and the player
// rewinds, ready to play from the start. It stayed at the end, refusing every play, and never finished.
TEST(MusicPlayer, PlayFromTheEndFinishesTheSongOrLoopsOn) {
    const Song song(4);  // longer than any stall of a loaded machine between the play and the look at its place
    const struct {
        const char* name;
        double time;
        bool paused;  // paused part-way before the move, rather than never played
        int loops;
    } cases[] = {
        {"at the end", 4.0, false, 0},
        {"past the end, paused", 8.0, true, 0},
        {"at the end with a loop left", 4.0, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = song.player();
        ASSERT_TRUE(player);
        FinishRecorder recorder;
        player->setDelegate(&recorder);
        player->setNumberOfLoops(c.loops);
        if (c.paused) {
            ASSERT_TRUE(player->play());
            ASSERT_TRUE(autest::runMainUntil([&] { return player->currentTime() > 0.05; }));
            player->pause();
        }
        player->setCurrentTime(c.time);
        double playedAt = autest::mixedSeconds(song.device());
        ASSERT_TRUE(player->play());
        if (c.loops == 0) {
            EXPECT_TRUE(autest::runMainUntil([&] { return recorder.finished == 1; }));
            EXPECT_TRUE(recorder.allWell);
            EXPECT_FALSE(player->isPlaying());
            EXPECT_EQ(player->currentTime(), 0.0);
            playedAt = autest::mixedSeconds(song.device());
            ASSERT_TRUE(player->play());  // from the start again
        }
        EXPECT_TRUE(player->isPlaying());
        // From the start: no further in than the device has mixed since the play, looked at with the device held
        // (the song went on while a loaded machine held the test back before its look).
        EXPECT_TRUE(autest::runMainUntil([&] { return player->currentTime() > 0.05; }));
        ASSERT_TRUE(song.engine->setDevicePaused(true));
        EXPECT_LT(player->currentTime(), autest::mixedSeconds(song.device()) - playedAt + 0.1);
        ASSERT_TRUE(song.engine->setDevicePaused(false));
        player->stop();
        EXPECT_FALSE(autest::runMainUntil([&] { return recorder.finished > 1; }, 0.1));
    }
}

// A pause, stop or interruption after the song played out but before the feeder saw it finishes the
// song there: the player rewinds and tells its delegate, rather than keeping its last blocks to play
// again (an interrupted player's delegate plays it again when the interruption ends).
TEST(MusicPlayer, HaltAfterTheSongPlayedOutFinishesIt) {
    SlowFeeder slowFeeder;
    const Song song(1);  // short enough that play() queues all of it
    const std::pair<const char*, void (*)(audio::MusicPlayer&)> halts[] = {
        {"pause", [](audio::MusicPlayer& player) { player.pause(); }},
        {"stop", [](audio::MusicPlayer& player) { player.stop(); }},
        {"interruption",
         [](audio::MusicPlayer&) {
             audio::AudioSession::sharedInstance()->simulateInterruptionBegan();
             audio::AudioSession::sharedInstance()->simulateInterruptionEnded(false);
         }},
    };
    for (const auto& [name, halt] : halts) {
        SCOPED_TRACE(name);
        auto player = song.player();
        ASSERT_TRUE(player);
        FinishRecorder recorder;
        player->setDelegate(&recorder);

        // Halted while its last blocks still play: nothing is finished. The device is held meanwhile, as
        // its mixer, late on a loaded machine, may catch up with all of the song at once.
        ASSERT_TRUE(song.engine->setDevicePaused(true));
        player->setCurrentTime(0.5);
        ASSERT_TRUE(player->play());
        halt(*player);
        ASSERT_TRUE(song.engine->setDevicePaused(false));
        EXPECT_FALSE(autest::runMainUntil([&] { return recorder.finished > 0; }, 0.1));
        EXPECT_GE(player->currentTime(), 0.5);

        // Halted once all of it has played: the device has mixed a whole song's length since play().
        ASSERT_TRUE(player->play());
        ASSERT_TRUE(autest::runMainWhileMixing(song.device(), 1.0));
        const int interrupted = recorder.interrupted;
        halt(*player);
        EXPECT_TRUE(autest::runMainUntil([&] { return recorder.finished == 1; }));
        EXPECT_EQ(recorder.interrupted, interrupted);
        EXPECT_TRUE(recorder.allWell);
        EXPECT_FALSE(player->isPlaying());
        EXPECT_EQ(player->currentTime(), 0.0);
    }
}

}  // namespace
