// Watches whether a host, an address or the network can be reached and through which interface,
// and reports each change to a block and as a notification, both on the main thread.
// Start, stop and read from any thread. Created by its users; sharedManager() lives for the process.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/net/NetworkReachability.h"

inline constexpr std::string_view HNNetworkingReachabilityDidChangeNotification = "com.hnnetworking.networking.reachability.change";
inline constexpr std::string_view HNNetworkingReachabilityNotificationStatusItem = "HNNetworkingReachabilityNotificationStatusItem";

enum HNNetworkReachabilityStatus : long {
    HNNetworkReachabilityStatusUnknown = -1,
    HNNetworkReachabilityStatusNotReachable = 0,
    HNNetworkReachabilityStatusReachableViaWWAN = 1,
    HNNetworkReachabilityStatusReachableViaWiFi = 2,
};

// The status a word of reachability flags stands for; never Unknown.
[[nodiscard]] HNNetworkReachabilityStatus HNReachabilityStatusForFlags(uint32_t flags);
// "Unknown", "Not Reachable", "Reachable via WWAN" or "Reachable via WiFi", translated.
[[nodiscard]] std::string HNStringFromNetworkReachabilityStatus(long status);

class HNNetworkReachabilityManager : public base::Object {
public:
    enum class Association { Address = 1, Name = 3 };
    using StatusBlock = std::function<void(HNNetworkReachabilityStatus)>;

    // Watches the IPv4 wildcard address 0.0.0.0: the network in general.
    [[nodiscard]] static base::Ref<HNNetworkReachabilityManager> sharedManager();
    [[nodiscard]] static base::Ref<HNNetworkReachabilityManager> managerForDomain(const std::string& domain);
    // Null for an address that is neither IPv4 nor IPv6.
    [[nodiscard]] static base::Ref<HNNetworkReachabilityManager> managerForAddress(const sockaddr* address);

    HNNetworkReachabilityManager(base::Ref<base::NetworkReachability> reachability, Association association);
    ~HNNetworkReachabilityManager() override;

    [[nodiscard]] HNNetworkReachabilityStatus networkReachabilityStatus() const { return _status.load(); }
    [[nodiscard]] bool isReachable() const { return isReachableViaWWAN() || isReachableViaWiFi(); }
    [[nodiscard]] bool isReachableViaWWAN() const { return _status.load() == HNNetworkReachabilityStatusReachableViaWWAN; }
    [[nodiscard]] bool isReachableViaWiFi() const { return _status.load() == HNNetworkReachabilityStatusReachableViaWiFi; }
    [[nodiscard]] std::string localizedNetworkReachabilityStatusString() const;
    [[nodiscard]] Association networkReachabilityAssociation() const { return _association; }

    // Called on the main thread after each change has been stored.
    void setReachabilityStatusChangeBlock(StatusBlock block);

    // Schedules the watch on the main run loop (stopping an earlier one first). An address target
    // also reads its flags once at once; a host name hears its first status from the monitor.
    void startMonitoring();
    // The status keeps its last value.
    void stopMonitoring();

private:
    // Main thread.
    void statusChanged(HNNetworkReachabilityStatus status);
    static void postChange(HNNetworkReachabilityStatus status);

    const base::Ref<base::NetworkReachability> _reachability;
    const Association _association;
    std::atomic<HNNetworkReachabilityStatus> _status{HNNetworkReachabilityStatusUnknown};
    mutable std::mutex _mutex;
    StatusBlock _block;  // Guarded by _mutex.
};
