/*
 * Exercises the compound's three endings: all operations settled, cancelled before the start, and
 * cancelled while one is still running. One helper operation ends at once with a given error, the
 * other holds its thread until the test lets it go. Since completions arrive on other threads, the
 * tests spin on flags and counters before they check results.
 */
#include "platform/LOMCompoundOperation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/net/testing/Spin.h"

namespace {

// Completes on its own thread with the error it was given.
class FixedOperation final : public LOMAsyncOperation {
public:
    explicit FixedOperation(base::Error error) : _error(std::move(error)) {}
    void main() override {
        markDone();
        // Read at this moment, so it finds the wrapper that the compound has put in place of the
        // operation's own completion.
        if (auto completion = asyncCompletion()) completion(_error);
    }

private:
    base::Error _error;
};

// Runs until released, then completes without error.
class HeldOperation final : public LOMAsyncOperation {
public:
    // The loop does not look at isCancelled(), so a cancelled operation goes on running, which the
    // last test needs.
    void main() override {
        started = true;
        while (!released) std::this_thread::yield();
        markDone();
        if (auto completion = asyncCompletion()) completion({});
        finished = true;
    }
    // The test waits for started before it cancels and sets released to let the loop end. finished
    // is set after the completion has returned, so a late completion has had its full effect by
    // then.
    std::atomic<bool> started{false}, released{false}, finished{false};
};

}  // namespace

TEST(LOMCompoundOperation, CompletesOnceWithTheErrorsOfItsOperations) {
    // Successes add nothing to the list: one success and one "X" 7 give code -3 with 1 underlying
    // error, not 2.
    struct Case {
        std::vector<base::Error> errors;
        int code;  // 0: no error
        size_t underlying;
    } cases[] = {
        {{base::Error(), base::Error("X", 7)}, -3, 1},
        {{base::Error(), base::Error()}, 0, 0},
        {{base::Error("X", 1), base::Error("Y", 2), base::Error()}, -3, 2},
    };
    for (const auto& c : cases) {
        auto compound = base::make<LOMCompoundOperation>();
        std::vector<base::Ref<LOMAsyncOperation>> operations;
        std::atomic<int> ownCompletions{0};
        for (const auto& e : c.errors) {
            auto op = base::make<FixedOperation>(e);
            op->setAsyncCompletion([&](const base::Error&) { ++ownCompletions; });
            operations.push_back(op);
        }
        compound->setOperations(operations);
        std::mutex mutex;
        std::vector<base::Error> results;
        compound->setAsyncCompletion([&](const base::Error& e) {
            std::lock_guard lock(mutex);
            results.push_back(e);
        });
        compound->start();
        ASSERT_TRUE(base::testing::spinUntil([&] {
            std::lock_guard lock(mutex);
            return !results.empty();
        }, 30));
        EXPECT_TRUE(compound->isFinished());
        // Waited for separately: an operation is counted before its own completion is called, so
        // the group may report while another operation is still on its way to that call.
        ASSERT_TRUE(base::testing::spinUntil([&] { return ownCompletions.load() == int(c.errors.size()); }));
        std::lock_guard lock(mutex);
        ASSERT_EQ(1u, results.size());
        // An empty error tests false and counts as code 0.
        EXPECT_EQ(c.code, results[0] ? results[0].code() : 0);
        if (c.code) {
            EXPECT_EQ("com.loom.LOMCompoundOperation.error", results[0].domain());
            EXPECT_EQ(c.underlying,
                      results[0].userInfo()["com.loom.LOMCompoundOperation.error.user-info-key.underlying-errors"].size());
        }
    }
}

TEST(LOMCompoundOperation, CancelledBeforeStartFinishesWithoutRunningItsWork) {
    auto compound = base::make<LOMCompoundOperation>();
    compound->setOperations({base::make<FixedOperation>(base::Error())});
    compound->cancel();
    compound->start();
    EXPECT_TRUE(compound->isFinished());
    EXPECT_TRUE(compound->operations()[0]->isCancelled());
}

TEST(LOMCompoundOperation, CancelledWhileRunningCompletesOnceAtOnceWithTheCancelError) {
    auto compound = base::make<LOMCompoundOperation>();
    compound->setName("group");
    auto held = base::make<HeldOperation>();
    // The second operation may settle at any moment, but 1 of 2 never completes the group while
    // the first is held.
    compound->setOperations({held, base::make<FixedOperation>(base::Error())});
    std::atomic<int> calls{0};
    base::Error result;
    compound->setAsyncCompletion([&](const base::Error& e) {
        result = e;
        ++calls;
    });
    compound->start();
    // Once the held operation runs, the compound's queue is not empty, so cancel() takes its
    // running branch.
    ASSERT_TRUE(base::testing::spinUntil([&] { return held->started.load(); }));
    compound->cancel();
    EXPECT_EQ(1, calls.load());  // the caller need not wait for the running operation
    EXPECT_EQ(-2, result.code());
    EXPECT_EQ("group cancelled", result.localizedDescription());
    EXPECT_TRUE(compound->isFinished());
    EXPECT_TRUE(held->isCancelled());
    held->released = true;
    ASSERT_TRUE(base::testing::spinUntil([&] { return held->finished.load(); }));
    // The released operation completes through the wrapper too, but finds the compound's
    // completion already taken.
    EXPECT_EQ(1, calls.load());
}
