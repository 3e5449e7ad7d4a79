/*
 * Runs the engine's background load on real CAF files in a temporary folder and checks what an
 * observer sees when it ends. The observer records its own thread and the engine's progress on the
 * loader's thread, and the test thread reads both once the completion count rises.
 */
#include "audio/async/AUAsynchBufferLoader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/engine/AUSoundEngine.h"
#include "audio/testing/AUTestFixtures.h"
#include "base/core/NotificationCenter.h"

namespace {

class AUAsynchBufferLoaderTest : public testing::Test {
protected:
    void SetUp() override {
        engine = AUSoundEngine::soundEngine();
        token = base::NotificationCenter::defaultCenter()->addObserverForName(
            kAUN_AsynchLoadComplete, nullptr, nullptr, [this](base::Notification*) {
                completedOffMain = std::this_thread::get_id() != mainThread;
                progressWhenDone = engine->asynchLoadProgress();
                // Raised last, so a main thread that sees a count above zero also sees the two
                // values stored before it.
                ++completions;
            });
        // Taken before any load starts, so it leaves out the loader's reference and TearDown can
        // wait for the count to fall back to it.
        enginesHeldAtStart = engine->retainCount();
    }
    void TearDown() override {
        // The callback captures this fixture, so it is unregistered before the fixture goes away.
        base::NotificationCenter::defaultCenter()->removeObserver(token.get());
        // The loader lets go of the engine on its own thread after announcing: wait for that, so
        // the engine never closes its device while the process is already tearing the sound library down.
        EXPECT_TRUE(autest::runMainUntil([&] { return engine->retainCount() == enginesHeldAtStart; }));
    }

    bool waitForCompletion() {
        return autest::runMainUntil([&] { return completions.load() > 0; });
    }

    autest::TempDir dir;
    base::Ref<AUSoundEngine> engine;
    base::Ref<base::NotificationObserver> token;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> completions{0};
    std::atomic<bool> completedOffMain{false};
    std::atomic<float> progressWhenDone{-1.0f};
    uint32_t enginesHeldAtStart = 0;
};

TEST_F(AUAsynchBufferLoaderTest, LoadsEveryRequestThenAnnouncesOffTheMainThread) {
    std::vector<base::Ref<AUBufferLoadRequest>> requests;
    for (int i = 0; i < 4; ++i) {
        const std::string path = dir.file("s" + std::to_string(i) + ".caf");
        autest::writeCaf16(path, 1, 8000, autest::squareWave(800 * (i + 1), 1, 1000));
        requests.push_back(AUBufferLoadRequest::request(10 + i, path));
    }
    requests.push_back(AUBufferLoadRequest::request(20, dir.file("missing.caf")));
    engine->loadBuffersAsynchronously(requests);

    ASSERT_TRUE(waitForCompletion());
    EXPECT_TRUE(completedOffMain);
    // Five requests add 1/5 each, the missing file included, so progress still ends at 1.
    EXPECT_FLOAT_EQ(progressWhenDone, 1.0f);
    // For i = 2, 2400 samples at 8000 Hz last 0.3 s.
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(engine->bufferDurationInSeconds(10 + i), 0.1f * (i + 1));
    EXPECT_FALSE(engine->validateBufferId(20));  // a failed request only leaves its buffer unloaded
}

TEST_F(AUAsynchBufferLoaderTest, EmptyListStillCompletes) {
    // An empty list has no 1/n step to add, so starting at 0.5 shows that the final 1 is set and
    // not left over.
    engine->setAsynchLoadProgress(0.5f);
    engine->loadBuffersAsynchronously({});
    ASSERT_TRUE(waitForCompletion());
    EXPECT_FLOAT_EQ(progressWhenDone, 1.0f);
    EXPECT_EQ(completions, 1);
}

}  // namespace
