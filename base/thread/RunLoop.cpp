#include "base/thread/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <utility>

#include "base/core/AutoreleasePool.h"
#include "base/thread/Thread.h"
#include "base/thread/ThreadHook.h"
#include "base/thread/Timer.h"

namespace base {
namespace {

// Converts a wait in seconds to a timespec for ppoll; null means forever.
const timespec* waitSpec(double seconds, timespec& deadline) {
    if (!(seconds < 1e9)) return nullptr;
    if (!(seconds > 0)) seconds = 0;
    deadline.tv_sec = static_cast<time_t>(seconds);
    deadline.tv_nsec = static_cast<long>((seconds - static_cast<double>(deadline.tv_sec)) * 1e9);
    if (deadline.tv_nsec >= 1000000000L) deadline.tv_nsec = 999999999L;
    return &deadline;
}

}  // namespace

RunLoop* RunLoop::current() { return Thread::current()->runLoop(); }

RunLoop* RunLoop::main() { return Thread::mainThread()->runLoop(); }

RunLoop::RunLoop(Thread* thread) : _thread(thread) {
    _wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (_wakeFd < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

RunLoop::~RunLoop() {
    detachFromThread();
    ::close(_wakeFd);
}

void RunLoop::wake() {
    if (_wakePending.exchange(true, std::memory_order_acq_rel)) return;
    const uint64_t one = 1;
    // A full counter (EAGAIN) still wakes the loop; nothing else can fail.
    [[maybe_unused]] ssize_t n = ::write(_wakeFd, &one, sizeof one);
}

bool RunLoop::perform(Block block) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_detached) return false;
        _performs.push_back(std::move(block));
    }
    wake();
    return true;
}

void RunLoop::addTimer(Timer* timer) {
    if (!timer) return;
    bool sooner;
    {
        // Lock order everywhere: the loop, then a timer.
        std::lock_guard<std::mutex> lock(_mutex);
        if (_detached) return;
        std::lock_guard<std::mutex> timerLock(timer->_mutex);
        if (!timer->_valid || timer->_runLoop) return;
        timer->_runLoop = Ref<RunLoop>(this);
        _timers.emplace_back(timer);
        sooner = timer->_fireDate < _wakeBy;
    }
    if (sooner) wake();
}

void RunLoop::removeTimer(Timer* timer) {
    Ref<Timer> keep;  // released outside the lock: the timer may hold the last reference to a loop user
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = std::find_if(_timers.begin(), _timers.end(), [&](const Ref<Timer>& t) { return t.get() == timer; });
        if (it == _timers.end()) return;
        keep = std::move(*it);
        _timers.erase(it);
    }
}

void RunLoop::timerChanged(TimePoint fireDate) {
    bool sooner;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        sooner = fireDate < _wakeBy;
    }
    if (sooner) wake();
}

RunLoop::WatchId RunLoop::addWatch(int fd, unsigned events, WatchCallback callback) {
    WatchId id;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        id = _nextWatch++;
        _watches.emplace(id, Watch{fd, events & (Readable | Writable),
                                   std::make_shared<WatchCallback>(std::move(callback))});
    }
    wake();
    return id;
}

void RunLoop::updateWatch(WatchId id, unsigned events) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _watches.find(id);
        if (it == _watches.end()) return;
        it->second.events = events & (Readable | Writable);
    }
    wake();
}

void RunLoop::removeWatch(WatchId id) {
    std::shared_ptr<WatchCallback> callback;  // destroyed outside the lock
    {
        std::lock_guard<std::mutex> lock(_mutex);
        auto it = _watches.find(id);
        if (it == _watches.end()) return;
        callback = std::move(it->second.callback);
        _watches.erase(it);
    }
    wake();
}

void RunLoop::stop() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopRequested = true;
    }
    wake();
}

bool RunLoop::takeStop() {
    std::lock_guard<std::mutex> lock(_mutex);
    return std::exchange(_stopRequested, false);
}

void RunLoop::detachFromThread() {
    std::deque<Block> performs;
    std::vector<Ref<Timer>> timers;
    std::map<WatchId, Watch> watches;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _detached = true;
        _thread.store(nullptr);
        performs.swap(_performs);
        timers.swap(_timers);
        watches.swap(_watches);
    }
    // Destroying the unrun calls wakes anyone waiting on them.
    performs.clear();
    for (const Ref<Timer>& timer : timers) timer->invalidate();
}

