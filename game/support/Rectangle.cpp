/*
 * Outlines a rectangle for debugging by making it the node's position and content size, then
 * drawing around the node's own space.
 */
#include "game/support/Rectangle.h"

#include <GLES2/gl2.h>

#include "engine/gl/GXDrawingPrimitives.h"

base::Ref<Rectangle> Rectangle::objectWithRect(CGRect rect) {
    auto rectangle = base::make<Rectangle>();
    return rectangle->initWithRect(rect) ? rectangle : nullptr;
}

bool Rectangle::initWithRect(CGRect rect) {
    if (!init()) return false;
    setBox(rect);
    return true;
}

// Moving the node by setPosition later leaves _box as it was, so box() tells the last rectangle
// set here.
void Rectangle::setBox(CGRect box) {
    _box = box;
    setPosition(box.origin);
    setContentSize(box.size);
}

void Rectangle::draw() {
    // Drawn in the node's own space, where the bounding box is (0, 0) to the content size.
    const CGSize size = contentSize();
    const gxVertex2F corners[4] = {{0, 0}, {size.width, 0}, {size.width, size.height}, {0, size.height}};
    glLineWidth(2);
    setDrawColor(1, 0, 1, 1);
    drawPolygonOutline(corners, 4, true);
    // Line width is state of the whole GL context, so it goes back to 1 for whatever draws next.
    glLineWidth(1);
}
