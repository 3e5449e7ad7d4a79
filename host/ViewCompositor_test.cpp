#include "host/ViewCompositor.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include "host/Button.h"
#include "host/HeadlessGLSurface.h"
#include "host/ImageView.h"
#include "host/ShapeView.h"
#include "host/Window.h"
#include "host/testing/Swatches.h"

namespace host {
namespace {

// A window whose "scene" view stands where the GL view would, on a headless surface of its size.
class ViewCompositorTest : public ::testing::Test {
protected:
    void SetUp() override {
        surface = HeadlessGLSurface::create({.color = ColorFormat::RGBA8, .width = 80, .height = 60});
        ASSERT_TRUE(surface);
        ASSERT_TRUE(surface->makeCurrent());
        window = Window::windowWithFrame({{0, 0}, {80, 60}});
        below = View::viewWithFrame({{0, 0}, {80, 60}});
        below->setBackgroundColor(Color::greenColor());  // under the scene: never drawn
        scene = View::viewWithFrame({{0, 0}, {80, 60}});
        window->addSubview(below);
        window->addSubview(scene);
        window->makeKeyAndVisible();
    }

    // Clears to the scene's blue, composites, and reads the frame back.
    std::vector<uint8_t> frame() {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        compositor.compositeOver(*scene, 80, 60);
        return surface->readPixels();
    }
    static const uint8_t* at(const std::vector<uint8_t>& px, int x, int y) { return &px[size_t(y * 80 + x) * 4]; }

