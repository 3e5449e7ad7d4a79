/*
 * Averages a picture's colour and makes blurred, saturated and tinted copies of it. The four
 * preset effects differ only in the radius, colour and saturation they hand to
 * tl_applyBlurWithRadius. That function draws the picture into two cairo surfaces at the device's
 * scale: one is blurred and saturated in place, the other stays sharp and receives the first and
 * then the tint. Sizes are in points until surfaceFor turns them into pixels.
 */
#include "analytics/TLImageEffects.h"

#include <cairo.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "host/DeviceProfile.h"
#include "host/Drawing.h"
#include "host/ViewRenderer.h"

host::Color tl_lightEffectColor() { return host::Color::colorWithWhite(1.0f, 0.3f); }
host::Color tl_extraLightEffectColor() { return host::Color::colorWithWhite(0.97f, 0.82f); }
host::Color tl_darkEffectColor() { return host::Color::colorWithWhite(0.11f, 0.73f); }

// Alpha is no part of the hue, saturation and brightness triple, so it is carried over from the
// colour by hand.
host::Color colorWithSaturationComponent(host::Color color, float saturation) {
    float hue = 0, oldSaturation = 0, brightness = 0;
    color.getHSB(&hue, &oldSaturation, &brightness);
    return host::Color::colorWithHSB(hue, saturation, brightness, color.alpha);
}

std::optional<host::Color> tl_applicationPrimaryColor() { return std::nullopt; }

host::Color tl_averageColor(const host::Picture& picture) {
    const host::Image* bitmap = picture.bitmap().get();
    if (!bitmap || bitmap->width() <= 0 || bitmap->height() <= 0) return host::Color::blackColor();
    // One pixel holding the whole picture is the mean of its premultiplied pixels.
    const std::vector<uint8_t> pixels = bitmap->premultipliedPixels();
    // The sums are 64 bits wide because bytes of 255 would overflow 32 bits after about 16.8
    // million pixels.
    uint64_t sum[3] = {0, 0, 0};
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        sum[0] += pixels[i], sum[1] += pixels[i + 1], sum[2] += pixels[i + 2];
    }
    // The factor 255 brings each sum into 0 to 1. Half red and half blue pixels give 0.5 for both
    // channels, which the rounding below moves to the nearest byte step, 128 / 255. As the bytes
    // are premultiplied, transparent pixels darken the result as if they lay on black.
    const double count = double(pixels.size() / 4) * 255.0;
    return {float(std::round(sum[0] / count * 255) / 255), float(std::round(sum[1] / count * 255) / 255),
            float(std::round(sum[2] / count * 255) / 255), 1.0f};
}

base::Ref<host::Picture> tl_applyLightEffect(const host::Picture& picture) {
    return tl_applyBlurWithRadius(picture, 30, tl_lightEffectColor(), 1.8f);
}

base::Ref<host::Picture> tl_applyExtraLightEffect(const host::Picture& picture) {
    return tl_applyBlurWithRadius(picture, 20, tl_extraLightEffectColor(), 1.8f);
}

base::Ref<host::Picture> tl_applyDarkEffect(const host::Picture& picture) {
    return tl_applyBlurWithRadius(picture, 20, tl_darkEffectColor(), 1.8f);
}

// The tint's own alpha is replaced by 0.6, so 40% of what lies below shows through. A saturation
// of -1 goes past grey to the opposite side: pure blue (255) becomes blue 0 with red and green at
// 36.
base::Ref<host::Picture> tl_applyTintEffectWithColor(const host::Picture& picture, host::Color tint) {
    return tl_applyBlurWithRadius(picture, 10, tint.colorWithAlphaComponent(0.6f), -1.0f);
}

