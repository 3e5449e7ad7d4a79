// Closures run on the main thread once their delay has passed on the host's display clock (a test's
// manual clock drives them). A paused director does not hold them back. Main thread; one shared queue
// that lives for the process and owns the closures until they run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "base/core/Ref.h"
#include "host/DisplayClock.h"

// Runs block on the main thread at the first display refresh at least seconds from now. From another
// thread the delay starts when the main thread takes the request.
void performBlockAfterDelay(std::function<void()> block, double seconds);

class DelayedBlocks {
public:
    static DelayedBlocks& shared();

    void add(std::function<void()> block, double seconds);
    [[nodiscard]] size_t pendingCount() const { return _entries.size(); }
    // Forgets every pending closure and lets go of the clock, so the next one starts on a clock of the
    // host as it is then (tests call it between cases).
    void cancelAll();

private:
    struct Entry {
        double due;      // on the clock's timescale
        uint64_t order;  // ties run in the order they were asked for
        std::function<void()> block;
    };

    void refresh(double timestamp);

    std::vector<Entry> _entries;
    base::Ref<host::DisplayClock> _clock;  // running while anything is pending
    uint64_t _nextOrder = 0;
};
