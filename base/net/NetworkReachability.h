// Whether a host or an address can be reached, as flags, with a callback on a run loop or queue when they change.
// Any thread; flags come from the system's monitor (routes, netlink) or a fake that tests install.
// Shared through Ref; the monitor holds only weak links to the objects it tells.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/RunLoop.h"

namespace base {

// Flag bits (bit n is 1 << n). This platform never sets IsWWAN: there is no
// cellular link to tell apart.
enum NetworkReachabilityFlags : uint32_t {
    NetworkReachabilityFlagsTransientConnection = 1u << 0,
    NetworkReachabilityFlagsReachable = 1u << 1,
    NetworkReachabilityFlagsConnectionRequired = 1u << 2,
    NetworkReachabilityFlagsConnectionOnTraffic = 1u << 3,
    NetworkReachabilityFlagsInterventionRequired = 1u << 4,
    NetworkReachabilityFlagsConnectionOnDemand = 1u << 5,
    NetworkReachabilityFlagsIsLocalAddress = 1u << 16,
    NetworkReachabilityFlagsIsDirect = 1u << 17,
    NetworkReachabilityFlagsIsWWAN = 1u << 18,
};

// What is watched: a host name, or an address (IPv4 or IPv6, port ignored).
struct ReachabilityTarget {
    std::optional<std::string> host;
    sockaddr_storage address{};
    [[nodiscard]] bool isHost() const { return host.has_value(); }
};

// The source of the flags. Observers hear of every change of the network,
// on any thread, and then ask again for the flags of their target.
class ReachabilityMonitor {
public:
    virtual ~ReachabilityMonitor() = default;
    // Empty when the flags cannot be known.
    [[nodiscard]] virtual std::optional<uint32_t> flagsFor(const ReachabilityTarget& target) = 0;
    using ObserverId = uint64_t;
    virtual ObserverId addObserver(std::function<void()> changed) = 0;
    virtual void removeObserver(ObserverId id) = 0;

    // The system's monitor, unless a test installed another.
    static std::shared_ptr<ReachabilityMonitor> current();
    // Null puts the system's back. Objects made before keep their monitor.
    static void install(std::shared_ptr<ReachabilityMonitor> monitor);
};

// A monitor whose flags a test sets; setting them tells every observer.
class FakeReachabilityMonitor final : public ReachabilityMonitor {
public:
    // For every target without flags of its own.
    void setFlags(uint32_t flags);
    void setFlagsForHost(const std::string& host, uint32_t flags);
    // flagsFor() answers empty from now on.
    void setUnknown();

    std::optional<uint32_t> flagsFor(const ReachabilityTarget& target) override;
    ObserverId addObserver(std::function<void()> changed) override;
    void removeObserver(ObserverId id) override;

private:
    void changed();
    std::mutex _mutex;
    // Guarded by _mutex:
    std::optional<uint32_t> _flags = NetworkReachabilityFlagsReachable;
    std::map<std::string, uint32_t> _hostFlags;
    std::map<ObserverId, std::shared_ptr<std::function<void()>>> _observers;
    ObserverId _next = 1;
};

class NetworkReachability : public Object {
public:
    [[nodiscard]] static Ref<NetworkReachability> createWithName(std::string host);
    // The address is copied; null when it is neither IPv4 nor IPv6.
    [[nodiscard]] static Ref<NetworkReachability> createWithAddress(const sockaddr* address);

    // False (flags untouched) when they cannot be known.
    bool getFlags(uint32_t* flags) const;

    using Callback = std::function<void(NetworkReachability*, uint32_t flags)>;
    // Called with the new flags whenever they change, where the object is
    // scheduled. A host-name target also hears its first flags once scheduled.
    void setCallback(Callback callback);
    // One place at a time: scheduling elsewhere replaces the earlier one.
    bool scheduleWithRunLoop(RunLoop* runLoop);
    bool unscheduleFromRunLoop(RunLoop* runLoop);
    // Null stops the callbacks.
    bool setDispatchQueue(DispatchQueue* queue);

    [[nodiscard]] const ReachabilityTarget& target() const { return _target; }
    ~NetworkReachability() override;

private:
    explicit NetworkReachability(ReachabilityTarget target);
    void watch(std::function<void(std::function<void()>)> post);
    void unwatch();
    void check(bool first);

    const ReachabilityTarget _target;
    const std::shared_ptr<ReachabilityMonitor> _monitor;

    mutable std::mutex _mutex;
    // Guarded by _mutex:
    Callback _callback;
    std::function<void(std::function<void()>)> _post;  // where callbacks go
    std::optional<ReachabilityMonitor::ObserverId> _observer;
    std::optional<uint32_t> _last;
    uint64_t _generation = 0;  // a new schedule drops what the old one queued
};

}  // namespace base
