#include "crash/TRMProcess.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>
#include <vector>

#include "crash/TRMContext.h"
#include "crash/TRMSafe.h"

namespace {

// A fake stack of frame records {saved frame pointer, return address}, linked upwards.
struct FakeStack {
    explicit FakeStack(size_t frames) : words(2 * frames + 2, 0) {
        for (size_t i = 0; i < frames; ++i) {
            words[2 * i] = i + 1 < frames ? reinterpret_cast<uint64_t>(&words[2 * (i + 1)]) : 0;
            words[2 * i + 1] = 0x10000 + i;
        }
    }
    TRMUnwindContext context(uint64_t pc) {
        TRMThreadState state{};
        state.gregs[REG_RIP] = static_cast<greg_t>(pc);
        state.gregs[REG_RBP] = reinterpret_cast<greg_t>(&words[0]);
        state.gregs[REG_RSP] = reinterpret_cast<greg_t>(&words[0]);
        TRMUnwindContext c;
        TRMUnwindInit(&c, &state);
        return c;
    }
    std::vector<uint64_t> words;
};

std::vector<uint64_t> walk(TRMUnwindContext c) {
    std::vector<uint64_t> trace;
    while (TRMUnwindNextFrame(&c)) trace.push_back(TRMUnwindGetPC(&c));
    return trace;
}

TEST(TRMUnwind, FollowsFramePointersUntilTheChainEnds) {
    FakeStack stack(3);
    EXPECT_EQ(walk(stack.context(0x5000)), (std::vector<uint64_t>{0x5000, 0x10000, 0x10001, 0x10002}));
    EXPECT_TRUE(walk(stack.context(100)).empty()) << "a pc below 4096 gives no frames";
}

TEST(TRMUnwind, TraceIsCappedAndLoopsEnd) {
    FakeStack deep(600);
    EXPECT_EQ(walk(deep.context(0x5000)).size(), TRMMaxFrames);

    FakeStack loop(2);
    loop.words[2] = reinterpret_cast<uint64_t>(&loop.words[0]);  // second record points back at the first
    EXPECT_EQ(walk(loop.context(0x5000)).size(), 3u) << "a chain that goes downwards is cut, not followed";

    FakeStack unreadable(1);
    unreadable.words[0] = ~uint64_t{0} - 4095;  // saved frame pointer to an unmapped address
    EXPECT_EQ(walk(unreadable.context(0x5000)).size(), 2u);
}

TEST(TRMSafe, ReadsFailInsteadOfFaulting) {
    const char text[] = "abc";
    char copy[4] = {};
    EXPECT_TRUE(TRMReadMemory(text, copy, sizeof copy));
    EXPECT_STREQ(copy, "abc");
    EXPECT_FALSE(TRMReadMemory(reinterpret_cast<void*>(4095), copy, 1));
    EXPECT_FALSE(TRMReadMemory(reinterpret_cast<void*>(~uintptr_t{0} - 64), copy, 1));

    const char* out = nullptr;
    EXPECT_TRUE(TRMSafeStringAtAddress(text, &out, 128));
    EXPECT_EQ(out, text);
    EXPECT_TRUE(TRMSafeStringAtAddress(text, &out, 2)) << "stops after maxLength bytes";
    EXPECT_FALSE(TRMSafeStringAtAddress(reinterpret_cast<void*>(8), &out, 4));
    EXPECT_FALSE(TRMSafeStringAtAddress(text, nullptr, 4));

    char hex[7];
    const uint8_t bytes[] = {0x00, 0xab, 0x7f};
    TRMHexEncode(bytes, 3, hex);
    EXPECT_STREQ(hex, "00ab7f");
    TRMHexEncode(nullptr, 3, hex);
    EXPECT_STREQ(hex, "");
    EXPECT_TRUE(TRMUnlinkIfExists("/nonexistent-dir-for-crash-tests/file"));
}

// Threads that block the snapshot signal are passed over at once instead of being waited for.
TEST(TRMProcess, SeesWhichThreadsBlockTheSnapshotSignal) {
    const int snapshot = TRMThreadSnapshotSignal();
    std::promise<pid_t> started;
    std::promise<void> finish;
    std::thread blocking([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, snapshot);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        started.set_value(TRMCurrentThreadID());
        finish.get_future().wait();
    });
    const pid_t blocker = started.get_future().get();
    EXPECT_TRUE(TRMThreadBlocksSignal(blocker, snapshot));
    EXPECT_FALSE(TRMThreadBlocksSignal(blocker, SIGUSR2)) << "only the signals in its mask";
    EXPECT_FALSE(TRMThreadBlocksSignal(TRMCurrentThreadID(), snapshot));
    EXPECT_FALSE(TRMThreadBlocksSignal(0, snapshot)) << "an unreadable status blocks nothing";
    finish.set_value();
    blocking.join();
}

