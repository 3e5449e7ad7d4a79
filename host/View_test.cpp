/*
 * Checks the view tree through small trees built by hand: how frames and points convert, which
 * view a point hits, which hooks run as views join or leave a window, and how an unhandled touch
 * climbs the responder chain. The hook and touch tests record calls as strings in one shared
 * vector, so a single comparison covers both which calls came and their order. They clear that
 * vector after setup, so that only the step under test is compared.
 */
#include "host/View.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/TouchTracker.h"
#include "host/ViewController.h"
#include "host/Window.h"

namespace host {
namespace {

// The overrides don't call the base class, so a touch logged here goes no further up the chain.
// The hooks use log unchecked: it must be set before the view joins a tree.
struct LoggingView : View {
    std::vector<std::string>* log = nullptr;
    std::string name;
    void willMoveToWindow(Window* w) override { log->push_back(name + " willMoveToWindow " + (w ? "w" : "-")); }
    void didMoveToWindow() override { log->push_back(name + " didMoveToWindow"); }
    void didMoveToSuperview() override { log->push_back(name + " didMoveToSuperview"); }
    void touchesBegan(const TouchSet&, TouchEvent*) override { log->push_back(name + " began"); }
};

// The view only borrows the vector. Tests declare it before any view, so it is destroyed last and
// hooks run during teardown still have somewhere to write.
base::Ref<LoggingView> logging(std::vector<std::string>& log, std::string name, Rect frame) {
    auto v = base::make<LoggingView>();
    v->initWithFrame(frame);
    v->log = &log;
    v->name = std::move(name);
    return v;
}

TEST(View, FrameFollowsCenterBoundsAndTransform) {
    auto view = View::viewWithFrame({{10, 20}, {40, 30}});
    EXPECT_EQ(view->center(), (Point{30, 35}));
    view->setTransform(AffineTransform::scale(2, 2));
    // The transform works about the center (30, 35): 40 × 30 doubles to 80 × 60, so the origin is
    // 30 - 40 = -10 and 35 - 30 = 5. The bounds keep the untransformed size.
    EXPECT_EQ(view->frame(), (Rect{{-10, 5}, {80, 60}}));
    EXPECT_EQ(view->bounds().size, (Size{40, 30}));

    auto window = Window::windowWithFrame({{0, 0}, {320, 480}});
    auto parent = View::viewWithFrame({{100, 100}, {200, 200}});
    window->addSubview(parent);
    parent->addSubview(view);
    // The view's top left corner sits at the frame's origin, scaled about the center.
    EXPECT_EQ(view->convertPointToView({0, 0}, parent.get()), (Point{-10, 5}));
    // The parent's origin adds to the point above: -10 + 100 = 90 and 5 + 100 = 105.
    EXPECT_EQ(view->convertPointToWindow({0, 0}), (Point{90, 105}));
    EXPECT_EQ(view->convertPointFromWindow({90, 105}), (Point{0, 0}));
    // Scrolling: the bounds' origin moves what the subviews show.
    parent->setBounds({{0, 50}, {200, 200}});
    // The bounds' origin is subtracted, so y goes from 105 to 55.
    EXPECT_EQ(view->convertPointToWindow({0, 0}), (Point{90, 55}));
}

TEST(View, HitTestingRespectsOrderTransformsAndVisibility) {
    auto root = View::viewWithFrame({{0, 0}, {100, 100}});
    auto back = View::viewWithFrame({{0, 0}, {100, 100}});
    auto front = View::viewWithFrame({{20, 20}, {20, 20}});
    root->addSubview(back);
    root->addSubview(front);
    EXPECT_EQ(root->hitTest({25, 25}), front.get());
    EXPECT_EQ(root->hitTest({60, 60}), back.get());
    EXPECT_EQ(root->hitTest({-1, 5}), nullptr);

    const struct {
        const char* what;
        std::function<void(View&)> change;
    } cases[] = {
        {"hidden", [](View& v) { v.setHidden(true); }},
        {"transparent", [](View& v) { v.setAlpha(0.01f); }},
        {"not interactive", [](View& v) { v.setUserInteractionEnabled(false); }},
    };
    // Each new view covers front exactly and wins the hit until its change, after which the touch
    // falls through to front.
    for (const auto& c : cases) {
        auto v = View::viewWithFrame({{20, 20}, {20, 20}});
        root->addSubview(v);
        EXPECT_EQ(root->hitTest({25, 25}), v.get()) << c.what;
        c.change(*v);
        EXPECT_EQ(root->hitTest({25, 25}), front.get()) << c.what;
        v->removeFromSuperview();
    }
    // A view turned by a quarter covers its rotated area: 20 wide, 60 high.
    auto bar = View::viewWithFrame({{50, 40}, {60, 20}});
    bar->setTransform(AffineTransform::rotation(float(M_PI / 2)));
    root->addSubview(bar);
    // Turned about its center (80, 50), the bar covers x 70 to 90 and y 20 to 80. The first point
    // is inside only the turned area, the second only the unturned frame.
    EXPECT_EQ(root->hitTest({80, 25}), bar.get());
    EXPECT_EQ(root->hitTest({55, 45}), back.get());
    // A view scaled to nothing covers nothing: its superview's touches are not all its own.
    auto flat = View::viewWithFrame({{0, 0}, {100, 100}});
    flat->setTransform(AffineTransform::scale(0, 0));
    root->addSubview(flat);
    EXPECT_EQ(root->hitTest({60, 60}), back.get());
}

TEST(View, WindowAndSuperviewCallsAndTags) {
    std::vector<std::string> log;
    auto window = Window::windowWithFrame({{0, 0}, {100, 100}});
    auto parent = logging(log, "parent", {{0, 0}, {50, 50}});
    auto child = logging(log, "child", {{0, 0}, {10, 10}});
    child->setTag(7);
    parent->addSubview(child);
    EXPECT_EQ(log, (std::vector<std::string>{"child didMoveToSuperview"}));
    log.clear();
    window->addSubview(parent);
    // The whole subtree hears the will calls before any did call, parent first. The child's
    // superview hasn't changed, so only the parent hears didMoveToSuperview.
    EXPECT_EQ(log, (std::vector<std::string>{"parent willMoveToWindow w", "child willMoveToWindow w",
                                             "parent didMoveToWindow", "child didMoveToWindow",
                                             "parent didMoveToSuperview"}));
    EXPECT_EQ(window->viewWithTag(7), child.get());
    EXPECT_EQ(window->viewWithTag(8), nullptr);
    log.clear();
    parent->removeFromSuperview();
    EXPECT_EQ(log, (std::vector<std::string>{"parent willMoveToWindow -", "child willMoveToWindow -",
                                             "parent didMoveToWindow", "child didMoveToWindow",
                                             "parent didMoveToSuperview"}));
    // The child is still inside the detached parent, which is what makes the next addSubview a
    // cycle.
    EXPECT_EQ(child->window(), nullptr);
    // A view cannot become its own ancestor's subview.
    child->addSubview(parent);
    EXPECT_EQ(parent->superview(), nullptr);
}

TEST(View, TouchesAViewLeavesGoUpTheResponderChain) {
    std::vector<std::string> log;
    auto window = Window::windowWithFrame({{0, 0}, {100, 100}});
    auto controller = base::make<ViewController>();
    auto root = logging(log, "root", {{0, 0}, {100, 100}});
    controller->setView(root);
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    auto plain = View::viewWithFrame({{10, 10}, {20, 20}});
    root->addSubview(plain);
    EXPECT_EQ(plain->nextResponder(), root.get());
    // A controller's root view passes to its controller before the window, although the window is
    // its superview.
    EXPECT_EQ(root->nextResponder(), controller.get());
    EXPECT_EQ(controller->nextResponder(), window.get());

    log.clear();
    TouchTracker touches(window.get());
    touches.began(1, {15, 15}, 0);
    // The touch keeps the view it hit, even though root is the one that handles it.
    EXPECT_EQ(touches.touch(1)->view(), plain.get());
    EXPECT_EQ(log, (std::vector<std::string>{"root began"}));
    touches.ended(1, {15, 15}, 0.1);
}

}  // namespace
}  // namespace host
