/*
 * Checks the text helpers, the device info, both timers and the clock's after(). The installed
 * clock is shared, so tests that need exact times install a manual one and finish with
 * install(nullptr) to keep it from the next test. Dates are formatted in the local zone, hence
 * UtcZone wherever one is compared. The empty queue->sync() calls act as barriers: blocks queued
 * earlier have run before the count is read.
 */
#include "attribution/TRLUtil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "attribution/TRLClock.h"
#include "attribution/TRLDeviceInfo.h"
#include "attribution/TRLTimerCycle.h"
#include "attribution/TRLTimerOnce.h"
#include "attribution/testing/TRLManualClock.h"
#include "base/net/testing/Spin.h"

namespace {
// Formats in UTC while it lives.
class UtcZone {
public:
    UtcZone() {
        const char* old = std::getenv("TZ");
        // Copied at once, because the setenv() below may invalidate the pointer getenv() returned.
        if (old) _old = old;
        // Tells an unset TZ from one set to empty text, so the destructor restores exactly what
        // was there.
        _had = old != nullptr;
        setenv("TZ", "UTC", 1);
        // Makes the C library read TZ again; the destructor needs the same call after restoring
        // it.
        tzset();
    }
    ~UtcZone() {
        if (_had) {
            setenv("TZ", _old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string _old;
    bool _had = false;
};
}  // namespace

TEST(TRLUtil, DatesCarryALiteralZThenTheOffset) {
    UtcZone utc;
    EXPECT_EQ(TRLUtil::formatSeconds1970(0), "1970-01-01T00:00:00.000Z+0000");
    EXPECT_EQ(TRLUtil::formatSeconds1970(1.5), "1970-01-01T00:00:01.500Z+0000");
}

TEST(TRLUtil, QueryStringEncodesPairsAndEndsWithSentAt) {
    UtcZone utc;
    TRLClock::install(base::make<TRLManualClock>(0));
    EXPECT_EQ(TRLUtil::queryString({}), "sent_at=1970-01-01T00%3A00%3A00.000Z%2B0000");
    // "a b" sorts before "k". The two UTF-8 bytes of "é" become %C3%A9, "~-._" stays as it is, and
    // the "+" of the offset becomes %2B.
    EXPECT_EQ(TRLUtil::queryString({{"a b", "x&y=z"}, {"k", "é~-._"}}),
              "a%20b=x%26y%3Dz&k=%C3%A9~-._&sent_at=1970-01-01T00%3A00%3A00.000Z%2B0000");
    TRLClock::install(nullptr);
}

TEST(TRLUtil, Base64PadsAndRefusesNothing) {
    EXPECT_EQ(TRLUtil::encodeBase64({'a'}), "YQ==");
    EXPECT_EQ(TRLUtil::encodeBase64({'a', 'b'}), "YWI=");
    EXPECT_EQ(TRLUtil::encodeBase64({}), std::nullopt);
}

TEST(TRLUtil, ConvertsNestedValuesToText) {
    UtcZone utc;
    base::Value in = base::Value::dictionary(
        {{"n", 3}, {"s", "x"}, {"d", base::Date(0)}, {"inner", base::Value::dictionary({{"b", true}})}});
    base::Value out = TRLUtil::convertDictionaryValues(in);
    EXPECT_EQ(out["n"], base::Value("3"));
    EXPECT_EQ(out["s"], base::Value("x"));
    EXPECT_EQ(out["d"], base::Value("1970-01-01T00:00:00.000Z+0000"));
    // Checks only that the nested boolean became text, not its wording.
    EXPECT_TRUE(out["inner"]["b"].isString());
}

TEST(TRLDeviceInfo, ClientSdkTakesThePrefix) {
    EXPECT_EQ(TRLDeviceInfo::deviceInfoWithSdkPrefix(std::nullopt)->clientSdk, "ios4.5.0");
    EXPECT_EQ(TRLDeviceInfo::deviceInfoWithSdkPrefix("unity1.0")->clientSdk, "unity1.0@ios4.5.0");
    auto info = TRLDeviceInfo::deviceInfoWithSdkPrefix(std::nullopt);
    EXPECT_EQ(info->osName, "ios");
    EXPECT_EQ(info->idForAdvertisers, "");  // no advertising services here
    EXPECT_FALSE(info->trackingEnabled);
    EXPECT_EQ(info->deviceType.find(' '), std::string::npos);
}

TEST(TRLTimerOnce, ReArmingReplacesThePendingFiring) {
    auto clock = base::make<TRLManualClock>(100);
    TRLClock::install(clock);
    auto queue = base::DispatchQueue::create("test.timer");
    std::atomic<int> fired{0};
    auto timer = TRLTimerOnce::timerWithBlock([&] { ++fired; }, queue.get());
    EXPECT_EQ(timer->fireIn(), 0);  // never started
    // At clock time 100 this is due at 103. At 102 the timer is re-armed for 107, so nothing fires
    // at 104 and the block runs once at 107. At 207 fireIn() gives 107 - 207 = -100.
    timer->startIn(3);
    EXPECT_EQ(timer->fireIn(), 3);
    clock->advance(2);
    timer->startIn(5);  // the 3 s firing is gone
    clock->advance(2);
    queue->sync([] {});
    EXPECT_EQ(fired, 0);
    clock->advance(3);
    queue->sync([] {});
    EXPECT_EQ(fired, 1);
    clock->advance(100);
    queue->sync([] {});
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(timer->fireIn(), -100);
    TRLClock::install(nullptr);
}

TEST(TRLTimerCycle, SystemClockFiresOnItsQueueOnlyWhileResumed) {
    TRLClock::install(nullptr);
    auto queue = base::DispatchQueue::create("test.cycle");
    std::atomic<int> fired{0};
    std::atomic<bool> onQueue{true};
    auto timer = TRLTimerCycle::timerWithBlock(
        [&] {
            // Stays false once any firing has run off the queue, so the single check at the end
            // covers them all.
            onQueue = onQueue && queue->isCurrent();
            ++fired;
        },
        queue.get(), 0, 0.05);
    // Two intervals of 0.05 s, long enough for a timer that wrongly started by itself to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fired, 0);  // made suspended
    timer->resume();
    timer->resume();  // harmless
    ASSERT_TRUE(base::testing::spinUntil([&] { return fired >= 2; }));
    timer->suspend();
    timer->suspend();
    // Lets a firing queued just before suspend() finish, so that it is counted in seen and not
    // mistaken for a late one.
    queue->sync([] {});
    const int seen = fired;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(fired, seen);
    EXPECT_TRUE(onQueue);

    std::atomic<bool> later{false};
    // The test keeps no timer from this call, so the delayed block has to fire without the
    // caller's help.
    TRLClock::current()->after(queue.get(), 0.01, [&] { later = true; });
    EXPECT_TRUE(base::testing::spinUntil([&] { return later.load(); }));
}

TEST(TRLClock, AfterWithNoDelayFiresEachBlockOnceWhileTheCallerStillResumes) {
    TRLClock::install(nullptr);
    auto queue = base::DispatchQueue::create("test.after");
    constexpr int kCount = 64;
    std::atomic<int> fired{0};
    // With no delay, the queue may run a block while after() is still busy on this thread; 64
    // rounds give that overlap many chances.
    for (int i = 0; i < kCount; ++i) TRLClock::current()->after(queue.get(), 0, [&] { ++fired; });
    ASSERT_TRUE(base::testing::spinUntil([&] { return fired.load() == kCount; }));
    queue->sync([] {});  // a block fired twice would show now
    EXPECT_EQ(fired, kCount);
}
