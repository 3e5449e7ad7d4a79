// The director driven by the display clock: one frame per refresh (every Nth at
// longer intervals), delta times from the clock's timestamps. Stopped, it still shows the views over
// its GL view when they change (an alert raised over a game that stopped its frames), over the
// scene as it stands.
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
    void end() override;
    void calculateDeltaTime() override;
    // One clock tick: the frame for that timestamp (seconds, monotonic).
    void mainLoop(double timestamp);
    [[nodiscard]] host::DisplayClock* displayLink() const { return _displayLink.get(); }
    // Refreshes per frame for the animation interval (60 refreshes a second).
    [[nodiscard]] int frameInterval() const;

private:
    // At a refresh while stopped: the scene drawn again, without an update, with the changed views over it.
    void showChangedViews();
    void stopWatchingViews();

    base::Ref<host::DisplayClock> _displayLink;
    base::Ref<host::DisplayClock> _viewsLink;  // while stopped
    double _lastDisplayTime = 0;
    double _displayTime = 0;  // the timestamp of the frame being drawn
};
