#include "analytics/detail/DisplayDelay.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "base/core/Ref.h"
#include "host/DisplayClock.h"

namespace tally::detail {

namespace {

// The clocks still waiting to fire. They are held here rather than by their own callbacks, so a clock that
// never fires (its display stopped for good) is kept in reach instead of in a reference cycle.
std::vector<base::Ref<host::DisplayClock>>& pendingClocks() {
    static auto* clocks = new std::vector<base::Ref<host::DisplayClock>>;
    return *clocks;
}

}  // namespace

void performAfterDisplayDelay(double seconds, std::function<void()> block) {
    auto self = std::make_shared<host::DisplayClock*>(nullptr);
    auto start = std::make_shared<double>(-1);
    base::Ref<host::DisplayClock> clock =
        host::DisplayClock::create([self, start, seconds, block = std::move(block)](double timestamp) {
            if (*start < 0) *start = timestamp;
            if (timestamp - *start + 1e-9 < seconds) return;
            auto& pending = pendingClocks();
            const auto it = std::find_if(pending.begin(), pending.end(), [&](const auto& c) { return c.get() == *self; });
            if (it == pending.end()) return;
            const base::Ref<host::DisplayClock> fired = *it;
            pending.erase(it);
            const std::function<void()> run = block;
            fired->invalidate();
            run();
        });
    *self = clock.get();
    *start = clock->currentTime();
    pendingClocks().push_back(clock);
    clock->start();
}

}  // namespace tally::detail
