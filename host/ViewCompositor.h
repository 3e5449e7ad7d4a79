// Draws the views that lie above a GL view in its window over the GL frame, just before the frame
// is shown. The views are drawn with cairo into one window-sized layer that is re-rendered and
// re-uploaded only where views changed (the window's damage), and drawn over the scene as one
// blended texture; with no view showing anything above the GL view, it costs nothing.
// Main thread, with the GL view's context current. Owned by the GL view.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "host/Geometry.h"
#include "host/View.h"

namespace host {

class ViewCompositor {
public:
    ViewCompositor() = default;
    ViewCompositor(const ViewCompositor&) = delete;
    ViewCompositor& operator=(const ViewCompositor&) = delete;
    // The GL objects go with the context (the GL view's), so only the cairo layer is freed here.
    ~ViewCompositor();

    // Composites glView's window's views above glView over framebuffer 0, whose size in pixels is
    // width × height. Leaves the GL state as it found it.
    void compositeOver(View& glView, int width, int height);

    // For tests and benchmarks: the pixel rectangle re-rendered by the last call (empty when
    // nothing was), and whether the layer was drawn.
    [[nodiscard]] const Rect& lastRedrawn() const { return _lastRedrawn; }
    [[nodiscard]] bool drewLayer() const { return _drewLayer; }
    // Whether the layer exists (it is built only once a view shows above the GL view).
    [[nodiscard]] bool holdsLayer() const { return _surface != nullptr; }

private:
    bool ensureGL(int width, int height);
    // Frees the layer and its texture; the context is current.
    void releaseLayer();
    void upload(int y0, int y1);
    void drawLayer(int width, int height);

    cairo_surface_t* _surface = nullptr;
    int _width = 0, _height = 0;
    uint32_t _texture = 0, _program = 0;
    int _positionSlot = 0, _texCoordSlot = 1, _samplerSlot = -1;
    bool _bgra = false;
    bool _hasContent = false;
    bool _stale = true;  // the layer holds nothing valid outside the next damage
    Rect _lastRedrawn;
    bool _drewLayer = false;
    std::vector<uint8_t> _swizzled;
};

}  // namespace host
