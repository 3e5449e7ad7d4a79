// The device's accelerometer: one shared delegate slot and an update interval. On the desktop the
// readings come from a game controller's accelerometer when one is connected, else from the arrow
// keys held down (full tilt along their axis); tests hand readings in through simulate().
// Main thread only. One process-wide instance; the delegate is borrowed.
#pragma once

namespace host {

class Accelerometer;

// One reading in units of gravity, with the monotonic time (seconds) it was taken.
struct Acceleration {
    double x = 0;
    double y = 0;
    double z = 0;
    double timestamp = 0;
};

class AccelerometerDelegate {
public:
    virtual ~AccelerometerDelegate() = default;
    virtual void accelerometerDidAccelerate(Accelerometer* accelerometer, const Acceleration& acceleration) {}
};

class Accelerometer {
public:
    static Accelerometer* sharedAccelerometer();

    // Borrowed: a delegate clears itself before it goes away.
    [[nodiscard]] AccelerometerDelegate* delegate() const { return _delegate; }
    void setDelegate(AccelerometerDelegate* delegate) { _delegate = delegate; }
    // Seconds between readings; 0 until set.
    [[nodiscard]] double updateInterval() const { return _updateInterval; }
    void setUpdateInterval(double seconds) { _updateInterval = seconds; }

    // Hands a reading to the delegate, if there is one.
    void simulate(const Acceleration& acceleration);
    // Called by the application's event pump (now: monotonic seconds): when a delegate is set and its
    // interval has passed, reads the controller or the arrow keys and hands the reading over.
    void pollInputs(double now);

private:
    Accelerometer() = default;

    AccelerometerDelegate* _delegate = nullptr;
    double _updateInterval = 0;
    double _nextReading = 0;
};

}  // namespace host
