#include "host/ResizableDrawing.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/Button.h"
#include "host/ImageView.h"
#include "host/ViewRenderer.h"
#include "host/testing/GoldenPicture.h"

namespace host {
namespace {

using RGB = std::array<uint8_t, 3>;
constexpr RGB kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kMagenta{255, 0, 255},
    kCyan{0, 255, 255}, kBlack{0, 0, 0}, kWhite{255, 255, 255};

// 12 × 12 with 4-pixel caps: red, green, blue and yellow corners, magenta top and bottom edges, cyan
// left and right edges, and a centre whose left half is black and right half white, so that stretching
// (one wide black and one wide white band) and tiling (narrow stripes) tell apart.
base::Ref<Picture> ninePatch(float scale = 1) {
    std::vector<uint8_t> px(12 * 12 * 4);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) {
            const int col = x < 4 ? 0 : x < 8 ? 1 : 2, row = y < 4 ? 0 : y < 8 ? 1 : 2;
            RGB c;
            if (col != 1 && row != 1) c = row == 0 ? (col == 0 ? kRed : kGreen) : (col == 0 ? kBlue : kYellow);
            else if (col == 1 && row == 1) c = x < 6 ? kBlack : kWhite;
            else c = col == 1 ? kMagenta : kCyan;
            uint8_t* p = &px[size_t(y * 12 + x) * 4];
            p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
        }
    }
    return Picture::pictureWithImage(Image::imageWithPixels(12, 12, std::move(px), ImageAlphaInfo::Last), scale);
}

RGB pixelAt(const Image& image, int x, int y) {
    const uint8_t* p = &image.pixels()[size_t(y * image.width() + x) * 4];
    return {p[0], p[1], p[2]};
}

base::Ref<Image> drawn(const base::Ref<Picture>& picture, Size size) {
    auto view = ImageView::imageViewWithImage(picture);
    view->setFrame({{0, 0}, size});
    return ViewRenderer::imageOfView(*view, 1, true);
}

TEST(ResizablePicture, SharesPixelsAndKeepsOnlyUsableInsets) {
    auto plain = ninePatch(2);
    EXPECT_FALSE(plain->isResizable());
    EXPECT_EQ(plain->resizingMode(), ImageResizingMode::Tile);
    auto resizable = plain->resizableImageWithCapInsets({1, -2, NAN, 3}, ImageResizingMode::Stretch);
    ASSERT_TRUE(resizable->isResizable());
    EXPECT_EQ(resizable->bitmap(), plain->bitmap());
    EXPECT_EQ(resizable->scale(), 2);
    EXPECT_EQ(resizable->size(), plain->size());
    EXPECT_EQ(resizable->capInsets(), (EdgeInsets{1, 0, 0, 3}));
    EXPECT_EQ(resizable->resizingMode(), ImageResizingMode::Stretch);
    EXPECT_EQ(plain->resizableImageWithCapInsets({}, ImageResizingMode(7))->resizingMode(), ImageResizingMode::Tile);
}

// A scale that is no positive number (an infinite one would draw at a size of nothing and leave the
// drawing in an error state that blanks what comes after) counts as 1.
TEST(ResizablePicture, AScaleThatIsNoPositiveNumberCountsAsOne) {
    for (const float scale : {0.f, -2.f, NAN, INFINITY, -INFINITY}) {
        SCOPED_TRACE(scale);
        auto picture = ninePatch(scale);
        EXPECT_EQ(picture->scale(), 1);
        EXPECT_EQ(picture->size(), (Size{12, 12}));
        auto image = drawn(picture->resizableImageWithCapInsets({4, 4, 4, 4}, ImageResizingMode::Tile), {40, 32});
        EXPECT_EQ(pixelAt(*image, 0, 0), kRed);
        EXPECT_EQ(pixelAt(*image, 39, 31), kYellow);
    }
}

