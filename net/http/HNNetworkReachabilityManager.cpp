/*
 * Turns reachability flags into a status and passes each report on in three ways: stored in an
 * atomic, handed to the block and posted as a notification. Reports come from a callback scheduled
 * on the main run loop and, for address targets, also from one read of the flags on a background
 * queue that hops back to the main queue. Both paths hold the manager weakly, so a pending report
 * does not keep it alive.
 */
#include "net/http/HNNetworkReachabilityManager.h"

#include <netinet/in.h>

#include "base/core/NotificationCenter.h"
#include "base/thread/DispatchQueue.h"
#include "base/thread/Once.h"
#include "base/thread/RunLoop.h"
#include "net/http/HNLocalizedString.h"

using base::Ref;

// A target that needs a connection first still counts as reachable if that connection comes up by
// itself. Reachable with ConnectionRequired and ConnectionOnDemand gives WiFi; adding
// InterventionRequired gives NotReachable. The WWAN flag is looked at only after that, so alone it
// means NotReachable, and any reachable target without it is reported as WiFi.
HNNetworkReachabilityStatus HNReachabilityStatusForFlags(uint32_t flags) {
    const bool reachable = flags & base::NetworkReachabilityFlagsReachable;
    const bool needsConnection = flags & base::NetworkReachabilityFlagsConnectionRequired;
    const bool canConnectAutomatically =
        flags & (base::NetworkReachabilityFlagsConnectionOnDemand | base::NetworkReachabilityFlagsConnectionOnTraffic);
    const bool canConnectWithoutUserInteraction =
        canConnectAutomatically && !(flags & base::NetworkReachabilityFlagsInterventionRequired);
    const bool networkReachable = reachable && (!needsConnection || canConnectWithoutUserInteraction);
    if (!networkReachable) return HNNetworkReachabilityStatusNotReachable;
    if (flags & base::NetworkReachabilityFlagsIsWWAN) return HNNetworkReachabilityStatusReachableViaWWAN;
    return HNNetworkReachabilityStatusReachableViaWiFi;
}

// Takes a plain long so that a number from outside the enum is accepted too: both -1 and 7 end in
// the default branch.
std::string HNStringFromNetworkReachabilityStatus(long status) {
    switch (status) {
        case HNNetworkReachabilityStatusNotReachable: return HNLocalizedString("Not Reachable");
        case HNNetworkReachabilityStatusReachableViaWWAN: return HNLocalizedString("Reachable via WWAN");
        case HNNetworkReachabilityStatusReachableViaWiFi: return HNLocalizedString("Reachable via WiFi");
        default: return HNLocalizedString("Unknown");
    }
}

Ref<HNNetworkReachabilityManager> HNNetworkReachabilityManager::sharedManager() {
    static base::OnceToken once;
    // The Ref is allocated and never freed, so no static destructor releases the manager at exit.
    static auto& shared = *new Ref<HNNetworkReachabilityManager>;
    base::dispatchOnce(once, [] {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        shared = managerForAddress(reinterpret_cast<const sockaddr*>(&address));
    });
    return shared;
}

// The Name association makes startMonitoring() skip its own read of the flags.
Ref<HNNetworkReachabilityManager> HNNetworkReachabilityManager::managerForDomain(const std::string& domain) {
    return base::make<HNNetworkReachabilityManager>(base::NetworkReachability::createWithName(domain), Association::Name);
}

Ref<HNNetworkReachabilityManager> HNNetworkReachabilityManager::managerForAddress(const sockaddr* address) {
    auto reachability = base::NetworkReachability::createWithAddress(address);
    if (!reachability) return nullptr;
    return base::make<HNNetworkReachabilityManager>(std::move(reachability), Association::Address);
}

HNNetworkReachabilityManager::HNNetworkReachabilityManager(Ref<base::NetworkReachability> reachability,
                                                           Association association)
    : _reachability(std::move(reachability)), _association(association) {}

// Can run while monitoring is on, because the callback holds only a weak reference.
HNNetworkReachabilityManager::~HNNetworkReachabilityManager() { stopMonitoring(); }

std::string HNNetworkReachabilityManager::localizedNetworkReachabilityStatusString() const {
    return HNStringFromNetworkReachabilityStatus(_status.load());
}

void HNNetworkReachabilityManager::setReachabilityStatusChangeBlock(StatusBlock block) {
    std::lock_guard<std::mutex> lock(_mutex);
    _block = std::move(block);
}

// Stores the status first, so a block that asks the manager sees the new value. The block is
// copied under the lock and called after its release; it may therefore set another block without
// deadlocking on the mutex. There is no comparison with the old status, so a repeated report calls
// the block again.
void HNNetworkReachabilityManager::statusChanged(HNNetworkReachabilityStatus status) {
    _status.store(status);
    StatusBlock block;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        block = _block;
    }
    if (block) block(status);
}

// Static, so it works after the manager is gone. The sender is null, which means observers cannot
// tell from the notification which manager reported.
void HNNetworkReachabilityManager::postChange(HNNetworkReachabilityStatus status) {
    base::NotificationCenter::defaultCenter()->postNotificationName(
        std::string(HNNetworkingReachabilityDidChangeNotification), nullptr,
        base::Value::dictionary({{std::string(HNNetworkingReachabilityNotificationStatusItem), static_cast<int64_t>(status)}}));
}

void HNNetworkReachabilityManager::startMonitoring() {
    stopMonitoring();
    if (!_reachability) return;
    // The manager owns _reachability, which is given this callback; a strong reference in it would
    // form a cycle and the destructor would never run.
    base::Weak<HNNetworkReachabilityManager> weak(this);
    _reachability->setCallback([weak](base::NetworkReachability*, uint32_t flags) {
        const HNNetworkReachabilityStatus status = HNReachabilityStatusForFlags(flags);
        if (Ref<HNNetworkReachabilityManager> self = weak.lock()) self->statusChanged(status);
        // Queued rather than posted here, so the block has returned before observers hear of the
        // change.
        base::DispatchQueue::main()->async([status] { postChange(status); });
    });
    _reachability->scheduleWithRunLoop(base::RunLoop::main());

    if (_association != Association::Name) {
        // A strong reference of its own keeps the target alive for the background read, even if
        // the manager is destroyed meanwhile.
        Ref<base::NetworkReachability> reachability = _reachability;
        base::DispatchQueue::globalQueue(base::DispatchQueue::Priority::Background)->async([weak, reachability] {
            uint32_t flags = 0;
            // Flags that cannot be read leave the status as it is.
            if (!reachability->getFlags(&flags)) return;
            const HNNetworkReachabilityStatus status = HNReachabilityStatusForFlags(flags);
            base::DispatchQueue::main()->async([weak, status] {
                // The status is stored before the notification goes out, so observers that ask the
                // manager see the new one.
                if (Ref<HNNetworkReachabilityManager> self = weak.lock()) self->statusChanged(status);
                postChange(status);
            });
        });
    }
}

// Only the schedule is undone. The block and the target stay, so startMonitoring() can be called
// again.
void HNNetworkReachabilityManager::stopMonitoring() {
    if (_reachability) _reachability->unscheduleFromRunLoop(base::RunLoop::main());
}
