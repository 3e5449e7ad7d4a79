// Named timing records for measuring engine code during development.
// Any one thread at a time; the registry owns its timers.
#pragma once

#include <map>
#include <string>

#include "base/core/Object.h"
#include "base/core/Ref.h"

class GXProfilingTimer : public base::Object {
public:
    static base::Ref<GXProfilingTimer> timerWithName(const std::string& name);
    virtual bool initWithName(const std::string& name);

    // Calls 0, average and total 0, minimum 10000 ms, maximum 0, started now.
    void reset();
    // One timed call: start() marks its beginning, stop() adds it to the record.
    void start();
    void stop();

    [[nodiscard]] std::string description() const override;

    [[nodiscard]] const std::string& name() const { return _name; }
    [[nodiscard]] double startTime() const { return _startTime; }
    [[nodiscard]] double averageTime() const { return _averageTime; }
    [[nodiscard]] double minTime() const { return _minTime; }
    [[nodiscard]] double maxTime() const { return _maxTime; }
    [[nodiscard]] double totalTime() const { return _totalTime; }
    [[nodiscard]] uint32_t numberOfCalls() const { return _numberOfCalls; }

private:
    std::string _name;
    double _startTime = 0;  // Milliseconds of the time of day
    double _averageTime = 0;
    double _minTime = 0;
    double _maxTime = 0;
    double _totalTime = 0;
    uint32_t _numberOfCalls = 0;
};

class GXProfiler : public base::Object {
public:
    static GXProfiler* sharedProfiler();

    // A new timer under name, replacing any timer of that name.
    GXProfilingTimer* createAndAddTimerWithName(const std::string& name);
    [[nodiscard]] GXProfilingTimer* timerWithName(const std::string& name) const;
    void releaseTimer(const std::string& name);
    void releaseAllTimers();
    // One console line per timer, by name.
    void displayTimers() const;

    [[nodiscard]] const std::map<std::string, base::Ref<GXProfilingTimer>>& activeTimers() const
    {
        return _activeTimers;
    }

private:
    std::map<std::string, base::Ref<GXProfilingTimer>> _activeTimers;
};
