#include "host/Accelerometer.h"

namespace host {

Accelerometer* Accelerometer::sharedAccelerometer() {
    static Accelerometer* shared = new Accelerometer();
    return shared;
}

void Accelerometer::simulate(const Acceleration& acceleration) {
    if (_delegate) _delegate->accelerometerDidAccelerate(this, acceleration);
}

}  // namespace host
