#include "host/ViewRenderer.h"

#include <algorithm>
#include <cmath>

#include "base/text/Log.h"
#include "host/Drawing.h"

namespace host {

namespace {

struct RenderState {
    const View* startAfter;
    bool drawing;
    bool snapshot = false;  // views with screen content of their own draw that instead of their tree
};

void renderTree(cairo_t* cr, View& view, RenderState& state, bool root);

cairo_matrix_t toCairo(const AffineTransform& t) {
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    return m;
}

// Background, own drawing, subviews and border, in the view's coordinates.
// Whether rect (user space) meets the clip: views wholly outside it skip their own drawing.
bool meetsClip(cairo_t* cr, const Rect& rect) {
    double x0, y0, x1, y1;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    return rect.maxX() >= x0 && rect.minX() <= x1 && rect.maxY() >= y0 && rect.minY() <= y1;
}

void renderBody(cairo_t* cr, View& view, RenderState& state) {
    const Rect b = view.presentationBounds();
    const bool own = state.drawing && meetsClip(cr, view.drawingExtent(b).insetBy(-1, -1));
    const float radius = view.cornerRadius();
    if (own && state.snapshot) {
        if (const base::Ref<Image> screen = view.snapshotOfScreenContent()) {
            if (cairo_surface_t* pixels = surfaceOfImage(screen.get())) {
                cairo_save(cr);
                cairo_translate(cr, b.origin.x, b.origin.y);
                cairo_scale(cr, b.size.width / screen->width(), b.size.height / screen->height());
                cairo_set_source_surface(cr, pixels, 0, 0);
                cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
                cairo_paint(cr);
                cairo_restore(cr);
            }
            // That content already holds every view drawn over it.
            state.drawing = false;
            return;
        }
    }
    if (own) {
        const Color bg = view.presentationBackgroundColor();
        if (bg.alpha > 0) {
            addRoundedRect(cr, b, radius);
            setSourceColor(cr, bg);
            cairo_fill(cr);
        }
    }
    cairo_save(cr);
    if (view.clipsToBounds()) {
        addRoundedRect(cr, b, radius);
        cairo_clip(cr);
    }
    if (own) {
        cairo_save(cr);
        view.drawRect(cr, b);
        cairo_restore(cr);
        cairo_new_path(cr);
    }
    if (&view == state.startAfter) state.drawing = true;
    for (const auto& child : std::vector<base::Ref<View>>(view.subviews())) renderTree(cr, *child, state, false);
    cairo_restore(cr);
    if (own && view.borderWidth() > 0 && view.borderColor().alpha > 0) {
        const float w = view.borderWidth();
        addRoundedRect(cr, b.insetBy(w / 2, w / 2), radius - w / 2);
        cairo_set_line_width(cr, w);
        setSourceColor(cr, view.borderColor());
        cairo_stroke(cr);
    }
}

// Pixels per point of the context's current transform.
double deviceScale(cairo_t* cr) {
    double dx = 1, dy = 0;
    cairo_user_to_device_distance(cr, &dx, &dy);
    return std::max(std::hypot(dx, dy), 1e-3);
}

// The body drawn into a surface of its own (axis-aligned in the view's coordinates), its blurred
// alpha painted in the shadow colour first, then the body itself.
cairo_pattern_t* renderWithShadow(cairo_t* cr, View& view, RenderState& state) {
    const double scale = deviceScale(cr);
    const float spread = view.shadowRadius() * 2 + 2;
    Rect area = view.presentationBodyExtent().insetBy(-spread, -spread);
    // Only the part that can show is made: the clip, and the clip less the shadow's offset (the body
    // there casts into it), with the blur's spread around them. A view or subview larger than any
    // surface would otherwise be asked for whole. The part keeps the whole area's pixel grid, so a
    // shadow redrawn in part matches the one drawn whole.
    double clipX0, clipY0, clipX1, clipY1;
    cairo_clip_extents(cr, &clipX0, &clipY0, &clipX1, &clipY1);
    const Size offset = view.shadowOffset();
    auto crop = [&](double clip0, double clip1, double shift, float origin, float length, double& start) {
        const double whole = std::ceil(double(length) * scale);
        const double first = std::clamp(std::floor((std::min(clip0, clip0 - shift) - spread - origin) * scale), 0.0, whole);
        const double last = std::clamp(std::ceil((std::max(clip1, clip1 - shift) + spread - origin) * scale), first, whole);
        start = origin + first / scale;
        return int(last - first);
    };
    double originX = 0, originY = 0;
    const int w = crop(clipX0, clipX1, offset.width, area.origin.x, area.size.width, originX);
    const int h = crop(clipY0, clipY1, offset.height, area.origin.y, area.size.height, originY);
    cairo_surface_t* body = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
    cairo_t* bc = cairo_create(body);
    cairo_scale(bc, scale, scale);
    cairo_translate(bc, -originX, -originY);
    renderBody(bc, view, state);
    cairo_destroy(bc);

    cairo_surface_t* shadow = cairo_image_surface_create(CAIRO_FORMAT_A8, std::max(w, 1), std::max(h, 1));
    cairo_t* sc = cairo_create(shadow);
    cairo_set_source_surface(sc, body, 0, 0);
    cairo_paint(sc);
    cairo_destroy(sc);
    // The platform's shadow radius is about two standard deviations.
    blurSurfaceAlpha(shadow, float(view.shadowRadius() * scale / 2));

    // The shadow is moved by the offset; the body stays where the view is.
    cairo_push_group(cr);
    cairo_save(cr);
    cairo_translate(cr, originX, originY);
    cairo_scale(cr, 1 / scale, 1 / scale);
    setSourceColor(cr, view.shadowColor().colorWithAlphaComponent(view.shadowColor().alpha * view.shadowOpacity()));
    cairo_mask_surface(cr, shadow, offset.width * scale, offset.height * scale);
    cairo_set_source_surface(cr, body, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(shadow);
    cairo_surface_destroy(body);
    return cairo_pop_group(cr);
}

void renderTree(cairo_t* cr, View& view, RenderState& state, bool root) {
    const float alpha = view.presentationAlpha();
    const cairo_matrix_t m = toCairo(view.presentationTransformToSuperview());
    cairo_matrix_t inverse = m;
    // A view scaled to nothing shows nothing; cairo would refuse its transform and, from then on,
    // draw nothing more into the context.
    const bool flattened = !root && cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS;
    if (view.isHidden() || alpha <= 0 || flattened) {
        // What follows a hidden GL view still shows.
        if (state.startAfter && !state.drawing && state.startAfter->isDescendantOfView(&view)) state.drawing = true;
        return;
    }
    cairo_save(cr);
    if (!root) cairo_transform(cr, &m);
    const bool own = state.drawing;
    const bool shadow = own && view.shadowOpacity() > 0 && view.shadowColor().alpha > 0;
    // A view that holds where drawing starts fades and masks what is drawn after it inside it.
    const bool startsInside = !own && state.startAfter && state.startAfter->isDescendantOfView(&view);
    const bool group = (own || startsInside) && (alpha < 1 || view.maskView());
    if (!shadow && !group) {
        renderBody(cr, view, state);
        cairo_restore(cr);
        return;
    }
    cairo_pattern_t* content = nullptr;
    if (shadow) {
        content = renderWithShadow(cr, view, state);
    } else {
        cairo_push_group(cr);
        renderBody(cr, view, state);
        content = cairo_pop_group(cr);
    }
    if (View* mask = view.maskView()) {
        cairo_push_group(cr);
        RenderState maskState{nullptr, true};
        renderTree(cr, *mask, maskState, false);
        cairo_pattern_t* maskPattern = cairo_pop_group(cr);
        cairo_push_group(cr);
        cairo_set_source(cr, content);
        cairo_mask(cr, maskPattern);
        cairo_pattern_destroy(maskPattern);
        cairo_pattern_destroy(content);
        content = cairo_pop_group(cr);
    }
    cairo_set_source(cr, content);
    cairo_paint_with_alpha(cr, alpha);
    cairo_pattern_destroy(content);
    cairo_restore(cr);
}

bool contentAfter(View& view, RenderState& state) {
    if (view.isHidden() || view.presentationAlpha() <= 0) {
        if (state.startAfter && !state.drawing && state.startAfter->isDescendantOfView(&view)) state.drawing = true;
        return false;
    }
    if (state.drawing && view.hasContent()) return true;
    if (&view == state.startAfter) state.drawing = true;
    for (const auto& child : view.subviews()) {
        if (contentAfter(*child, state)) return true;
    }
    return false;
}

}  // namespace

void ViewRenderer::render(cairo_t* cr, View& view, const View* startAfter) {
    base::Ref<View> keep(&view);
    RenderState state{startAfter, startAfter == nullptr};
    renderTree(cr, view, state, true);
}

bool ViewRenderer::hasContentAfter(View& root, const View* startAfter) {
    RenderState state{startAfter, startAfter == nullptr};
    return contentAfter(root, state);
}

namespace {

base::Ref<Image> pictureOfView(View& view, float scale, bool opaque, bool snapshot) {
    const Rect b = view.bounds();
    // Measured in doubles before anything is made: a view's size and the scale may come from outside
    // (a remote design change, a designer's screenshot request) and be anything, NaN included.
    const double pixelsWide = std::ceil(double(b.size.width) * scale);
    const double pixelsHigh = std::ceil(double(b.size.height) * scale);
    if (!(scale > 0 && pixelsWide > 0 && pixelsHigh > 0)) return nullptr;
    if (!Image::isAllowedSize(pixelsWide, pixelsHigh)) {
        base::checkedLog("host: no picture of a view of %g x %g pixels, beyond the largest image (%ld pixels a side, "
                         "%zu MiB)",
                         pixelsWide, pixelsHigh, Image::MaximumSide, Image::MaximumBytes >> 20);
        return nullptr;
    }
    const int w = int(pixelsWide), h = int(pixelsHigh);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    cairo_t* cr = cairo_create(surface);
    if (opaque) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
    }
    cairo_scale(cr, scale, scale);
    cairo_translate(cr, -b.origin.x, -b.origin.y);
    base::Ref<View> keep(&view);
    RenderState state{nullptr, true, snapshot};
    renderTree(cr, view, state, true);
    cairo_destroy(cr);
    base::Ref<Image> image = imageOfSurface(surface);
    cairo_surface_destroy(surface);
    return image;
}

}  // namespace

base::Ref<Image> ViewRenderer::imageOfView(View& view, float scale, bool opaque) {
    return pictureOfView(view, scale, opaque, false);
}

base::Ref<Image> ViewRenderer::snapshotOfView(View& view, float scale) { return pictureOfView(view, scale, false, true); }

}  // namespace host
