// One framebuffer object that redirects drawing into a texture: grab attaches the texture, and
// beforeRender/afterRender bracket the drawing that should land in it. Main (GL) thread only.
#pragma once

#include <cstdint>

#include "base/core/Ref.h"

class GXTexture2D;

class GXGrabber : public base::Object {
public:
    GXGrabber();
    ~GXGrabber() override;

    // Attaches the texture as the colour buffer; raises base::Exception "Frame Grabber" when GL
    // cannot draw into it. The framebuffer bound before stays bound.
    void grab(GXTexture2D* texture);
    // Binds the framebuffer and clears it to transparent black, keeping what it replaces.
    void beforeRender(GXTexture2D* texture);
    // Puts back the framebuffer and clear colour of beforeRender.
    void afterRender(GXTexture2D* texture);

    [[nodiscard]] uint32_t framebuffer() const { return _FBO; }

private:
    uint32_t _FBO = 0;
    int32_t _oldFBO = 0;
    float _oldClearColor[4] = {0, 0, 0, 0};
};
