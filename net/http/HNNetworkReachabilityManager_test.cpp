/*
 * Tests the mapping from flags to status, then the manager itself against a fake monitor whose
 * flags each test sets. The fixture installs the monitor and collects the status number of each
 * posted notification. Reports arrive through the main queue, so the tests spin until something
 * was posted, or for a fixed time when they expect nothing.
 */
#include "net/http/HNNetworkReachabilityManager.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include "base/core/NotificationCenter.h"
#include "base/net/testing/Spin.h"

using base::testing::spinFor;
using base::testing::spinUntil;

namespace {

constexpr uint32_t kReachable = base::NetworkReachabilityFlagsReachable;
constexpr uint32_t kRequired = base::NetworkReachabilityFlagsConnectionRequired;
constexpr uint32_t kOnTraffic = base::NetworkReachabilityFlagsConnectionOnTraffic;
constexpr uint32_t kIntervention = base::NetworkReachabilityFlagsInterventionRequired;
constexpr uint32_t kWWAN = base::NetworkReachabilityFlagsIsWWAN;

TEST(HNNetworkReachabilityManager, FlagsMapToStatus) {
    struct Case {
        uint32_t flags;
        HNNetworkReachabilityStatus status;
    };
    // A required connection blocks reachability unless it can start by itself, and needing
    // intervention blocks it again. The last case shows that the WWAN flag without the reachable
    // flag counts for nothing.
    const Case cases[] = {
        {0, HNNetworkReachabilityStatusNotReachable},
        {kReachable, HNNetworkReachabilityStatusReachableViaWiFi},
        {kReachable | kRequired, HNNetworkReachabilityStatusNotReachable},
        {kReachable | kRequired | kOnTraffic, HNNetworkReachabilityStatusReachableViaWiFi},
        {kReachable | kRequired | kOnTraffic | kIntervention, HNNetworkReachabilityStatusNotReachable},
        {kReachable | kWWAN, HNNetworkReachabilityStatusReachableViaWWAN},
        {kWWAN, HNNetworkReachabilityStatusNotReachable},
    };
    for (const auto& c : cases) EXPECT_EQ(HNReachabilityStatusForFlags(c.flags), c.status) << c.flags;
    // 7 is no value of the enum and must fall back to the unknown text.
    EXPECT_EQ(HNStringFromNetworkReachabilityStatus(7), "Unknown");
    EXPECT_EQ(HNStringFromNetworkReachabilityStatus(1), "Reachable via WWAN");
}

class HNNetworkReachabilityManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        monitor = std::make_shared<base::FakeReachabilityMonitor>();
        base::ReachabilityMonitor::install(monitor);
        // Registered with a null object, and posts carry no sender, so the list holds the
        // notifications of whichever manager is running.
        token = base::NotificationCenter::defaultCenter()->addObserverForName(
            HNNetworkingReachabilityDidChangeNotification, nullptr, nullptr, [this](base::Notification* n) {
                posted.push_back(n->userInfo()[HNNetworkingReachabilityNotificationStatusItem].intValue());
            });
    }
    // The observer captures this fixture, so it has to be removed before the fixture goes away;
    // the process-wide monitor is reset for the next test.
    void TearDown() override {
        base::NotificationCenter::defaultCenter()->removeObserver(token.get());
        base::ReachabilityMonitor::install(nullptr);
    }
    std::shared_ptr<base::FakeReachabilityMonitor> monitor;
    base::Ref<base::NotificationObserver> token;
    std::vector<int> posted;
};

TEST_F(HNNetworkReachabilityManagerTest, AddressTargetReadsItsFlagsAtOnceAndFollowsChanges) {
    monitor->setFlags(kReachable | kWWAN);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    auto manager = HNNetworkReachabilityManager::managerForAddress(reinterpret_cast<const sockaddr*>(&address));
    // Creating a manager reads nothing: the status stays unknown until monitoring has started and
    // a report has arrived.
    EXPECT_EQ(manager->networkReachabilityStatus(), HNNetworkReachabilityStatusUnknown);
    EXPECT_EQ(manager->localizedNetworkReachabilityStatusString(), "Unknown");
    EXPECT_FALSE(manager->isReachable());
    std::vector<HNNetworkReachabilityStatus> heard;
    manager->setReachabilityStatusChangeBlock([&](HNNetworkReachabilityStatus s) { heard.push_back(s); });
    manager->startMonitoring();
    manager->startMonitoring();  // the second start replaces the first
    // Each start queues its own read of the flags, so at least two posts arrive. Waiting for both
    // keeps a late one out of the lists cleared below.
    ASSERT_TRUE(spinUntil([&] { return posted.size() >= 2; }));
    EXPECT_TRUE(manager->isReachableViaWWAN());
    heard.clear();
    posted.clear();
    monitor->setFlags(0);
    ASSERT_TRUE(spinUntil([&] { return !posted.empty(); }));
    // Spins on after the first post, so that a second report from the replaced schedule would have
    // time to show up. The two checks below then demand exactly one.
    spinFor(0.05);
    EXPECT_EQ(heard, std::vector<HNNetworkReachabilityStatus>{HNNetworkReachabilityStatusNotReachable});
    EXPECT_EQ(posted, std::vector<int>{0});
    EXPECT_EQ(manager->localizedNetworkReachabilityStatusString(), "Not Reachable");

    manager->stopMonitoring();
    monitor->setFlags(kReachable);
    // Silence cannot be waited for, so a fixed time is given in which a report could still arrive.
    spinFor(0.05);
    EXPECT_EQ(manager->networkReachabilityStatus(), HNNetworkReachabilityStatusNotReachable);
}

TEST_F(HNNetworkReachabilityManagerTest, HostTargetWaitsForTheMonitor) {
    monitor->setUnknown();
    auto manager = HNNetworkReachabilityManager::managerForDomain("example.test");
    manager->startMonitoring();
    spinFor(0.1);
    // An address target would have posted by now from its own read; a host name has to stay silent
    // until the monitor knows something.
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(manager->networkReachabilityStatus(), HNNetworkReachabilityStatusUnknown);
    monitor->setFlagsForHost("example.test", kReachable);
    ASSERT_TRUE(spinUntil([&] { return !posted.empty(); }));
    EXPECT_TRUE(manager->isReachableViaWiFi());
}

}  // namespace