// Corners stay 4 × 4 at every size; edges and centre stretch or tile.
TEST(ResizablePicture, DrawsInNineParts) {
    struct Case {
        ImageResizingMode mode;
        ImageOrientation orientation;
        RGB topLeft, centreAt12, centreAt14, centreAt30;
    };
    const Case cases[] = {
        {ImageResizingMode::Stretch, ImageOrientation::Up, kRed, kBlack, kBlack, kWhite},
        {ImageResizingMode::Tile, ImageOrientation::Up, kRed, kBlack, kWhite, kWhite},
        // Turned upside down before the caps are taken: its top left is the yellow corner.
        {ImageResizingMode::Stretch, ImageOrientation::Down, kYellow, kWhite, kWhite, kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode) * 10 + int(c.orientation));
        auto source = ninePatch();
        auto oriented = Picture::pictureWithImage(source->bitmap(), 1, c.orientation);
        auto image = drawn(oriented->resizableImageWithCapInsets({4, 4, 4, 4}, c.mode), {40, 32});
        for (auto [x, y] : {std::pair{0, 0}, {3, 3}}) EXPECT_EQ(pixelAt(*image, x, y), c.topLeft);
        EXPECT_NE(pixelAt(*image, 4, 4), c.topLeft);
        EXPECT_EQ(pixelAt(*image, 39, 31), c.orientation == ImageOrientation::Up ? kYellow : kRed);
        EXPECT_EQ(pixelAt(*image, 36, 0), c.orientation == ImageOrientation::Up ? kGreen : kBlue);
        EXPECT_EQ(pixelAt(*image, 20, 1), kMagenta);
        EXPECT_EQ(pixelAt(*image, 20, 30), kMagenta);
        EXPECT_EQ(pixelAt(*image, 1, 16), kCyan);
        EXPECT_EQ(pixelAt(*image, 38, 16), kCyan);
        // Tiling repeats the 4-pixel centre from its corner: black at 12-13, white at 14-15.
        EXPECT_EQ(pixelAt(*image, 12, 16), c.centreAt12);
        EXPECT_EQ(pixelAt(*image, 14, 16), c.centreAt14);
        EXPECT_EQ(pixelAt(*image, 30, 16), c.centreAt30);
    }
}

TEST(ResizablePicture, CapsShrinkInProportionBelowTheirSize) {
    auto image = drawn(ninePatch()->resizableImageWithCapInsets({4, 4, 4, 4}, ImageResizingMode::Tile), {6, 6});
    EXPECT_EQ(pixelAt(*image, 0, 0), kRed);
    EXPECT_EQ(pixelAt(*image, 2, 2), kRed);
    EXPECT_EQ(pixelAt(*image, 5, 0), kGreen);
    EXPECT_EQ(pixelAt(*image, 0, 5), kBlue);
    EXPECT_EQ(pixelAt(*image, 5, 5), kYellow);
}

// An image view plays an animation frame by frame: each frame keeps the animation's caps.
TEST(ResizablePicture, EveryFrameOfAnAnimationKeepsTheCaps) {
    auto animation = Picture::animatedPictureWithFrames({ninePatch(), ninePatch()}, 0.2)
                         ->resizableImageWithCapInsets({4, 4, 4, 4}, ImageResizingMode::Stretch);
    for (const auto& frame : animation->images()) {
        auto image = drawn(frame, {24, 24});
        EXPECT_EQ(pixelAt(*image, 3, 3), kRed);
        EXPECT_EQ(pixelAt(*image, 5, 5), kBlack) << "the centre, not the corner stretched";
    }
}

TEST(ResizablePicture, ImageViewsAndButtonBackgroundsLookRight) {
    auto root = View::viewWithFrame({{0, 0}, {160, 70}});
    root->setBackgroundColor(Color::colorWithWhite(0.85f, 1));
    auto stretched = ImageView::imageViewWithImage(ninePatch()->resizableImageWithCapInsets({4, 4, 4, 4}, ImageResizingMode::Stretch));
    stretched->setFrame({{4, 4}, {60, 28}});
    auto tiled = ImageView::imageViewWithImage(ninePatch()->resizableImageWithCapInsets({4, 4, 4, 4}));
    tiled->setFrame({{70, 4}, {42, 28}});
    // Points, not pixels: at scale 2 the caps are 2 points.
    auto retina = ImageView::imageViewWithImage(ninePatch(2)->resizableImageWithCapInsets({2, 2, 2, 2}, ImageResizingMode::Stretch));
    retina->setFrame({{118, 4}, {38, 28}});
    auto button = Button::buttonWithFrame({{4, 38}, {100, 28}});
    button->setBackgroundImage(ninePatch()->resizableImageWithCapInsets({4, 4, 4, 4}, ImageResizingMode::Stretch),
                               ControlStateNormal);
    for (const auto& view : {base::Ref<View>(stretched), base::Ref<View>(tiled), base::Ref<View>(retina), base::Ref<View>(button)}) {
        root->addSubview(view);
    }
    auto image = ViewRenderer::imageOfView(*root, 2, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(hosttest::goldenPixelsDiffering(image->pixels(), image->width(), image->height(),
                                              std::string(HOST_TESTDATA) + "/resizable_pictures.png"),
              0);
}

}  // namespace
}  // namespace host
