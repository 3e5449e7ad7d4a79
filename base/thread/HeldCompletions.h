// While one lives on a thread, the completion blocks of operations that finish there go to their queue
// when it ends, in order, instead of at once. An operation that finishes under a lock of its own makes
// one before taking that lock: the worker woken for its completion block would otherwise often run into
// the lock still held, and sleep again.
#pragma once

#include <utility>
#include <vector>

#include "base/thread/Block.h"

namespace base {

class DispatchQueue;

class HeldCompletions {
public:
    HeldCompletions();
    ~HeldCompletions();
    HeldCompletions(const HeldCompletions&) = delete;
    HeldCompletions& operator=(const HeldCompletions&) = delete;

    // Takes the completion for queue when a hold lives on this thread; false when none does.
    static bool keep(DispatchQueue* queue, Block& completion);

private:
    HeldCompletions* _outer;
    std::vector<std::pair<DispatchQueue*, Block>> _held;
};

}  // namespace base
