#include "crash/TRMProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>
#include <vector>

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

}  // namespace
