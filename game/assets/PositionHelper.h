// Answers about the screen that the choice of layout needs: safe-area insets and screen size, as the
// running device profile gives them. Any thread.
#pragma once

#include "engine/math/CGGeometry.h"
#include "host/Geometry.h"

class PositionHelper {
public:
    // The insets kept clear of the screen's cut-outs (all zero without any).
    [[nodiscard]] static host::EdgeInsets safeAreaInsets();
    // Whether the top inset is above 0: a phone with a notch.
    [[nodiscard]] static bool deviceHasSafeAreaInsets();
    // The main screen's bounds size in points, as the screen reports it.
    [[nodiscard]] static CGSize winSize();
};