namespace {

// The Rec. 709 saturation matrix in 8.8 fixed point. Row i holds what input channel i (blue, green,
// red, alpha: the bytes of a little-endian ARGB32 pixel) adds to each output channel in that order.
void saturate(cairo_surface_t* surface, float s) {
    const float m[4][4] = {
        {0.0722f + 0.9278f * s, 0.0722f - 0.0722f * s, 0.0722f - 0.0722f * s, 0},
        {0.7152f - 0.7152f * s, 0.7152f + 0.2848f * s, 0.7152f - 0.7152f * s, 0},
        {0.2126f - 0.2126f * s, 0.2126f - 0.2126f * s, 0.2126f + 0.7873f * s, 0},
        {0, 0, 0, 1},
    };
    int16_t fixed[4][4];
    for (int i = 0; i < 4; ++i) {
        // A factor of 1 is stored as 256. With s = 1.8 the blue to blue entry is 1.74224, stored
        // as 446, and the blue to green entry is -0.05776, stored as -15.
        for (int j = 0; j < 4; ++j) fixed[i][j] = int16_t(std::lround(m[i][j] * 256));
    }
    // Cairo must finish pending drawing before the bytes are touched directly, and must be told
    // afterwards that they changed.
    cairo_surface_flush(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < h; ++y) {
        // Rows are found through the stride, which may be larger than four bytes per pixel times
        // the width.
        uint8_t* p = data + size_t(y) * stride;
        for (int x = 0; x < w; ++x, p += 4) {
            const int in[4] = {p[0], p[1], p[2], p[3]};
            int out[4];
            for (int j = 0; j < 4; ++j) {
                out[j] = (in[0] * fixed[0][j] + in[1] * fixed[1][j] + in[2] * fixed[2][j] + in[3] * fixed[3][j]) / 256;
            }
            // Colour stays within alpha: the surface is premultiplied.
            p[3] = uint8_t(std::clamp(out[3], 0, 255));
            // Alpha is stored first because it is the upper bound for the three colours. Negative
            // sums, which strong saturation produces, end at 0.
            for (int j = 0; j < 3; ++j) p[j] = uint8_t(std::clamp(out[j], 0, int(p[3])));
        }
    }
    cairo_surface_mark_dirty(surface);
}

// A surface of the picture's size in points at scale, with the picture drawn into it when given.
cairo_surface_t* surfaceFor(const host::Picture* picture, host::Size size, float scale) {
    // Rounding up keeps a partly covered last row or column: 10.5 points at scale 1 need 11
    // pixels. The new surface starts out transparent, and the caller has to destroy it.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(size.width * scale)),
                                                          int(std::ceil(size.height * scale)));
    if (picture) {
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, scale, scale);
        host::drawPicture(cr, *picture, {{0, 0}, size});
        cairo_destroy(cr);
    }
    return surface;
}

}  // namespace

// Checks its input before creating any surface, so the early null returns have nothing to release.
base::Ref<host::Picture> tl_applyBlurWithRadius(const host::Picture& picture, float radius,
                                                std::optional<host::Color> tintColor, float saturationDeltaFactor,
                                                const host::Picture* maskImage) {
    const host::Size size = picture.size();
    if (size.width < 1 || size.height < 1 || !picture.bitmap()) return nullptr;
    if (maskImage && !maskImage->bitmap()) return nullptr;
    const float scale = host::DeviceProfile::current().scale;
    const bool hasBlur = radius > FLT_EPSILON;
    // At 1 the saturation matrix is the identity, so that pass can be skipped.
    const bool hasSaturationChange = std::fabs(saturationDeltaFactor - 1) > FLT_EPSILON;

    cairo_surface_t* effect = nullptr;
    if (hasBlur || hasSaturationChange) {
        effect = surfaceFor(&picture, size, scale);
        if (hasBlur) {
            const double inputRadius = radius * scale;
            // Derives the box width from the radius in pixels. A radius of 20 at scale 1 gives
            // 37.6 + 0.5, cut to 38, and the next line makes it 39, since only an odd box has a
            // middle pixel to centre on.
            int box = int(std::floor(inputRadius * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
            if (box % 2 == 0) ++box;
            host::boxBlurSurface(effect, box);
        }
        if (hasSaturationChange) saturate(effect, saturationDeltaFactor);
    }

    cairo_surface_t* output = surfaceFor(&picture, size, scale);
    cairo_t* cr = cairo_create(output);
    if (hasBlur) {
        // The effect surface is already in pixels, so it is laid down before the context is scaled
        // to points; after the scaling it would be enlarged.
        cairo_set_source_surface(cr, effect, 0, 0);
        if (maskImage) {
            cairo_surface_t* mask = surfaceFor(maskImage, size, scale);
            cairo_mask_surface(cr, mask, 0, 0);
            cairo_surface_destroy(mask);
        } else {
            cairo_paint(cr);
        }
    }
    // The tint fills the whole rectangle, also where a mask kept the blurred copy out.
    if (tintColor) {
        cairo_scale(cr, scale, scale);
        host::setSourceColor(cr, *tintColor);
        cairo_rectangle(cr, 0, 0, size.width, size.height);
        cairo_fill(cr);
    }
    // The context goes before its surface is read, so no drawing is still under way.
    cairo_destroy(cr);
    if (effect) cairo_surface_destroy(effect);
    base::Ref<host::Image> bitmap = host::imageOfSurface(output);
    cairo_surface_destroy(output);
    return host::Picture::pictureWithImage(std::move(bitmap), scale);
}

base::Ref<host::Picture> tl_snapshotImage(host::View& view) {
    // The same scale serves the snapshot and the picture made from it, so the picture measures in
    // points what the view does.
    const float scale = host::DeviceProfile::current().scale;
    return host::Picture::pictureWithImage(host::ViewRenderer::snapshotOfView(view, scale), scale);
}
