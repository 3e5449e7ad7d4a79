/*
 * Chains the holds of each thread: keep() appends to the innermost, whose destructor reinstates
 * the outer one, then queues its blocks.
 */
#include "base/thread/HeldCompletions.h"

#include "base/thread/DispatchQueue.h"

namespace base {
namespace {

thread_local HeldCompletions* tHeldCompletions = nullptr;

}  // namespace

HeldCompletions::HeldCompletions() : _outer(tHeldCompletions) { tHeldCompletions = this; }

HeldCompletions::~HeldCompletions() {
    tHeldCompletions = _outer;
    for (auto& [queue, completion] : _held) queue->async(std::move(completion));
}

bool HeldCompletions::keep(DispatchQueue* queue, Block& completion) {
    // completion is left untouched here, so the caller can still queue it.
    if (!tHeldCompletions) return false;
    tHeldCompletions->_held.emplace_back(queue, std::move(completion));
    return true;
}

}  // namespace base
