/*
 * Draws the notification screens' own shapes with cairo and computes the elastic growth of a
 * rectangle. The view factories create an object and then run initWithFrame, which the mask view
 * depends on because its layout uses the mask layer created there. Drawing takes its geometry from
 * the rect passed in, apart from the backdrop's glow, whose circle is fixed. The animation
 * computes its rectangles once, on creation, and running it turns them into keyframes on a view's
 * bounds.
 */
#include "analytics/TLNotificationDrawing.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/Drawing.h"

namespace {

constexpr host::Color rgb(int r, int g, int b, float a) { return {r / 255.f, g / 255.f, b / 255.f, a}; }

}  // namespace

base::Ref<GradientMaskLayer> GradientMaskLayer::layer() {
    auto layer = base::make<GradientMaskLayer>();
    layer->initWithFrame({});
    return layer;
}

void GradientMaskLayer::drawRect(cairo_t* cr, host::Rect rect) {
    const float W = rect.size.width, H = rect.size.height;
    cairo_translate(cr, rect.origin.x, rect.origin.y);
    // The gradient line runs from (0, 0) to (5, H), so the fade is slightly tilted. Alpha stays 1
    // up to 0.7 of the line, is 0.9 at 0.8 and reaches 0 at the end: with H = 200 the fade begins
    // near y = 140.
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 5, H);
    cairo_pattern_add_color_stop_rgba(gradient, 0.0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(gradient, 0.7, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(gradient, 0.8, 1, 1, 1, 0.9);
    cairo_pattern_add_color_stop_rgba(gradient, 1.0, 1, 1, 1, 0);
    cairo_set_source(cr, gradient);
    cairo_rectangle(cr, 0, 0, W, H);
    cairo_fill(cr);
    cairo_pattern_destroy(gradient);

    const int w = int(std::fabs(W)), h = int(std::fabs(H));
    if (w == 0 || h == 0) return;
    // The C library's generator seeded with 124, with a state of its own: the same grain on every draw.
    char state[128];
    // initstate_r expects the state pointer in this struct to be null beforehand, which the empty
    // braces ensure.
    random_data data{};
    initstate_r(124, state, sizeof state, &data);
    cairo_surface_t* noise = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    const int stride = cairo_image_surface_get_stride(noise);
    unsigned char* bytes = cairo_image_surface_get_data(noise);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int32_t value = 0;
            random_r(&data, &value);
            // Rows of an A8 surface are padded, so a row starts at y * stride and not at y * w: a
            // width of 10 has a stride of 12. The remainder keeps the grain faint, 0 to 7 out of
            // 255.
            bytes[size_t(y) * stride + x] = uint8_t(value % 8);
        }
    }
    // cairo must be told about pixels written directly into the surface's memory before it draws
    // from the surface again.
    cairo_surface_mark_dirty(noise);
    cairo_set_operator(cr, CAIRO_OPERATOR_OUT);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_mask_surface(cr, noise, 0, 0);
    cairo_surface_destroy(noise);
}

base::Ref<TLAlphaMaskView> TLAlphaMaskView::viewWithFrame(host::Rect frame) {
    auto view = base::make<TLAlphaMaskView>();
    view->initWithFrame(frame);
    return view;
}

bool TLAlphaMaskView::initWithFrame(host::Rect frame) {
    if (!View::initWithFrame(frame)) return false;
    _maskLayer = GradientMaskLayer::layer();
    setMaskView(_maskLayer);
    setOpaque(false);
    _maskLayer->setOpaque(false);
    _maskLayer->setNeedsDisplay();
    return true;
}

void TLAlphaMaskView::layoutSubviews() {
    View::layoutSubviews();
    _maskLayer->setFrame(bounds());
}

base::Ref<TLActionButton> TLActionButton::buttonWithFrame(host::Rect frame) {
    auto button = base::make<TLActionButton>();
    button->initWithFrame(frame);
    return button;
}

bool TLActionButton::initWithFrame(host::Rect frame) {
    if (!Button::initWithFrame(frame)) return false;
    setBackgroundColor(rgb(43, 43, 52, 1));
    // Half of the 34 points the takeover's layout gives the button in height, so its ends become
    // half circles.
    setCornerRadius(17);
    setBorderColor(host::Color::whiteColor());
    setBorderWidth(2);
    return true;
}

void TLActionButton::setHighlighted(bool highlighted) {
    setBorderColor(highlighted ? host::Color::grayColor() : host::Color::whiteColor());
    Button::setHighlighted(highlighted);
}

base::Ref<TLBgRadialGradientView> TLBgRadialGradientView::viewWithFrame(host::Rect frame) {
    auto view = base::make<TLBgRadialGradientView>();
    view->initWithFrame(frame);
    return view;
}

