// The system's reachability: flags from the routing table and interfaces,
// changes from a netlink route socket watched on a thread of its own.
// Any thread; made once per process.
#pragma once

#include <memory>

#include "base/net/NetworkReachability.h"

namespace base::netdetail {

[[nodiscard]] std::shared_ptr<ReachabilityMonitor> makeSystemReachabilityMonitor();

}  // namespace base::netdetail
