// The director driven by the display clock: one frame per refresh (every Nth at
// longer intervals), delta times from the clock's timestamps.
// Main thread only. The shared director is one of these.
#pragma once

#include "engine/director/GXDirectorIOS.h"
#include "host/DisplayClock.h"

class GXDirectorDisplayLink : public GXDirectorIOS {
public:
    ~GXDirectorDisplayLink() override;

    void setAnimationInterval(double seconds) override;
    // Starts the display clock on the main run loop; the next frame's delta time is 0.
    void startAnimation() override;
    void stopAnimation() override;
    void calculateDeltaTime() override;
    // One clock tick: the frame for that timestamp (seconds, monotonic).
    void mainLoop(double timestamp);
    [[nodiscard]] host::DisplayClock* displayLink() const { return _displayLink.get(); }
    // Refreshes per frame for the animation interval (60 refreshes a second).
    [[nodiscard]] int frameInterval() const;

private:
    base::Ref<host::DisplayClock> _displayLink;
    double _lastDisplayTime = 0;
    double _displayTime = 0;  // the timestamp of the frame being drawn
};
