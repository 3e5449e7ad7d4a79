#include "game/support/DelayedBlocks.h"

#include <algorithm>
#include <utility>

#include "base/thread/DispatchQueue.h"
#include "base/thread/Thread.h"

namespace {

// Refresh timestamps add up periods in floating point: 30 periods of 1/60 s may fall a hair short of 0.5.
constexpr double kDueTolerance = 1e-6;

}  // namespace

void performBlockAfterDelay(std::function<void()> block, double seconds) {
    if (!block) return;
    if (!base::Thread::isMainThread()) {
        base::DispatchQueue::main()->async(
            [block = std::move(block), seconds]() mutable { DelayedBlocks::shared().add(std::move(block), seconds); });
        return;
    }
    DelayedBlocks::shared().add(std::move(block), seconds);
}

DelayedBlocks& DelayedBlocks::shared() {
    static DelayedBlocks* queue = new DelayedBlocks;  // never destroyed: closures may outlive static destruction
    return *queue;
}

void DelayedBlocks::add(std::function<void()> block, double seconds) {
    if (!block) return;
    if (!_clock) {
        _clock = host::DisplayClock::create([](double timestamp) { DelayedBlocks::shared().refresh(timestamp); });
        _clock->start();
    }
    _entries.push_back({_clock->currentTime() + std::max(seconds, 0.0), _nextOrder++, std::move(block)});
}

void DelayedBlocks::cancelAll() {
    // Closures may hold objects whose destructors schedule again: move them out first.
    std::vector<Entry> dropped = std::exchange(_entries, {});
    if (_clock) std::exchange(_clock, nullptr)->invalidate();
}

void DelayedBlocks::refresh(double timestamp) {
    // Only what is due now; closures added while these run wait for a later refresh.
    std::vector<Entry> due, later;
    for (Entry& entry : _entries) (entry.due <= timestamp + kDueTolerance ? due : later).push_back(std::move(entry));
    _entries = std::move(later);
    std::sort(due.begin(), due.end(),
              [](const Entry& a, const Entry& b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
    for (Entry& entry : due) entry.block();
    if (_entries.empty() && _clock) std::exchange(_clock, nullptr)->invalidate();
}
