// Drawing a resizable picture in nine parts with cairo: the corners at their own size, the edges
// and the centre stretched or tiled as the picture's resizing mode says. Main thread (drawing).
#pragma once

#include <cairo.h>

#include "host/Geometry.h"
#include "host/Picture.h"

namespace host {

// Draws picture (orientation applied, caps in its points) into rect. Caps wider or taller together
// than rect shrink in proportion; a picture that is not resizable is drawn scaled, as drawPicture does.
void drawResizablePicture(cairo_t* cr, const Picture& picture, const Rect& rect);

}  // namespace host
