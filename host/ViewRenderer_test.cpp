#include "host/ViewRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/text/Log.h"
#include "host/Button.h"
#include "host/Drawing.h"
#include "host/GradientView.h"
#include "host/ImageView.h"
#include "host/Label.h"
#include "host/ShapeView.h"
#include "host/testing/GoldenPicture.h"

namespace host {
namespace {

std::string goldenPath(const std::string& name) { return std::string(HOST_TESTDATA) + "/" + name; }

// The view drawn over white at scale, compared with the golden picture of that name.
void expectGolden(View& view, const std::string& name, float scale = 1) {
    base::Ref<Image> image = ViewRenderer::imageOfView(view, scale, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(hosttest::goldenPixelsDiffering(image->pixels(), image->width(), image->height(), goldenPath(name)), 0)
        << name;
}

base::Ref<View> container(float w, float h, Color color = Color::whiteColor()) {
    auto view = View::viewWithFrame({{0, 0}, {w, h}});
    view->setBackgroundColor(color);
    return view;
}

// The colours of the view's picture over white at scale 1, read pixel by pixel.
struct PixelReader {
    explicit PixelReader(View& view) : image(ViewRenderer::imageOfView(view, 1, true)) {}
    std::vector<int> operator()(int x, int y) const {
        if (!image) return {};
        const uint8_t* p = &image->pixels()[size_t(y * image->width() + x) * 4];
        return {p[0], p[1], p[2]};
    }
    base::Ref<Image> image;
};

// A view of colour casting a black shadow.
base::Ref<View> shadowedView(Rect frame, Color color, float opacity, float radius, Size offset) {
    auto view = View::viewWithFrame(frame);
    view->setBackgroundColor(color);
    view->setShadowOpacity(opacity);
    view->setShadowRadius(radius);
    view->setShadowOffset(offset);
    return view;
}

// A 30 × 20 picture: red, green, blue and yellow quarters, so that placement and flips show.
base::Ref<Picture> quarters() {
    std::vector<uint8_t> px(30 * 20 * 4);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            uint8_t* p = &px[size_t(y * 30 + x) * 4];
            const bool right = x >= 15, bottom = y >= 10;
            p[0] = (!right || bottom) && !(bottom && !right) ? 255 : 0;
            p[1] = (right && !bottom) || (bottom && right) ? 255 : 0;
            p[2] = bottom && !right ? 255 : 0;
            p[3] = 255;
        }
    }
    return Picture::pictureWithImage(Image::imageWithPixels(30, 20, std::move(px), ImageAlphaInfo::Last));
}

TEST(ViewRenderer, LabelsWrapInTwoFonts) {
    auto root = container(220, 150);
    auto sans = Label::labelWithFrame({{10, 10}, {200, 70}});
    sans->setText("The cake has seven candles and the juice is orange.");
    sans->setFont(Font::systemFontOfSize(14));
    sans->setNumberOfLines(0);
    sans->setLineBreakMode(LineBreakMode::WordWrap);
    auto serif = Label::labelWithFrame({{10, 85}, {200, 55}});
    serif->setText("Blow out every candle before the song ends, then cut the cake.");
    serif->setFont(Font::fontWithName("DejaVu Serif-BoldItalic", 16));
    serif->setTextColor(Color::colorWithRGBA(0.6f, 0.1f, 0.4f, 1));
    serif->setTextAlignment(TextAlignment::Center);
    serif->setNumberOfLines(2);
    serif->setBackgroundColor(Color::colorWithWhite(0.9f, 1));
    root->addSubview(sans);
    root->addSubview(serif);

    const Size oneLine = Label::labelWithFrame({})->sizeThatFits({});
    EXPECT_EQ(oneLine, (Size{0, 0}));
    EXPECT_GT(sans->sizeThatFits({200, 1000}).height, 2 * Font::systemFontOfSize(14).lineHeight());
    EXPECT_LE(sans->sizeThatFits({200, 1000}).width, 200);
    // Two lines at most, the second one cut short.
    EXPECT_LT(serif->sizeThatFits({200, 1000}).height, 3 * serif->font().lineHeight());
    expectGolden(*root, "label_two_fonts.png", 2);
}

TEST(ViewRenderer, RoundedButtonWithShadow) {
    auto root = container(160, 80, Color::colorWithWhite(0.93f, 1));
    auto button = Button::buttonWithFrame({{30, 18}, {100, 40}});
    button->setBackgroundColor(Color::colorWithRGBA(0.16f, 0.5f, 0.9f, 1));
    button->setCornerRadius(12);
    button->setShadowOpacity(0.6f);
    button->setShadowOffset({0, 4});
    button->setShadowRadius(4);
    button->setBorderWidth(2);
    button->setBorderColor(Color::colorWithRGBA(0.05f, 0.25f, 0.6f, 1));
    button->setTitle("Play", ControlStateNormal);
    button->setTitleColor(Color::whiteColor(), ControlStateNormal);
    button->setTitleFont(Font::boldSystemFontOfSize(18));
    root->addSubview(button);
    expectGolden(*root, "button_rounded_shadow.png", 2);
}

// The shadow's offset moves the shadow alone: the view stays where it is, its shadow below it.
TEST(ViewRenderer, AShadowsOffsetMovesOnlyTheShadow) {
    auto root = container(40, 50);
    auto shadowed = shadowedView({{10, 10}, {20, 20}}, Color::redColor(), 1, 0, {0, 10});
    root->addSubview(shadowed);
    const PixelReader pixel(*root);
    EXPECT_EQ(pixel(20, 11), (std::vector<int>{255, 0, 0})) << "the view's top";
    EXPECT_EQ(pixel(20, 28), (std::vector<int>{255, 0, 0})) << "the view's bottom";
    EXPECT_EQ(pixel(20, 35), (std::vector<int>{0, 0, 0})) << "the shadow below it";
    EXPECT_EQ(pixel(20, 45), (std::vector<int>{255, 255, 255})) << "past the shadow";
}

TEST(ViewRenderer, ImageViewInEachContentMode) {
    auto root = container(7 * 44, 2 * 44, Color::colorWithWhite(0.8f, 1));
    auto picture = quarters();
    for (int mode = 0; mode <= int(ContentMode::BottomRight); ++mode) {
        auto view = ImageView::imageViewWithImage(picture);
        view->setFrame({{float(mode % 7) * 44 + 2, float(mode / 7) * 44 + 2}, {40, 40}});
        view->setContentMode(ContentMode(mode));
        view->setBackgroundColor(Color::whiteColor());
        view->setClipsToBounds(true);
        root->addSubview(view);
    }
    expectGolden(*root, "image_view_content_modes.png");
}

TEST(ViewRenderer, GradientsTransformsAndMasks) {
    auto root = container(240, 100);
    auto axial = GradientView::gradientWithFrame({{10, 10}, {60, 80}});
    axial->setColors({Color::redColor(), Color::colorWithRGBA(1, 1, 0, 1), Color::blueColor()});
    axial->setLocations({0, 0.25f, 1});
    axial->setCornerRadius(8);
    axial->setClipsToBounds(true);
    auto radial = GradientView::gradientWithFrame({{90, 10}, {60, 80}});
    radial->setType(GradientView::Type::Radial);
    radial->setStartPoint({0.5f, 0.5f});
    radial->setEndPoint({1, 0.5f});
    radial->setColors({Color::whiteColor(), Color::colorWithRGBA(0.1f, 0.1f, 0.3f, 1)});
    // A green square turned a little, half transparent, its lower part faded out by a mask.
    auto masked = View::viewWithFrame({{170, 20}, {60, 60}});
    masked->setBackgroundColor(Color::colorWithRGBA(0, 0.6f, 0.2f, 1));
    masked->setTransform(AffineTransform::rotation(0.3f));
    masked->setAlpha(0.8f);
    auto fade = GradientView::gradientWithFrame({{0, 0}, {60, 60}});
    fade->setColors({Color::whiteColor(), Color::clearColor()});
    masked->setMaskView(fade);
    root->addSubview(axial);
    root->addSubview(radial);
    root->addSubview(masked);
    // A white ring (an oval stroked, not filled) and a quarter arc, over the radial gradient.
    auto ring = ShapeView::shapeWithFrame({{100, 30}, {40, 40}});
    ring->setPath(BezierPath::pathWithOvalInRect({{4, 4}, {32, 32}}));
    ring->setFillColor(Color::clearColor());
    ring->setStrokeColor(Color::colorWithRGBA(1, 0.8f, 0.2f, 1));
    ring->setLineWidth(3);
    BezierPath arc = BezierPath::pathWithArc({20, 20}, 10, 0, float(M_PI / 2), true);
    arc.addLineToPoint({20, 20});
    arc.closePath();
    auto wedge = ShapeView::shapeWithFrame({{100, 30}, {40, 40}});
    wedge->setPath(arc);
    wedge->setFillColor(Color::colorWithRGBA(0.9f, 0.2f, 0.3f, 1));
    root->addSubview(ring);
    root->addSubview(wedge);
    expectGolden(*root, "gradients_transform_mask.png");
}

// A view scaled to nothing (a flip animated through its middle, a pop-in from scale 0) shows nothing,
// and the views drawn after it still show.
TEST(ViewRenderer, AViewScaledToNothingHidesOnlyItself) {
    auto root = container(40, 20);
    auto flat = View::viewWithFrame({{0, 0}, {20, 20}});
    flat->setBackgroundColor(Color::redColor());
    flat->setTransform(AffineTransform::scale(0, 1));
    auto after = View::viewWithFrame({{20, 0}, {20, 20}});
    after->setBackgroundColor(Color::greenColor());
    root->addSubview(flat);
    root->addSubview(after);
    const PixelReader pixel(*root);
    EXPECT_EQ(pixel(10, 10), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(pixel(30, 10), (std::vector<int>{0, 255, 0}));
}

// A shadow is drawn from the part of its view that can show: a shadowed view holding a subview far
// larger than any surface still shows, and so does what is drawn after it.
TEST(ViewRenderer, AShadowedViewWithAHugeSubviewStillShows) {
    auto root = container(40, 20);
    auto shadowed = shadowedView({{0, 0}, {20, 20}}, Color::redColor(), 1, 2, {0, 3});
    shadowed->addSubview(View::viewWithFrame({{0, 0}, {40000, 40000}}));
    auto after = View::viewWithFrame({{20, 0}, {20, 20}});
    after->setBackgroundColor(Color::greenColor());
    root->addSubview(shadowed);
    root->addSubview(after);
    const PixelReader pixel(*root);
    EXPECT_EQ(pixel(10, 10), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(30, 10), (std::vector<int>{0, 255, 0}));
}

// Everything a shadowed view holds is drawn and casts the shadow, its subviews' own subviews reaching
// past them included.
TEST(ViewRenderer, AShadowedViewShowsSubviewsOfItsSubviews) {
    auto root = container(60, 20);
    auto shadowed = shadowedView({{0, 0}, {10, 10}}, Color::redColor(), 1, 1, {0, 0});
    auto child = View::viewWithFrame({{0, 0}, {10, 10}});
    auto grandchild = View::viewWithFrame({{35, 0}, {10, 10}});
    grandchild->setBackgroundColor(Color::blueColor());
    child->addSubview(grandchild);
    shadowed->addSubview(child);
    root->addSubview(shadowed);
    const PixelReader pixel(*root);
    EXPECT_EQ(pixel(5, 5), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(pixel(40, 5), (std::vector<int>{0, 0, 255}));
    EXPECT_LT(pixel(40, 12)[0], 255);  // its shadow

    // A subview's own shadow, cast past the shadowed view, shows as it does under a view with no shadow.
    for (const float outerOpacity : {0.f, 1.f}) {
        auto tall = container(60, 60);
        auto outer = shadowedView({{0, 0}, {10, 10}}, Color::redColor(), outerOpacity, 0, {0, 0});
        outer->addSubview(shadowedView({{0, 0}, {10, 10}}, Color::blueColor(), 1, 0, {0, 30}));
        tall->addSubview(outer);
        EXPECT_EQ(PixelReader(*tall)(5, 35), (std::vector<int>{0, 0, 0})) << "outer shadow opacity " << outerOpacity;
    }
}

// A shadow redrawn in part (the compositor redraws only what changed) is the same as drawn whole.
TEST(ViewRenderer, AShadowDrawnInPartMatchesTheWhole) {
    auto root = container(60, 60);
    auto shadowed = shadowedView({{15, 15}, {30, 30}}, Color::blueColor(), 0.8f, 5, {2, 4});
    root->addSubview(shadowed);
    auto draw = [&](Rect clip) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 120);
        cairo_t* cr = cairo_create(surface);
        cairo_scale(cr, 2, 2);
        cairo_rectangle(cr, clip.origin.x, clip.origin.y, clip.size.width, clip.size.height);
        cairo_clip(cr);
        ViewRenderer::render(cr, *root);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        std::vector<uint8_t> pixels(data, data + size_t(cairo_image_surface_get_stride(surface)) * 120);
        cairo_surface_destroy(surface);
        return pixels;
    };
    const std::vector<uint8_t> whole = draw({{0, 0}, {60, 60}});
    for (const Rect band : {Rect{{0, 40}, {60, 8}}, Rect{{41, 0}, {7, 60}}, Rect{{12, 12}, {5, 5}}}) {
        const std::vector<uint8_t> part = draw(band);
        int differing = 0;
        for (int y = int(band.minY() * 2); y < int(band.maxY() * 2); ++y)
            for (int x = int(band.minX() * 2) * 4; x < int(band.maxX() * 2) * 4; ++x)
                differing += std::abs(int(part[size_t(y) * 480 + x]) - int(whole[size_t(y) * 480 + x])) > 1;
        EXPECT_EQ(differing, 0) << band.origin.x << "," << band.origin.y;
    }
}

// The views drawn over a GL view fade with the views around it, as the whole picture shows them.
TEST(ViewRenderer, ViewsAfterAGLViewFadeWithTheViewsAroundIt) {
    auto root = container(40, 40, Color::clearColor());
    auto half = container(40, 40, Color::clearColor());
    half->setAlpha(0.5f);
    auto glView = container(40, 40, Color::clearColor());
    auto over = container(20, 20, Color::redColor());
    half->addSubview(glView);
    half->addSubview(over);
    root->addSubview(half);

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cr = cairo_create(surface);
    ViewRenderer::render(cr, *root, glView.get());
    cairo_destroy(cr);
    const base::Ref<Image> layer = imageOfSurface(surface), whole = ViewRenderer::imageOfView(*root, 1);
    cairo_surface_destroy(surface);
    const size_t at = size_t(5 * 40 + 5) * 4;
    for (size_t channel = 0; channel < 4; ++channel) {
        EXPECT_EQ(layer->pixels()[at + channel], whole->pixels()[at + channel]) << channel;
    }
    EXPECT_NEAR(layer->pixels()[at + 3], 128, 1);
}

// A snapshot takes what the screen shows of a view with screen content of its own (a GL view), which
// already holds the views drawn over it: they are not drawn over it a second time.
TEST(ViewRenderer, ASnapshotDrawsTheViewsOverScreenContentOnce) {
    // Blue, with the half-black dimming view over it as the screen shows it.
    struct ScreenView : View {
        base::Ref<Image> snapshotOfScreenContent() override {
            std::vector<uint8_t> px(40 * 40 * 4, 0);
            for (size_t i = 0; i < px.size(); i += 4) px[i + 2] = 128, px[i + 3] = 255;
            return Image::imageWithPixels(40, 40, std::move(px), ImageAlphaInfo::PremultipliedLast);
        }
    };
    auto root = container(40, 40);
    auto screen = base::make<ScreenView>();
    screen->initWithFrame({{0, 0}, {40, 40}});
    auto dimming = container(40, 40, Color::colorWithWhite(0, 0.5f));
    root->addSubview(screen);
    root->addSubview(dimming);
    const base::Ref<Image> snapshot = ViewRenderer::snapshotOfView(*root, 1);
    ASSERT_TRUE(snapshot);
    const uint8_t* p = &snapshot->pixels()[size_t(5 * 40 + 5) * 4];
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{0, 0, 128, 255}));
}

