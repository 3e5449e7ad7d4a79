// The GL driver compiles a program's variants lazily, at its first draw under each blend function,
// texture kind and target format: the cross-fade into the start screen and the screen's first frame paid
// for it. The warm-up draws what those frames draw, once each, while the intro plays: the intro's layer
// and the start screen's pictures into a render texture, the cross-fade's render textures with both of
// their blend functions and the pictures into a target of the window's format. Every target is a
// one-pixel render texture, so the window's pixels never change, and all drawing goes through the
// engine's nodes, so the state cache keeps agreeing with GL. One drawing a frame on the director's
// scheduler. Main thread, with the director's GL context; one at a time, process-wide.
#pragma once

#include <functional>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"

class ShaderWarmUp : public base::Object {
public:
    // Starts the warm-up after a few frames (the intro's own first frames compile enough).
    static void start();
    // Draws what is left at once and lets the targets go; the start screen comes next.
    static void finish();
    // True between start and the last drawing.
    [[nodiscard]] static bool isRunning();

    void update(float dt);

private:
    // One drawing; false while it waits for the start screen's pictures, unless told to go without.
    using Step = std::function<bool(bool evenWithoutPictures)>;
    // The drawings with their targets; none without GL.
    static std::vector<Step> steps();
    // Draws the next drawing (made at the first call); false once none is left.
    bool drawNext(bool evenWithoutPictures);

    std::vector<Step> _steps;
    bool _made = false;
    size_t _next = 0;
    int _framesBeforeStart = 0;
};
