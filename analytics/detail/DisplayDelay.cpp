#include "analytics/detail/DisplayDelay.h"

#include <memory>

#include "host/DisplayClock.h"

namespace tally::detail {

void performAfterDisplayDelay(double seconds, std::function<void()> block) {
    // The clock holds the callback that holds the clock until it fires and invalidates itself.
    auto holder = std::make_shared<base::Ref<host::DisplayClock>>();
    auto start = std::make_shared<double>(-1);
    *holder = host::DisplayClock::create([holder, start, seconds, block = std::move(block)](double timestamp) {
        if (*start < 0) *start = timestamp;
        if (timestamp - *start + 1e-9 < seconds) return;
        const base::Ref<host::DisplayClock> clock = *holder;
        holder->reset();
        const std::function<void()> run = block;
        clock->invalidate();
        run();
    });
    *start = (*holder)->currentTime();
    (*holder)->start();
}

}  // namespace tally::detail
