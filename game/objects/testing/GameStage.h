// Test fixture: the shared director on a headless 480×320 view inside a window, a manual clock,
// and fingers placed in GL points (origin bottom left) through a touch tracker.
// Main thread; tests only. Owns the window and tracker.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "engine/scene/testing/DirectorStage.h"
#include "host/TouchTracker.h"
#include "host/Window.h"

class GameStage : public DirectorStage {
protected:
    void SetUp() override {
        DirectorStage::SetUp();
        if (HasFatalFailure()) return;  // no view to stage on
        view->setMultipleTouchEnabled(true);
        window = host::Window::windowWithFrame({{0, 0}, {480, 320}});
        window->setRootViewController(base::Ref<host::ViewController>(director));
        window->makeKeyAndVisible();
        tracker = std::make_unique<host::TouchTracker>(window.get());
    }
    void TearDown() override {
        tracker.reset();
        // Off the window first, while it still has its view: the director disappears, so the next
        // test's window makes it appear and start animating again.
        if (window) window->setRootViewController(nullptr);
        director->end();
        window = nullptr;
        DirectorStage::TearDown();
    }

    // Each finger event returns the finger's touch, kept alive past its end.
    base::Ref<host::Touch> down(int64_t finger, CGPoint p) {
        tracker->began(finger, toView(p), tick());
        return base::Ref<host::Touch>(tracker->touch(finger));
    }
    base::Ref<host::Touch> move(int64_t finger, CGPoint p) {
        base::Ref<host::Touch> touch(tracker->touch(finger));
        tracker->moved(finger, toView(p), tick());
        return touch;
    }
    base::Ref<host::Touch> up(int64_t finger, CGPoint p) {
        base::Ref<host::Touch> touch(tracker->touch(finger));
        tracker->ended(finger, toView(p), tick());
        return touch;
    }
    base::Ref<host::Touch> cancel(int64_t finger) {
        base::Ref<host::Touch> touch(tracker->touch(finger));
        tracker->cancelAll(tick());
        return touch;
    }

    static host::Point toView(CGPoint p) { return {p.x, 320 - p.y}; }
    double tick() { return _time += 0.05; }

    base::Ref<host::Window> window;
    std::unique_ptr<host::TouchTracker> tracker;

private:
    double _time = 0;
};
