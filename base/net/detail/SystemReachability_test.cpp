#include "base/net/detail/SystemReachability.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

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

}  // namespace
}  // namespace base::netdetail
