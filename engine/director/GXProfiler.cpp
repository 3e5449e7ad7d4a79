/*
 * Times stretches of code by wall clock and gathers the results per named timer. The registry's
 * map holds a reference to each timer and hands out raw pointers; a caller brackets work with
 * start() and stop(), and stop() folds the elapsed milliseconds into count, total, average and
 * bounds. displayTimers() logs each registered timer's description().
 */
#include "engine/director/GXProfiler.h"

#include <sys/time.h>

#include <algorithm>

#include "base/text/Format.h"
#include "base/text/Log.h"

namespace {

// High enough for ordinary calls to lower it at the first stop(); calls of 10 s or more leave it
// at 10000.
constexpr double kInitialMinTime = 10000.0;

double timeOfDayMilliseconds()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_usec) / 1000.0;
}

}  // namespace

base::Ref<GXProfilingTimer> GXProfilingTimer::timerWithName(const std::string& name)
{
    auto timer = base::make<GXProfilingTimer>();
    timer->initWithName(name);
    return timer;
}

bool GXProfilingTimer::initWithName(const std::string& name)
{
    _name = name;
    reset();
    return true;
}

void GXProfilingTimer::reset()
{
    _numberOfCalls = 0;
    _averageTime = 0;
    _totalTime = 0;
    _minTime = kInitialMinTime;
    _maxTime = 0;
    _startTime = timeOfDayMilliseconds();
}

void GXProfilingTimer::start()
{
    // Overwrites the earlier mark, so nested start() calls on one timer measure from the latest.
    _startTime = timeOfDayMilliseconds();
}

void GXProfilingTimer::stop()
{
    // A clock stepped back gives no negative duration.
    const double duration = std::max(0.0, timeOfDayMilliseconds() - _startTime);
    ++_numberOfCalls;
    _totalTime += duration;
    _averageTime = _totalTime / _numberOfCalls;
    _minTime = std::min(_minTime, duration);
    _maxTime = std::max(_maxTime, duration);
}

std::string GXProfilingTimer::description() const
{
    return base::checkedFormat("%s ::\tavg: %fms,\tmin: %fms,\tmax: %fms,\ttotal: %.2fs,\tnr calls: %ld",
                               _name.c_str(), _averageTime, _minTime, _maxTime, _totalTime / 1000.0,
                               static_cast<long>(_numberOfCalls));
}

GXProfiler* GXProfiler::sharedProfiler()
{
    // The heap-allocated reference is never deleted, so the registry outlives static destruction.
    static const auto& shared = *new base::Ref<GXProfiler>(base::make<GXProfiler>());
    return shared.get();
}

GXProfilingTimer* GXProfiler::createAndAddTimerWithName(const std::string& name)
{
    auto timer = GXProfilingTimer::timerWithName(name);
    GXProfilingTimer* raw = timer.get();
    // Drops the map's reference to a previous timer of that name, so raw pointers to it may
    // dangle.
    _activeTimers[name] = std::move(timer);
    return raw;
}

GXProfilingTimer* GXProfiler::timerWithName(const std::string& name) const
{
    auto it = _activeTimers.find(name);
    return it == _activeTimers.end() ? nullptr : it->second.get();
}

void GXProfiler::releaseTimer(const std::string& name)
{
    _activeTimers.erase(name);
}

void GXProfiler::releaseAllTimers()
{
    _activeTimers.clear();
}

void GXProfiler::displayTimers() const
{
    for (const auto& [name, timer] : _activeTimers) {
        base::checkedLog("%s", timer->description().c_str());
    }
}
