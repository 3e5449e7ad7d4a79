// Server answers of a small image for the web image tests. Tests only.
#pragma once

#include <memory>

#include "base/net/testing/TestHTTPServer.h"
#include "net/webimage/testing/WITestImages.h"

namespace witest {

// A 4 × 4 PNG, answered after `delay` seconds.
inline base::testing::TestRoute imageRoute(double delay = 0) {
    return base::testing::TestRoute{.body = text(png(4, 4)), .contentType = "image/png", .delay = delay};
}

// The same, whose answer stops after its first bytes until `gate` opens: a download of it is still running when the
// test acts, however slow the machine (a delay would end it first on a loaded one).
inline base::testing::TestRoute heldImageRoute(const std::shared_ptr<base::testing::TestGate>& gate) {
    base::testing::TestRoute route = imageRoute();
    route.dripSize = 16;
    route.holdAfterFirstPiece = gate;
    return route;
}

}  // namespace witest
