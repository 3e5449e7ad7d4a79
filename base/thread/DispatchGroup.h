// A count of unfinished work, to wait for or be told when it reaches zero.
// Any thread. Blocks given to notify() keep the group and their queue alive.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/thread/Block.h"
#include "base/thread/DispatchQueue.h"

namespace base {

class DispatchGroup : public Object {
public:
    DispatchGroup() = default;

    void enter();
    // Each leave() matches an enter(); one more is a programming error and
    // aborts with a message.
    void leave();
    // Runs block on queue as part of the group.
    void async(DispatchQueue* queue, Block block);
    // Queues block on queue once the group is empty: at once when it is empty
    // now, else when the count next drops to zero.
    void notify(DispatchQueue* queue, Block block);
    // Blocks until the group is empty or seconds pass. Returns true when
    // empty, false on time-out.
    bool wait(double seconds = kForever);

private:
    struct Pending {
        Ref<DispatchQueue> queue;
        Block block;
    };
    mutable std::mutex _mutex;
    std::condition_variable _emptied;
    // Guarded by _mutex:
    long _count = 0;
    std::vector<Pending> _notify;
};

}  // namespace base
