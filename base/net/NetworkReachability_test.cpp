/*
 * Checks which flag changes reach a callback, how many and in what order, first with a fake
 * monitor and then with the system's. The fixture installs the fake before a test body creates its
 * object, because an object keeps the monitor it was made with. A test then changes the fake's
 * flags, lets the run loop or queue deliver, and compares the recorded list.
 */
#include "base/net/NetworkReachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include "base/net/testing/Spin.h"

namespace base {
namespace {

sockaddr_in ipv4(const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

class NetworkReachabilityTest : public ::testing::Test {
protected:
    void SetUp() override { ReachabilityMonitor::install(fake); }
    void TearDown() override { ReachabilityMonitor::install(nullptr); }
    std::shared_ptr<FakeReachabilityMonitor> fake = std::make_shared<FakeReachabilityMonitor>();
};

TEST_F(NetworkReachabilityTest, TheFakeDrivesCallbacksOnTheRunLoopOnlyOnChanges) {
    sockaddr_in any = ipv4("0.0.0.0");
    auto r = NetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&any));
    std::vector<uint32_t> seen;
    // Runs on this thread's run loop, so the list needs no lock.
    r->setCallback([&](NetworkReachability*, uint32_t flags) { seen.push_back(flags); });
    ASSERT_TRUE(r->scheduleWithRunLoop(RunLoop::current()));

    fake->setFlags(NetworkReachabilityFlagsReachable);  // unchanged: no callback
    fake->setFlags(NetworkReachabilityFlagsReachable | NetworkReachabilityFlagsConnectionRequired);
    fake->setFlags(0);
    ASSERT_TRUE(testing::spinUntil([&] { return seen.size() == 2; }));
    // Two entries are already there; spinning on gives a stray third callback time to show.
    testing::spinFor(0.05);
    EXPECT_EQ(seen, (std::vector<uint32_t>{NetworkReachabilityFlagsReachable | NetworkReachabilityFlagsConnectionRequired, 0u}));
    // A value the fake never reports, so the check proves that getFlags() wrote 0.
    uint32_t flags = 99;
    ASSERT_TRUE(r->getFlags(&flags));
    EXPECT_EQ(flags, 0u);

    r->unscheduleFromRunLoop(RunLoop::current());
    fake->setFlags(NetworkReachabilityFlagsReachable);
    testing::spinFor(0.05);
    EXPECT_EQ(seen.size(), 2u);

    fake->setUnknown();
    EXPECT_FALSE(r->getFlags(&flags));
}

TEST_F(NetworkReachabilityTest, HostTargetsHearTheirFirstFlagsOnAQueue) {
    fake->setFlagsForHost("example.org", NetworkReachabilityFlagsReachable);
    auto r = NetworkReachability::createWithName("example.org");
    // Callbacks run on the queue while the test's thread reads the list, hence the lock.
    std::mutex mutex;
    std::vector<uint32_t> seen;
    r->setCallback([&](NetworkReachability*, uint32_t flags) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(flags);
    });
    auto queue = DispatchQueue::create("reachability-test");
    r->setDispatchQueue(queue.get());
    fake->setFlagsForHost("example.org", 0);
    // Waits behind the callbacks queued so far, so both are recorded before the comparison.
    queue->sync([] {});
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, (std::vector<uint32_t>{NetworkReachabilityFlagsReachable, 0u}));
}

// No fixture here: this one asks the system's monitor.
TEST(SystemReachability, LoopbackIsReachableAndLocal) {
    sockaddr_in loop = ipv4("127.0.0.1");
    auto r = NetworkReachability::createWithAddress(reinterpret_cast<sockaddr*>(&loop));
    uint32_t flags = 0;
    ASSERT_TRUE(r->getFlags(&flags));
    EXPECT_TRUE(flags & NetworkReachabilityFlagsReachable);
    EXPECT_TRUE(flags & NetworkReachabilityFlagsIsLocalAddress);
    EXPECT_FALSE(flags & NetworkReachabilityFlagsIsWWAN);
    sockaddr bad{};
    bad.sa_family = AF_UNIX;
    EXPECT_FALSE(NetworkReachability::createWithAddress(&bad));
}

}  // namespace
}  // namespace base
