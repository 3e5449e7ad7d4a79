// The kernel's routing tables as reachability reads them for a default route (/proc/net/route and
// /proc/net/ipv6_route): the input is read as each.
#include <sstream>
#include <string>

#include "base/net/detail/SystemReachability.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(fuzz::text(data, size));
    std::istringstream four(text), six(text);
    (void)base::netdetail::hasDefaultRoute4(four);
    (void)base::netdetail::hasDefaultRoute6(six);
    return 0;
}
