// The director on a device with a touch screen: content scale, viewport and
// projections, coordinate conversion, the touch dispatcher and one frame.
// Main thread only. Created through GXDirector::sharedDirector().
#pragma once

#include "engine/director/GXDirector.h"
#include "engine/input/GXTouchDispatcher.h"

class GXDirectorIOS : public GXDirector {
public:
    GXDirectorIOS();

    void setView(GXGLView* view) override;
    void setViewport() override;
    void setProjection(GXDirectorProjection projection) override;
    void reshapeProjection(CGSize newWindowSize) override;
    CGPoint convertToGL(CGPoint uiPoint) override;
    CGPoint convertToUI(CGPoint glPoint) override;
    // Pushes the scene and draws its first frame at once.
    void runWithScene(GXScene* scene) override;
    void drawScene() override;
    bool redrawFrame() override;
    void end() override;
    GXTouchDispatcher* touchDispatcher() const override { return _touchDispatcher.get(); }
    // Keeps the new dispatcher; the view's touches go to it from now on.
    void setTouchDispatcher(GXTouchDispatcher* dispatcher);
    [[nodiscard]] bool isContentScaleSupported() const { return _isContentScaleSupported; }

protected:
    void updateContentScaleFactor() override;

private:
    // Draws the frame's nodes; only a presented frame counts for the statistics.
    void drawFrameContent(bool countsStats);

    bool _isContentScaleSupported = false;
    base::Ref<GXTouchDispatcher> _touchDispatcher;
};
