// Pretends, for one test, that the program runs on a given kind of device at a given content scale.
// Main thread; owned by the test. Restores the phone at scale 1 when it goes.
#pragma once

#include "engine/director/GXGlobals.h"
#include "host/DeviceProfile.h"

namespace gxtesting {

class DeviceScope {
public:
    DeviceScope(host::DeviceKind kind, float contentScale) {
        host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(kind));
        gxSetContentScaleFactor(contentScale);
    }
    ~DeviceScope() {
        host::DeviceProfile::setCurrent(host::DeviceProfile::forKind(host::DeviceKind::Phone));
        gxSetContentScaleFactor(1);
    }
    DeviceScope(const DeviceScope&) = delete;
    DeviceScope& operator=(const DeviceScope&) = delete;
};

}  // namespace gxtesting