// Two threads asked in turn. The first is held in its answer until the second has been asked; the second is held
// until the first has left its handler (or the collector has given up), so a late answer always lands while the
// next request is open. A first thread that never got into its answer (a loaded machine gave it no time before
// its wait ran out) holds nobody, and every hold ends once the threads are told to stop.
struct LateAnswer {
    struct Worker {
        std::thread thread;
        std::atomic<pid_t> id{0};
        std::atomic<uintptr_t> stackLow{0}, stackHigh{0};
        std::atomic<bool> inHandler{false}, leftHandler{false};
    };

    static inline LateAnswer* current = nullptr;

    LateAnswer() {
        saved = TRMContext.writable;
        TRMContext.writable = &writable;
        current = this;
        TRMThreadSnapshotInstall();
        __atomic_store_n(&TRMThreadSnapshotAnswerHook, &hold, __ATOMIC_RELEASE);
        for (Worker* worker : {&late, &next}) start(*worker);
    }
    ~LateAnswer() {
        collectorDone = true;
        stop = true;
        for (Worker* worker : {&late, &next}) worker->thread.join();
        __atomic_store_n(&TRMThreadSnapshotAnswerHook, nullptr, __ATOMIC_RELEASE);
        current = nullptr;
        TRMContext.writable = saved;
    }

    void start(Worker& worker) {
        worker.thread = std::thread([this, &worker] {
            pthread_attr_t attr;
            void* low = nullptr;
            size_t size = 0;
            pthread_getattr_np(pthread_self(), &attr);
            pthread_attr_getstack(&attr, &low, &size);
            pthread_attr_destroy(&attr);
            worker.stackLow = reinterpret_cast<uintptr_t>(low);
            worker.stackHigh = reinterpret_cast<uintptr_t>(low) + size;
            worker.id = TRMCurrentThreadID();
            // Runs in user code, so the snapshot signal is taken at once; notes when the handler has returned.
            do {
                if (worker.inHandler && !worker.leftHandler) worker.leftHandler = true;
                sched_yield();
            } while (!stop);
        });
        while (worker.id == 0) sched_yield();
    }

    static void hold() {
        LateAnswer* self = current;
        const pid_t me = TRMCurrentThreadID();
        if (me == self->late.id) {
            self->late.inHandler = true;
            while (!self->next.inHandler && !self->stop) sched_yield();
        } else if (me == self->next.id) {
            self->next.inHandler = true;
            while (self->late.inHandler && !self->late.leftHandler && !self->collectorDone) sched_yield();
        }
    }

    bool onStackOf(const Worker& worker, const TRMThreadState& state) const {
        const auto sp = static_cast<uintptr_t>(state.gregs[REG_RSP]);
        return sp >= worker.stackLow && sp < worker.stackHigh;
    }

    TRMWritableContext writable{};
    TRMWritableContext* saved = nullptr;
    std::atomic<bool> stop{false}, collectorDone{false};
    Worker late, next;
};

TEST(TRMProcess, AnAnswerThatComesAfterItsWaitRanOutIsNotTakenForTheNextThreads) {
    // Each wait is a quarter of a second: on a loaded machine the second thread may miss its own, so the turn
    // is played again; what matters is whose registers an answer brings.
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
        LateAnswer threads;
        TRMProcess process;
        ASSERT_TRUE(TRMProcessInit(&process, 0, nullptr));
        TRMThreadState state{};
        EXPECT_FALSE(TRMProcessGetThreadState(&process, threads.late.id, &state)) << "held past the wait for it";
        answered = TRMProcessGetThreadState(&process, threads.next.id, &state);
        threads.collectorDone = true;
        if (!answered) continue;
        EXPECT_TRUE(threads.onStackOf(threads.next, state)) << "the registers are the thread's that was asked";
        EXPECT_FALSE(threads.onStackOf(threads.late, state));
        TRMProcessReleaseThread(&process, threads.next.id);
    }
    EXPECT_TRUE(answered) << "the second thread never answered in time";
}

}  // namespace
