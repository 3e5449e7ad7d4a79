#include "base/net/detail/SystemReachability.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/route.h>
#include <linux/rtnetlink.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

namespace base::netdetail {

namespace {

bool systemHasDefaultRoute4() {
    std::ifstream in("/proc/net/route");
    return hasDefaultRoute4(in);
}

bool systemHasDefaultRoute6() {
    std::ifstream in("/proc/net/ipv6_route");
    return hasDefaultRoute6(in);
}

bool isLoopback(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
    if (a.ss_family == AF_INET6) return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr);
    return false;
}

// Whether a default route is up and leaves through a real interface. Routes that send nowhere do not: the
// kernel's own catch-alls (unreachable, on lo) and the unreachable, prohibit and blackhole defaults set up
// while no link is (a VPN's kill switch), which have no interface ("*") and are marked rejecting.
bool leadsOut(unsigned flags, const std::string& iface) {
    return (flags & RTF_UP) && !(flags & RTF_REJECT) && iface != "lo" && iface != "*";
}

class SystemMonitor final : public ReachabilityMonitor {
public:
    ~SystemMonitor() override { stop(); }

    std::optional<uint32_t> flagsFor(const ReachabilityTarget& target) override {
        if (target.isHost()) {
            const std::string& host = *target.host;
            if (host == "localhost" || host.starts_with("127.") || host == "::1")
                return NetworkReachabilityFlagsReachable | NetworkReachabilityFlagsIsLocalAddress |
                       NetworkReachabilityFlagsIsDirect;
        } else if (isLoopback(target.address)) {
            return NetworkReachabilityFlagsReachable | NetworkReachabilityFlagsIsLocalAddress |
                   NetworkReachabilityFlagsIsDirect;
        }
        bool v6 = !target.isHost() && target.address.ss_family == AF_INET6;
        bool routed = v6 ? systemHasDefaultRoute6()
                         : (systemHasDefaultRoute4() || (target.isHost() && systemHasDefaultRoute6()));
        return routed ? uint32_t(NetworkReachabilityFlagsReachable) : 0u;
    }

    ObserverId addObserver(std::function<void()> changed) override {
        std::lock_guard<std::mutex> lock(_mutex);
        ObserverId id = _next++;
        _observers[id] = std::make_shared<std::function<void()>>(std::move(changed));
        if (!_thread.joinable()) start();
        return id;
    }

    void removeObserver(ObserverId id) override {
        std::lock_guard<std::mutex> lock(_mutex);
        _observers.erase(id);
    }

private:
    // Called with _mutex held.
    void start() {
        _socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (_socket < 0) return;  // no changes will be heard; the flags still answer
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        if (::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(_socket);
            _socket = -1;
            return;
        }
        _wake = ::eventfd(0, EFD_CLOEXEC);
        _thread = std::thread([this] { run(); });
    }

    void stop() {
        if (_thread.joinable()) {
            uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(_wake, &one, sizeof one);
            _thread.join();
        }
        if (_socket >= 0) ::close(_socket);
        if (_wake >= 0) ::close(_wake);
    }

    void run() {
        pthread_setname_np(pthread_self(), "base.reachability");
        for (;;) {
            pollfd fds[2] = {{_socket, POLLIN, 0}, {_wake, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            // An overflow alone shows as POLLERR: it is read (which clears it) like a message.
            if (!fds[0].revents || !drainRouteChanges(_socket)) continue;
            std::vector<std::shared_ptr<std::function<void()>>> observers;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                for (auto& [id, o] : _observers) observers.push_back(o);
            }
            for (auto& o : observers) (*o)();
        }
    }

    std::mutex _mutex;
    // Guarded by _mutex:
    std::map<ObserverId, std::shared_ptr<std::function<void()>>> _observers;
    ObserverId _next = 1;
    std::thread _thread;
    int _socket = -1;
    int _wake = -1;
};

}  // namespace

// A default route counts when it leads out, with or without a gateway: a point-to-point link or a tunnel
// reaches the next hop without naming it.
bool hasDefaultRoute4(std::istream& table) {
    std::string line;
    std::getline(table, line);  // header
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string iface, dest, gateway;
        unsigned flags = 0;
        fields >> iface >> dest >> gateway >> std::hex >> flags;
        if (dest == "00000000" && leadsOut(flags, iface)) return true;
    }
    return false;
}

bool hasDefaultRoute6(std::istream& table) {
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string dest, prefix, src, srcPrefix, next, metric, refs, use, iface;
        unsigned flags = 0;
        fields >> dest >> prefix >> src >> srcPrefix >> next >> metric >> refs >> use >> std::hex >> flags >> iface;
        if (dest == std::string(32, '0') && prefix == "00" && leadsOut(flags, iface)) return true;
    }
    return false;
}

bool drainRouteChanges(int socket) {
    bool changed = false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            changed = true;
        } else if (n < 0 && errno == ENOBUFS) {
            changed = true;  // messages were lost: the observers read the state again
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return changed;  // EAGAIN: nothing more waits
        }
    }
}

std::shared_ptr<ReachabilityMonitor> makeSystemReachabilityMonitor() { return std::make_shared<SystemMonitor>(); }

}  // namespace base::netdetail