    base::Ref<HeadlessGLSurface> surface;
    base::Ref<Window> window;
    base::Ref<View> below, scene;
    ViewCompositor compositor;
};

TEST_F(ViewCompositorTest, ViewsAboveTheSceneAreDrawnOverItAndOnlyChangesAreRedrawn) {
    auto overlay = View::viewWithFrame({{10, 10}, {20, 20}});
    overlay->setBackgroundColor(Color::redColor());
    window->addSubview(overlay);

    auto px = frame();
    EXPECT_TRUE(compositor.drewLayer());
    EXPECT_EQ(compositor.lastRedrawn(), (Rect{{0, 0}, {80, 60}}));  // the first time: everything
    EXPECT_EQ(at(px, 15, 15)[0], 255);
    EXPECT_EQ(at(px, 15, 15)[2], 0);
    EXPECT_EQ(at(px, 50, 40)[2], 255);  // the scene
    EXPECT_EQ(at(px, 50, 40)[1], 0);    // and not the view below it

    // Nothing changed: the layer is drawn again without redrawing it.
    px = frame();
    EXPECT_TRUE(compositor.lastRedrawn().isEmpty());
    EXPECT_EQ(at(px, 15, 15)[0], 255);

    // A change redraws only around the view.
    overlay->setBackgroundColor(Color::whiteColor());
    px = frame();
    const Rect redrawn = compositor.lastRedrawn();
    EXPECT_LE(redrawn.size.width, 24);
    EXPECT_LE(redrawn.size.height, 24);
    EXPECT_EQ(at(px, 15, 15)[1], 255);

    // A moved view leaves nothing behind.
    overlay->setFrame({{50, 30}, {20, 20}});
    px = frame();
    EXPECT_EQ(at(px, 15, 15)[0], 0);
    EXPECT_EQ(at(px, 55, 35)[1], 255);

    // With nothing left above the scene, no layer is drawn.
    overlay->removeFromSuperview();
    px = frame();
    EXPECT_FALSE(compositor.drewLayer());
    EXPECT_EQ(at(px, 55, 35)[2], 255);
    EXPECT_EQ(at(px, 55, 35)[0], 0);
}

// With nothing above the scene no layer is built, however often the drawable changes size (the game's screenshots
// resize it twice each); the first view to show builds one at the size of that moment.
TEST_F(ViewCompositorTest, TheLayerIsBuiltOnlyOnceAViewShowsAboveTheScene) {
    const auto compositeAt = [&](int width, int height) {
        EXPECT_TRUE(surface->resize(width, height));
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        compositor.compositeOver(*scene, width, height);
        return surface->readPixels();
    };
    for (const auto& [width, height] : {std::pair{80, 60}, {160, 120}, {1, 1}, {80, 60}}) {
        compositeAt(width, height);
        EXPECT_FALSE(compositor.holdsLayer()) << width << " x " << height;
        EXPECT_FALSE(compositor.drewLayer());
    }

    auto overlay = View::viewWithFrame({{10, 10}, {20, 20}});
    overlay->setBackgroundColor(Color::redColor());
    window->addSubview(overlay);
    auto px = frame();
    EXPECT_TRUE(compositor.holdsLayer());
    EXPECT_EQ(compositor.lastRedrawn(), (Rect{{0, 0}, {80, 60}}));
    EXPECT_EQ(at(px, 15, 15)[0], 255);
    EXPECT_EQ(at(px, 50, 40)[2], 255);

    // Gone, and the drawable resized: the layer of the old size goes, and the view shown again is drawn whole at
    // the new size.
    overlay->removeFromSuperview();
    frame();
    compositeAt(160, 120);
    EXPECT_FALSE(compositor.holdsLayer());
    window->addSubview(overlay);
    px = compositeAt(160, 120);
    EXPECT_TRUE(compositor.drewLayer());
    EXPECT_EQ(compositor.lastRedrawn(), (Rect{{0, 0}, {160, 120}}));
    EXPECT_EQ(px[size_t(30 * 160 + 30) * 4], 255) << "the view, twice as many pixels a point";
    EXPECT_EQ(px[size_t(90 * 160 + 100) * 4 + 2], 255) << "the scene";
}

TEST_F(ViewCompositorTest, SubviewsOfTheSceneShowAndTheGLStateIsLeftAsItWas) {
    auto child = View::viewWithFrame({{0, 0}, {10, 10}});
    child->setBackgroundColor(Color::colorWithRGBA(1, 1, 1, 0.5f));
    scene->addSubview(child);

    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glViewport(1, 2, 30, 40);
    auto px = frame();
    // Half white over blue, premultiplied.
    EXPECT_NEAR(at(px, 5, 5)[0], 128, 2);
    EXPECT_NEAR(at(px, 5, 5)[2], 255, 1);

    GLint bound = 0, src = 0, dst = 0, viewport[4] = {};
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(GLuint(bound), texture);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE);
    EXPECT_EQ(viewport[2], 30);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &texture);
}

// A view's shadow is cast by its subviews too: a subview added, moved or taken away redraws the shadow it
// casts, which lies beyond the subview itself, as a layer drawn afresh would show it.
TEST_F(ViewCompositorTest, ASubviewsChangeRedrawsTheShadowItCasts) {
    auto shadowed = View::viewWithFrame({{10, 10}, {20, 20}});
    shadowed->setBackgroundColor(Color::redColor());
    shadowed->setShadowOpacity(1);
    shadowed->setShadowRadius(0);
    shadowed->setShadowOffset({15, 15});
    window->addSubview(shadowed);
    frame();

    // Sticking out on the right: its own shadow falls at (50…60, 25…35).
    auto child = View::viewWithFrame({{25, 0}, {10, 10}});
    child->setBackgroundColor(Color::whiteColor());
    shadowed->addSubview(child);
    auto px = frame();
    EXPECT_EQ(at(px, 55, 30)[2], 0) << "the new subview's shadow";
    EXPECT_EQ(at(px, 55, 30)[3], 255);

    child->setCenter({30, 30});  // now at (35…45, 35…45), its shadow at (50…60, 50…60)
    px = frame();
    EXPECT_EQ(at(px, 55, 30)[2], 255) << "the shadow where the subview was";
    EXPECT_EQ(at(px, 55, 55)[2], 0) << "the shadow where it is";

    child->removeFromSuperview();
    px = frame();
    EXPECT_EQ(at(px, 55, 55)[2], 255) << "the shadow of a subview taken away";
}