bool RunLoop::runOnce(double maxWait) {
    assert((_thread.load() == nullptr || _thread.load() == Thread::current()) && "a run loop runs on its own thread");
    AutoreleasePool pool;
    runThreadHook();

    std::vector<pollfd> fds;
    std::vector<WatchId> ids;
    double wait = maxWait;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (!_performs.empty() || _stopRequested) wait = 0;
        const TimePoint now = MonoClock::now();
        // A timer whose block runs this turn is not due in it: waiting for nothing would spin the turn.
        for (const Ref<Timer>& timer : _timers) wait = std::min(wait, secondsUntil(timer->nextLoopFireDate(), now));
        _wakeBy = wait < 1e9 ? now + std::chrono::duration_cast<MonoClock::duration>(std::chrono::duration<double>(wait))
                             : TimePoint::max();
        fds.push_back({_wakeFd, POLLIN, 0});
        ids.push_back(0);
        for (const auto& [id, watch] : _watches) {
            if (!watch.events) continue;
            short events = 0;
            if (watch.events & Readable) events |= POLLIN;
            if (watch.events & Writable) events |= POLLOUT;
            fds.push_back({watch.fd, events, 0});
            ids.push_back(id);
        }
    }

    timespec deadline;
    int ready = ::ppoll(fds.data(), fds.size(), waitSpec(wait, deadline), nullptr);
    if (ready < 0) ready = 0;  // EINTR: treat as a turn with nothing ready
    if (fds[0].revents & POLLIN) {
        uint64_t count;
        [[maybe_unused]] ssize_t n = ::read(_wakeFd, &count, sizeof count);
        // Cleared after the read, never before: a write made between the two
        // would be read here while its flag stayed set, and the next change
        // would then skip its write while the loop sleeps. Whatever was
        // changed before a skipped write is taken below or in the next turn.
        _wakePending.exchange(false, std::memory_order_acq_rel);
    }

    bool handled = false;
    ++_runDepth;

    // Due timers, earliest first; ties in the order the timers were made. Sorted by the dates read once
    // here: another thread may move a fire date meanwhile, and a sort whose order changes under it is
    // undefined.
    std::vector<std::pair<TimePoint, Ref<Timer>>> due;
    const TimePoint now = MonoClock::now();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const Ref<Timer>& timer : _timers) {
            const TimePoint date = timer->nextLoopFireDate();
            if (date <= now) due.emplace_back(date, timer);
        }
    }
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second->_order < b.second->_order;
    });
    for (const auto& [date, timer] : due) handled = timer->fireFromRunLoop(now) || handled;

    // Calls queued before this point; later ones wait for the next turn.
    std::deque<Block> batch;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        batch.swap(_performs);
    }
    while (!batch.empty()) {
        Block block = std::move(batch.front());
        batch.pop_front();
        block();
        handled = true;
    }

    for (size_t i = 1; i < fds.size(); ++i) {
        const short revents = fds[i].revents;
        if (!revents) continue;
        std::shared_ptr<WatchCallback> callback;
        unsigned readyEvents = 0;
        {
            std::lock_guard<std::mutex> lock(_mutex);
            auto it = _watches.find(ids[i]);
            // Skip watches removed or changed by an earlier callback this turn.
            if (it == _watches.end() || it->second.fd != fds[i].fd) continue;
            const unsigned wanted = it->second.events;
            if ((revents & POLLIN) && (wanted & Readable)) readyEvents |= Readable;
            if ((revents & POLLOUT) && (wanted & Writable)) readyEvents |= Writable;
            if (revents & (POLLERR | POLLHUP | POLLNVAL)) readyEvents |= Error;
            if ((revents & POLLHUP) && (wanted & Readable)) readyEvents |= Readable;
            callback = it->second.callback;
            // A closed descriptor would be reported on every turn: drop it.
            if (revents & POLLNVAL) _watches.erase(it);
        }
        if (readyEvents && callback) {
            (*callback)(readyEvents);
            handled = true;
        }
    }

    --_runDepth;
    return handled;
}

bool RunLoop::runUntil(TimePoint deadline) {
    ++_runDepth;
    bool stopped = false;
    while (true) {
        if (takeStop()) {
            stopped = true;
            break;
        }
        const double left = secondsUntil(deadline);
        if (left <= 0 && deadline != TimePoint::max()) break;
        runOnce(left);
    }
    --_runDepth;
    return stopped;
}

}  // namespace base
