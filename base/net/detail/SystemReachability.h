// The system's reachability: flags from the routing table and interfaces,
// changes from a netlink route socket watched on a thread of its own.
// Any thread; made once per process.
#pragma once

#include <istream>
#include <memory>

#include "base/net/NetworkReachability.h"

namespace base::netdetail {

[[nodiscard]] std::shared_ptr<ReachabilityMonitor> makeSystemReachabilityMonitor();

// Reads every message waiting on a netlink socket without blocking. Answers whether routes or interfaces may
// have changed: a message came, or the socket overflowed (ENOBUFS), which drops messages and tells only that
// something changed.
[[nodiscard]] bool drainRouteChanges(int socket);

// Whether a routing table, as the kernel lists it in /proc/net/route or /proc/net/ipv6_route, has a default route.
[[nodiscard]] bool hasDefaultRoute4(std::istream& table);
[[nodiscard]] bool hasDefaultRoute6(std::istream& table);

}  // namespace base::netdetail
