// Draws a tree of views with cairo: each view's shadow, background, own drawing, subviews and
// border, with its transform, alpha, clipping and mask, at its presentation values. Used by the
// compositor (the views over a GL view) and for pictures of a view tree. Main thread only.
#pragma once

#include <cairo.h>

#include "base/core/Ref.h"
#include "host/Image.h"
#include "host/View.h"

namespace host {

class ViewRenderer {
public:
    // Draws view and its subviews into cr, whose user space is the view's own coordinates.
    // With startAfter, only what is drawn after that view (its subviews, and every view above it
    // in the tree's order) shows; the views before it still place, clip and fade what follows.
    static void render(cairo_t* cr, View& view, const View* startAfter = nullptr);

    // A picture of the view's bounds with its subviews at scale pixels per point, premultiplied
    // RGBA; opaque composes it over white. Null when the size is empty, and null with a log line when it
    // is beyond the largest image (Image::isAllowedSize), before anything is drawn or allocated.
    [[nodiscard]] static base::Ref<Image> imageOfView(View& view, float scale, bool opaque = false);
    // The same as the screen shows it: a view with screen content of its own (the GL view) is drawn
    // from that content, which already holds the views over it.
    [[nodiscard]] static base::Ref<Image> snapshotOfView(View& view, float scale);

    // Whether any view drawn after startAfter in window's tree shows something of its own.
    [[nodiscard]] static bool hasContentAfter(View& root, const View* startAfter);
};

}  // namespace host
