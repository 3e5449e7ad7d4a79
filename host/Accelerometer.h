// The device's accelerometer: one shared delegate slot and an update interval. Desktops have no
// sensor, so readings arrive only through simulate() (tests, or a future input source).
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

private:
    Accelerometer() = default;

    AccelerometerDelegate* _delegate = nullptr;
    double _updateInterval = 0;
};

}  // namespace host
