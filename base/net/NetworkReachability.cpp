/*
 * Reports network flags for a host or an address, on request through getFlags() and as changes
 * through a callback. The monitor calls its observers, check() compares the flags with the last
 * ones seen, and a block posted to the chosen run loop or queue then calls the callback. A
 * generation number, raised by unwatch(), makes blocks posted earlier do nothing. An object keeps
 * the monitor that was current when it was created, so a fake has to be installed before that.
 */
#include "base/net/NetworkReachability.h"

#include <netinet/in.h>

#include <cstring>

#include "base/net/detail/SystemReachability.h"

namespace base {

namespace {
struct Installed {
    std::mutex mutex;
    std::shared_ptr<ReachabilityMonitor> monitor;  // Guarded by mutex.
};
Installed& installed() {
    static auto* i = new Installed();  // for the process, like the monitor's thread
    return *i;
}
}  // namespace

std::shared_ptr<ReachabilityMonitor> ReachabilityMonitor::current() {
    // The system's monitor lives for the process: its thread must not end
    // inside static destruction.
    static auto* system = new std::shared_ptr<ReachabilityMonitor>(netdetail::makeSystemReachabilityMonitor());
    std::lock_guard<std::mutex> lock(installed().mutex);
    // An installed monitor goes first; installing null brings the system's back.
    return installed().monitor ? installed().monitor : *system;
}

void ReachabilityMonitor::install(std::shared_ptr<ReachabilityMonitor> monitor) {
    std::lock_guard<std::mutex> lock(installed().mutex);
    installed().monitor = std::move(monitor);
}

void FakeReachabilityMonitor::setFlags(uint32_t flags) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _flags = flags;
    }
    // Runs after the lock is released: changed() locks _mutex again, and so does flagsFor() when
    // an observer calls it.
    changed();
}

void FakeReachabilityMonitor::setFlagsForHost(const std::string& host, uint32_t flags) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _hostFlags[host] = flags;
    }
    changed();
}

void FakeReachabilityMonitor::setUnknown() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _flags.reset();
        _hostFlags.clear();
    }
    changed();
}

std::optional<uint32_t> FakeReachabilityMonitor::flagsFor(const ReachabilityTarget& target) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Flags set for a host outrank the general ones: after setFlags(2) and setFlagsForHost("a",
    // 0), the host "a" gets 0 and targets without their own entry get 2.
    if (target.isHost())
        if (auto it = _hostFlags.find(*target.host); it != _hostFlags.end()) return it->second;
    return _flags;
}

ReachabilityMonitor::ObserverId FakeReachabilityMonitor::addObserver(std::function<void()> changed) {
    std::lock_guard<std::mutex> lock(_mutex);
    ObserverId id = _next++;
    _observers[id] = std::make_shared<std::function<void()>>(std::move(changed));
    return id;
}

void FakeReachabilityMonitor::removeObserver(ObserverId id) {
    std::lock_guard<std::mutex> lock(_mutex);
    _observers.erase(id);
}

void FakeReachabilityMonitor::changed() {
    // Calling from a copied list lets observers add or remove observers, themselves included; one
    // removed during the round may still be called once.
    std::vector<std::shared_ptr<std::function<void()>>> observers;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (auto& [id, o] : _observers) observers.push_back(o);
    }
    for (auto& o : observers) (*o)();
}

Ref<NetworkReachability> NetworkReachability::createWithName(std::string host) {
    ReachabilityTarget target;
    target.host = std::move(host);
    return Ref<NetworkReachability>::adopt(new NetworkReachability(std::move(target)));
}

Ref<NetworkReachability> NetworkReachability::createWithAddress(const sockaddr* address) {
    // The family decides how many bytes are read from the caller's address, so other families are
    // turned away before the copy.
    if (!address || (address->sa_family != AF_INET && address->sa_family != AF_INET6)) return nullptr;
    ReachabilityTarget target;
    std::memcpy(&target.address, address, address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
    return Ref<NetworkReachability>::adopt(new NetworkReachability(std::move(target)));
}

NetworkReachability::NetworkReachability(ReachabilityTarget target)
    : _target(std::move(target)), _monitor(ReachabilityMonitor::current()) {}

NetworkReachability::~NetworkReachability() { unwatch(); }

bool NetworkReachability::getFlags(uint32_t* flags) const {
    auto f = _monitor->flagsFor(_target);
    if (!f) return false;
    if (flags) *flags = *f;
    return true;
}

void NetworkReachability::setCallback(Callback callback) {
    std::lock_guard<std::mutex> lock(_mutex);
    _callback = std::move(callback);
}

bool NetworkReachability::scheduleWithRunLoop(RunLoop* runLoop) {
    if (!runLoop) return false;
    Ref<RunLoop> loop(runLoop);
    watch([loop](std::function<void()> block) { loop->perform(std::move(block)); });
    return true;
}

bool NetworkReachability::unscheduleFromRunLoop(RunLoop*) {
    unwatch();
    return true;
}

bool NetworkReachability::setDispatchQueue(DispatchQueue* queue) {
    if (!queue) {
        unwatch();
        return true;
    }
    Ref<DispatchQueue> q(queue);
    watch([q](std::function<void()> block) { q->async(std::move(block)); });
    return true;
}

void NetworkReachability::watch(std::function<void(std::function<void()>)> post) {
    // Ends an earlier watch first, so the new destination replaces the old one.
    unwatch();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _post = std::move(post);
        _last = _monitor->flagsFor(_target);
    }
    // The monitor holds only a weak link: a watched object may still go away.
    Weak<NetworkReachability> weak(this);
    auto id = _monitor->addObserver([weak] {
        if (auto self = weak.lock()) self->check(false);
    });
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _observer = id;
    }
    // A host gets a first report even when nothing has changed, provided its flags are known; an
    // address waits until they differ from _last.
    if (_target.isHost()) check(true);
}

void NetworkReachability::unwatch() {
    std::optional<ReachabilityMonitor::ObserverId> id;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        id = _observer;
        _observer.reset();
        _post = nullptr;
        ++_generation;
    }
    if (id) _monitor->removeObserver(*id);
}

void NetworkReachability::check(bool first) {
    auto flags = _monitor->flagsFor(_target);
    std::function<void(std::function<void()>)> post;
    uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Unknown flags leave _last as it was, so going from 2 to unknown and back to 2 reports
        // nothing.
        if (!_post || !flags) return;
        if (!first && _last == flags) return;
        _last = flags;
        post = _post;
        generation = _generation;
    }
    // Keeps the object alive until the posted block has run or been dropped.
    Ref<NetworkReachability> self(this);
    uint32_t value = *flags;
    post([self, value, generation] {
        Callback callback;
        {
            std::lock_guard<std::mutex> lock(self->_mutex);
            // If a block was posted under generation 4 and unwatch() has made it 5, the block
            // returns here, even when a new watch has begun since.
            if (generation != self->_generation) return;  // unscheduled since
            callback = self->_callback;
        }
        // Called with the lock released, so the callback may itself call setCallback() or end the
        // watch.
        if (callback) callback(self.get(), value);
    });
}

}  // namespace base