// A picture beyond the largest image, whatever its size or scale (a remote design may set either), is
// refused with a log line before its surface is made; one at the limit is made.
TEST(ViewRenderer, APictureBeyondTheLargestImageIsRefusedBeforeAnythingIsMade) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        Size size;
        float scale;
    } refused[] = {
        {{16385, 4}, 1},       // one pixel wider than a side may be
        {{8192.5f, 4}, 2},     // the scale takes it past
        {{10000, 10000}, 1},   // sides allowed, bytes not
        {{10, 10}, 1e30f},     // a hostile scale
        {{1e30f, 1e30f}, 1},   // a hostile size
        {{inf, 10}, 1},
    };
    for (const auto& c : refused) {
        auto view = View::viewWithFrame({{0, 0}, c.size});
        base::LogCapture log;
        EXPECT_FALSE(ViewRenderer::imageOfView(*view, c.scale, true)) << c.size.width << " at " << c.scale;
        EXPECT_TRUE(log.contains("beyond the largest image")) << c.size.width << " at " << c.scale;
    }
    // Nothing to draw is no picture, and nothing worth a log line.
    for (const auto& [size, scale] : {std::pair{Size{0, 10}, 1.f}, {Size{10, 10}, 0.f}, {Size{10, 10}, nan}}) {
        auto view = View::viewWithFrame({{0, 0}, size});
        base::LogCapture log;
        EXPECT_FALSE(ViewRenderer::imageOfView(*view, scale, true));
        EXPECT_TRUE(log.messages().empty());
    }
    auto widest = View::viewWithFrame({{0, 0}, {8192, 2}});
    const base::Ref<Image> image = ViewRenderer::imageOfView(*widest, 2, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), Image::MaximumSide);
    EXPECT_EQ(image->height(), 4);
}

}  // namespace
}  // namespace host
