#include "base/thread/DispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/thread/DispatchGroup.h"
#include "base/thread/DispatchSemaphore.h"
#include "base/thread/RunLoop.h"

namespace base {
namespace {

// Turns the main run loop until done() or a generous limit passes.
template <class F>
bool pumpMainUntil(F done, double seconds = 10) {
    const TimePoint deadline = timeAfter(seconds);
    while (!done()) {
        if (MonoClock::now() > deadline) return false;
        RunLoop::main()->runOnce(0.01);
    }
    return true;
}

TEST(DispatchQueue, SerialQueueRunsBlocksOneAtATimeInOrder) {
    Ref<DispatchQueue> queue = DispatchQueue::create("test.serial");
    std::vector<int> order;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    for (int i = 0; i < 200; ++i) {
        queue->async([&, i] {
            if (++inside > 1) overlapped = true;
            order.push_back(i);  // unguarded on purpose: a serial queue needs no lock
            --inside;
        });
    }
    queue->sync([] {});
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

}  // namespace
}  // namespace base
