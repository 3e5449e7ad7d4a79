#include "base/net/detail/SystemReachability.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <sstream>

namespace base::netdetail {
namespace {

// A netlink socket closed on destruction.
struct NetlinkSocket {
    explicit NetlinkSocket(int group) : fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_USERSOCK)) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = group;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~NetlinkSocket() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

// A route socket that overflows drops messages and says so only with ENOBUFS, met before the messages it
// still holds: that read counts as a change, and the rest of what waits is read with it.
TEST(SystemReachability, AnOverflowedRouteSocketCountsAsAChange) {
    // Messages between processes' own netlink sockets stand in for the kernel's route messages.
    NetlinkSocket listener(1), sender(0);
    if (listener.fd < 0 || sender.fd < 0) GTEST_SKIP() << "no user netlink sockets here";
    const int smallest = 1;  // raised by the kernel to its minimum: a few messages fill it
    ASSERT_EQ(::setsockopt(listener.fd, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest), 0);

    EXPECT_FALSE(drainRouteChanges(listener.fd)) << "nothing waits";

    sockaddr_nl group{};
    group.nl_family = AF_NETLINK;
    group.nl_groups = 1;
    char message[NLMSG_SPACE(64)] = {};
    auto* header = reinterpret_cast<nlmsghdr*>(message);
    header->nlmsg_len = sizeof message;
    header->nlmsg_type = NLMSG_MIN_TYPE;
    for (int i = 0; i < 200; ++i)  // the send itself fails (no kernel end) after reaching the group
        ::sendto(sender.fd, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&group), sizeof group);

    EXPECT_TRUE(drainRouteChanges(listener.fd));
    char left[64];
    EXPECT_LT(::recv(listener.fd, left, sizeof left, MSG_DONTWAIT), 0) << "everything was read";
    EXPECT_FALSE(drainRouteChanges(listener.fd));
}

// Tables as the kernel lists them. A default route counts with or without a gateway (a point-to-point link or a
// tunnel names none), for both families alike; the kernel's unreachable catch-all on lo does not, nor does a default
// that sends nowhere (unreachable, prohibit or blackhole: no device, "*", and the first two marked as rejecting).
TEST(SystemReachability, ADefaultRouteCountsWithOrWithoutAGateway) {
    struct RouteCase {
        const char* name;
        std::string route;
        bool routed;
    };
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    const RouteCase v4[] = {
        {"through a gateway", "eth0\t00000000\t010200C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", true},
        {"point-to-point", "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", true},
        {"not up", "eth0\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", false},
        {"a subnet only", "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", false},
        {"unreachable", "*\t00000000\t00000000\t0201\t0\t0\t0\t00000000\t0\t0\t0\n", false},
        {"blackhole", "*\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", false},
    };
    for (const auto& c : v4) {
        std::istringstream table(header + c.route);
        EXPECT_EQ(hasDefaultRoute4(table), c.routed) << "IPv4 " << c.name;
    }

    const std::string none(32, '0');
    auto route6 = [&](const std::string& dest, const char* prefix, const std::string& next, const char* flags,
                      const char* iface) {
        return dest + " " + prefix + " " + none + " 00 " + next + " 00000400 00000001 00000000 " + flags + " " + iface +
               "\n";
    };
    const std::string subnet = "fd000000000000000000000000000000";
    const std::string gateway = "fd000000000000000000000000000001";
    const RouteCase v6[] = {
        {"through a gateway", route6(none, "00", gateway, "00000003", "eth0"), true},
        {"point-to-point", route6(none, "00", none, "00000001", "tun0"), true},
        {"unreachable catch-all", route6(none, "00", none, "00200200", "lo"), false},
        {"a subnet only", route6(subnet, "40", none, "00000001", "eth0"), false},
    };
    for (const auto& c : v6) {
        std::istringstream table(c.route);
        EXPECT_EQ(hasDefaultRoute6(table), c.routed) << "IPv6 " << c.name;
    }
}

}  // namespace
}  // namespace base::netdetail