// A view that does not clip draws past its bounds: a picture its content mode places outside, a title taller
// than its button, a path's stroke. What it draws there is redrawn when it changes, and wiped when it goes.
TEST_F(ViewCompositorTest, WhatAViewDrawsPastItsBoundsIsRedrawnWhenItChanges) {
    // 20 points square, a picture of 4 pixels at a fifth of a pixel per point.
    auto large = [](hosttest::RGB c) { return Picture::pictureWithImage(hosttest::swatch(c)->bitmap(), 0.2f); };
    auto image = ImageView::imageViewWithImage(large(hosttest::kRed));
    image->setFrame({{30, 20}, {4, 4}});
    image->setContentMode(ContentMode::Center);  // the picture covers (22…42, 12…32)
    window->addSubview(image);
    auto px = frame();
    EXPECT_EQ(at(px, 25, 15)[0], 255);

    image->setImage(large(hosttest::kGreen));
    px = frame();
    EXPECT_EQ(at(px, 25, 15)[1], 255) << "a new picture past the bounds";
    EXPECT_EQ(at(px, 25, 15)[0], 0);

    image->setImage(hosttest::swatch(hosttest::kWhite));  // 4 points: within the bounds
    px = frame();
    EXPECT_EQ(at(px, 25, 15)[2], 255) << "a smaller picture leaves nothing of the larger one";
    EXPECT_EQ(at(px, 25, 15)[1], 0);

    image->setImage(large(hosttest::kGreen));
    frame();
    image->setContentMode(ContentMode::ScaleToFill);
    px = frame();
    EXPECT_EQ(at(px, 25, 15)[1], 0) << "a content mode that keeps the picture within the bounds";
    image->removeFromSuperview();

    // Red and green pixels of the scene's rows outside (10…70, 28…32).
    auto outside = [&](const std::vector<uint8_t>& frame) {
        std::pair<int, int> redGreen;
        for (int y = 0; y < 60; ++y) {
            if (y >= 27 && y < 33) continue;
            for (int x = 0; x < 80; ++x) {
                redGreen.first += at(frame, x, y)[0] > 128;
                redGreen.second += at(frame, x, y)[1] > 128;
            }
        }
        return redGreen;
    };
    auto button = Button::buttonWithFrame({{10, 28}, {60, 4}});
    button->setTitleFont(Font::systemFontOfSize(24));
    button->setTitle("HH", ControlStateNormal);
    button->setTitleColor(Color::redColor(), ControlStateNormal);
    window->addSubview(button);
    px = frame();
    ASSERT_GT(outside(px).first, 0) << "the title stands over and under the button";
    button->setTitleColor(Color::greenColor(), ControlStateNormal);
    px = frame();
    EXPECT_EQ(outside(px).first, 0) << "a new title colour past the bounds";
    EXPECT_GT(outside(px).second, 0);
    button->setTitle("", ControlStateNormal);
    px = frame();
    EXPECT_EQ(outside(px).second, 0) << "a title taken away";
    button->removeFromSuperview();

    auto shape = ShapeView::shapeWithFrame({{10, 28}, {60, 4}});
    BezierPath line;
    line.moveToPoint({10, 2});
    line.addLineToPoint({50, 2});
    shape->setPath(line);
    shape->setStrokeColor(Color::redColor());
    shape->setLineWidth(20);
    window->addSubview(shape);
    px = frame();
    ASSERT_GT(outside(px).first, 0) << "the stroke reaches over and under the view";
    shape->setStrokeColor(Color::greenColor());
    px = frame();
    EXPECT_EQ(outside(px).first, 0) << "a new stroke colour past the bounds";
    shape->setLineWidth(2);
    px = frame();
    EXPECT_EQ(outside(px).second, 0) << "a thinner stroke";
}

}  // namespace
}  // namespace host
