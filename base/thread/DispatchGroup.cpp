/*
 * Counts unfinished work under one mutex; the leave() that brings the count to zero wakes the
 * waiters and sends the stored notify blocks to their queues. A group can fill and empty
 * repeatedly.
 */
#include "base/thread/DispatchGroup.h"

#include "base/thread/detail/Fatal.h"

namespace base {

void DispatchGroup::enter() {
    std::lock_guard<std::mutex> lock(_mutex);
    ++_count;
}

void DispatchGroup::leave() {
    std::vector<Pending> ready;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_count == 0) detail::fatalThreadError("leave of a dispatch group without a matching enter");
        if (--_count > 0) return;
        // Swapping the list out under the lock sends each block once, and the queues are called
        // after the unlock so that their locks are not taken inside this one.
        ready.swap(_notify);
        _emptied.notify_all();
    }
    for (Pending& p : ready) p.queue->async(std::move(p.block));
}

void DispatchGroup::async(DispatchQueue* queue, Block block) {
    // Entering before the block is queued keeps the group from looking empty while the block still
    // waits for its turn.
    enter();
    queue->async([self = Ref<DispatchGroup>(this), block = std::move(block)] {
        block();
        self->leave();
    });
}

void DispatchGroup::notify(DispatchQueue* queue, Block block) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_count > 0) {
            _notify.push_back({Ref<DispatchQueue>(queue), std::move(block)});
            return;
        }
    }
    queue->async(std::move(block));
}

bool DispatchGroup::wait(double seconds) {
    std::unique_lock<std::mutex> lock(_mutex);
    const auto empty = [&] { return _count == 0; };
    const TimePoint deadline = timeAfter(seconds);
    if (deadline == TimePoint::max()) {
        _emptied.wait(lock, empty);
        return true;
    }
    return _emptied.wait_until(lock, deadline, empty);
}

}  // namespace base