void TLBgRadialGradientView::drawRect(cairo_t* cr, host::Rect rect) {
    cairo_save(cr);
    host::setSourceColor(cr, rgb(24, 24, 31, 0.94f));
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_fill(cr);
    // The glow replaces the flat fill instead of blending over it. Blended, two layers of alpha
    // 0.94 would add up to about 0.996 and hide the picture behind the backdrop.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_pattern_t* gradient = cairo_pattern_create_radial(160, 200, 0, 160, 200, 200);
    const auto stop = [&](double at, host::Color c) {
        cairo_pattern_add_color_stop_rgba(gradient, at, c.red, c.green, c.blue, c.alpha);
    };
    stop(0.0, rgb(96, 96, 124, 0.94f));
    stop(0.1, rgb(72, 72, 93, 0.94f));
    // From 0.75 of the radius (150 points) outwards the glow has the colour of the flat fill, so
    // the edge of the clip leaves no visible seam.
    stop(0.75, rgb(24, 24, 31, 0.94f));
    stop(1.0, rgb(24, 24, 31, 0.94f));
    cairo_pattern_set_extend(gradient, CAIRO_EXTEND_PAD);
    // The ellipse inscribed in (-40, 0, 400, 400).
    cairo_save(cr);
    cairo_translate(cr, 160, 200);
    cairo_arc(cr, 0, 0, 200, 0, 2 * M_PI);
    // This undoes the translation alone: the current path is not part of cairo's saved state, so
    // the circle is still there for the clip.
    cairo_restore(cr);
    cairo_clip(cr);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_restore(cr);
}

base::Ref<CircleLayer> CircleLayer::layer() {
    auto layer = base::make<CircleLayer>();
    layer->initWithFrame({});
    layer->setCirclePadding(2.5f);
    return layer;
}

void CircleLayer::drawRect(cairo_t* cr, host::Rect rect) {
    const float w = rect.size.width, h = rect.size.height;
    // A ring view of 45 points gets a radius of 19.5, and its line covers 18.75 to 20.25, right on
    // the edge of a round picture 40 points wide. Sides of 6 points or less leave nothing to draw.
    const float radius = std::min(w, h) / 2 - 3;
    if (radius <= 0) return;
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    host::setSourceColor(cr, host::Color::whiteColor());
    cairo_arc(cr, rect.origin.x + w / 2, rect.origin.y + h / 2, radius, -M_PI, M_PI);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
}

base::Ref<ElasticEaseOutAnimation> ElasticEaseOutAnimation::animationWithStartValue(host::Rect from, host::Rect to,
                                                                                    double duration) {
    auto animation = base::make<ElasticEaseOutAnimation>();
    animation->_duration = duration;
    animation->_to = to;
    animation->_values = generateValuesFrom(from, to, duration);
    return animation;
}

std::vector<host::Rect> ElasticEaseOutAnimation::generateValuesFrom(host::Rect from, host::Rect to, double duration) {
    // Half a second gives 30 steps and 32 values, with t = i / 31. A duration of 0 still gives the
    // two ends, and the divisor stays at 1.
    const long steps = long(std::ceil(duration * 60));
    std::vector<host::Rect> values;
    values.reserve(size_t(steps + 2));
    for (long i = 0; i < steps + 2; ++i) {
        const double t = double(i) / double(steps + 1);
        // At t = 0 this is exactly 0. It peaks at about 1.15 near t = 0.21, so a side growing from
        // 0 to 40 swells to about 46 before settling, and it ends at about 0.9997, just short of
        // the target.
        const float p = float(1 - std::exp(-8 * t) * std::cos(12 * t));
        const auto at = [p](float a, float b) { return a + (b - a) * p; };
        values.push_back({{at(from.origin.x, to.origin.x), at(from.origin.y, to.origin.y)},
                          {at(from.size.width, to.size.width), at(from.size.height, to.size.height)}});
    }
    return values;
}

void ElasticEaseOutAnimation::runOnBoundsOfView(host::View* view) const {
    if (!view || _values.empty()) return;
    // The start value is applied at once, so that the first keyframe moves from it and not from
    // whatever bounds the view had.
    host::View::performWithoutAnimation([&] { view->setBounds(_values.front()); });
    const size_t segments = _values.size() - 1;
    std::vector<host::Rect> values = _values;
    // The view's own final value takes over at the end.
    values.back() = _to;
    // The timing is linear because the easing is already in the values: 32 of them make 31
    // keyframes, each 1/31 of the duration.
    host::View::animateKeyframesWithDuration(_duration, 0, host::AnimationOptionCurveLinear, [&] {
        for (size_t i = 1; i < values.size(); ++i) {
            host::View::addKeyframeWithRelativeStartTime(double(i - 1) / double(segments), 1.0 / double(segments),
                                                         [&, i] { view->setBounds(values[i]); });
        }
    });
}
