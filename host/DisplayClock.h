// The display's frame clock: calls back once every frameInterval refreshes with the refresh's
// timestamp, between start() and stop(), until invalidate(). Main thread (the thread that starts
// it). Owned by whoever asked for it (the director while it animates).
#pragma once

#include <functional>
#include <memory>

#include "base/core/Object.h"
#include "base/core/Ref.h"

namespace host {

class DisplayClock : public base::Object {
public:
    // timestamp: seconds on the monotonic clock of the refresh that fired.
    using Callback = std::function<void(double timestamp)>;
    using Factory = std::function<base::Ref<DisplayClock>(Callback)>;

    // The clock of this host: a refresh clock at the display's rate (60 Hz headless), or what the
    // installed factory makes (ManualClock::install() in tests).
    [[nodiscard]] static base::Ref<DisplayClock> create(Callback callback);
    // Replaces what create() makes; an empty factory restores the default.
    static void setFactory(Factory factory);

    // Fire on every frameInterval-th refresh; values below 1 mean 1. Takes effect from the next refresh.
    [[nodiscard]] int frameInterval() const { return _frameInterval; }
    void setFrameInterval(int interval) { _frameInterval = interval < 1 ? 1 : interval; }

    // Adds the clock to the calling thread's run loop; refreshes are counted from here on.
    void start();
    // Pauses the callbacks; start() resumes them.
    void stop();
    // Stops for good and lets go of the callback (which may hold its owner).
    void invalidate();
    [[nodiscard]] bool isRunning() const { return _running; }
    [[nodiscard]] bool isValid() const { return _valid; }

    // The timestamp of the last callback; 0 before the first.
    [[nodiscard]] double timestamp() const { return _timestamp; }
    // Seconds between two refreshes of the display.
    [[nodiscard]] virtual double refreshPeriod() const = 0;
    // The time now on the timestamps' scale, between refreshes too.
    [[nodiscard]] virtual double currentTime() const = 0;

    ~DisplayClock() override;

protected:
    explicit DisplayClock(Callback callback) : _callback(std::make_shared<const Callback>(std::move(callback))) {}
    // One refresh of the display at timestamp; every frameInterval-th one while running calls back.
    void refresh(double timestamp);
    virtual void didStart() {}
    virtual void didStop() {}

private:
    // Shared so that a tick can hold it while the callback invalidates the clock, without a copy.
    std::shared_ptr<const Callback> _callback;
    int _frameInterval = 1;
    int _refreshesSinceFire = 0;
    double _timestamp = 0;
    bool _running = false;
    bool _valid = true;
};

}  // namespace host
