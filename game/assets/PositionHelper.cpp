/*
 * Reads the current device profile on each call and stores nothing, so a newly set profile shows
 * in the next answer.
 */
#include "game/assets/PositionHelper.h"

#include "host/DeviceProfile.h"

host::EdgeInsets PositionHelper::safeAreaInsets() { return host::DeviceProfile::current().safeAreaInsets; }

bool PositionHelper::deviceHasSafeAreaInsets() { return safeAreaInsets().top > 0; }

CGSize PositionHelper::winSize() {
    const host::Size size = host::DeviceProfile::current().screenSize;
    return CGSizeMake(size.width, size.height);
}
