#include "attribution/TRLClock.h"

#include <mutex>

#include "base/thread/DispatchTimer.h"
#include "base/value/Date.h"

namespace {
class SystemTimer : public TRLClockTimer {
public:
    SystemTimer(base::DispatchQueue* queue, double start, double interval, base::Block block)
        : _timer(base::DispatchTimer::create(queue)) {
        _timer->setTimer(start, interval, 1.0);
        _timer->setEventHandler(std::move(block));
    }
    ~SystemTimer() override {
        _timer->cancel();
        if (_suspended) _timer->resume();  // a suspended source must be resumed to be let go
    }
    void resume() override {
        std::lock_guard<std::mutex> guard(_mutex);
        if (!_suspended) return;
        _suspended = false;
        _timer->resume();
    }
    void suspend() override {
        std::lock_guard<std::mutex> guard(_mutex);
        if (_suspended) return;
        _suspended = true;
        _timer->suspend();
    }
    void cancel() override { _timer->cancel(); }

private:
    base::Ref<base::DispatchTimer> _timer;
    std::mutex _mutex;
    bool _suspended = true;  // Guarded by _mutex
};

// Never destroyed: the client's queues may still ask for the time while the process exits.
struct ClockSlot {
    std::mutex mutex;
    base::Ref<TRLClock> clock;  // Guarded by mutex
};
ClockSlot& clockSlot() {
    static ClockSlot* slot = new ClockSlot();
    return *slot;
}
}  // namespace

base::Ref<TRLClock> TRLClock::current() {
    ClockSlot& slot = clockSlot();
    std::lock_guard<std::mutex> guard(slot.mutex);
    if (!slot.clock) slot.clock = base::make<TRLClock>();
    return slot.clock;
}

void TRLClock::install(base::Ref<TRLClock> clock) {
    ClockSlot& slot = clockSlot();
    std::lock_guard<std::mutex> guard(slot.mutex);
    slot.clock = std::move(clock);
}

double TRLClock::now() const { return base::Date::now().timeIntervalSince1970(); }

base::Ref<TRLClockTimer> TRLClock::makeTimer(base::DispatchQueue* queue, double start, double interval,
                                            base::Block block) {
    return base::make<SystemTimer>(queue, start, interval, std::move(block));
}

void TRLClock::after(base::DispatchQueue* queue, double seconds, base::Block block) {
    // The timer keeps itself alive until it has fired once.
    auto timer = std::make_shared<base::Ref<TRLClockTimer>>();
    base::Ref<TRLClockTimer> made = makeTimer(queue, seconds, 0, [timer, block = std::move(block)]() mutable {
        if (!*timer) return;
        block();
        (*timer)->cancel();
        timer->reset();
    });
    *timer = made;  // set before the timer runs: the block alone touches it from then on
    // Resumed through a reference of our own: the block may fire and let the timer go before
    // resume returns.
    made->resume();
}
