#include "host/ManualClock.h"

#include <algorithm>
#include <vector>

namespace host {

namespace {
std::vector<ManualClock*> gClocks;  // alive, in order of creation
double gNow = 0;
double gPeriod = 1.0 / 60;
}  // namespace

ManualClock::ManualClock(Callback callback) : DisplayClock(std::move(callback)) { gClocks.push_back(this); }

ManualClock::~ManualClock() { std::erase(gClocks, this); }

base::Ref<ManualClock> ManualClock::create(Callback callback) {
    return base::Ref<ManualClock>::adopt(new ManualClock(std::move(callback)));
}

void ManualClock::install() {
    gNow = 0;
    gPeriod = 1.0 / 60;
    DisplayClock::setFactory([](Callback callback) -> base::Ref<DisplayClock> { return create(std::move(callback)); });
}

void ManualClock::uninstall() { DisplayClock::setFactory(nullptr); }

void ManualClock::refreshAt(double timestamp) {
    gNow = timestamp;
    // Callbacks may create, stop or drop clocks: tick the ones alive now, keeping each alive meanwhile.
    std::vector<base::Ref<ManualClock>> clocks;
    for (ManualClock* clock : gClocks)
        if (clock->retainCount() > 0) clocks.emplace_back(clock);
    for (const auto& clock : clocks) clock->refresh(timestamp);
}

void ManualClock::advance(int count) {
    for (int i = 0; i < count; ++i) refreshAt(gNow + gPeriod);
}

double ManualClock::now() { return gNow; }

void ManualClock::setPeriod(double seconds) { gPeriod = seconds; }

int ManualClock::runningCount() {
    return static_cast<int>(std::count_if(gClocks.begin(), gClocks.end(), [](ManualClock* c) { return c->isRunning(); }));
}

double ManualClock::refreshPeriod() const { return gPeriod; }

}  // namespace host
