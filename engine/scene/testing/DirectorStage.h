// Test fixture: the shared director with a 480×320 RGBA8 GL view on a headless surface, a manual
// clock and the 2D projection; the shader cache is rebuilt on the view's context.
// Main thread; tests only. Owns the view; the director is put back to rest at tear-down.
#pragma once

#include <gtest/gtest.h>

#include "base/core/Ref.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/gl/GXShaderCache.h"
#include "host/ManualClock.h"

namespace gxtest {

// What DirectorStage sets up, for fixtures that derive from another: the manual clock installed and
// the shared director given its view, which is returned (empty when it could not be made).
inline base::Ref<GXGLView> stageDirector() {
    host::ManualClock::install();
    GXDirector* director = GXDirector::sharedDirector();
    auto view = GXGLView::viewWithFrame(CGRectMake(0, 0, 480, 320), kGXColorFormatRGBA8);
    if (!view) return view;
    director->setView(view);
    director->setProjection(kGXDirectorProjection2D);
    // Programs made on another test's context are of no use on this one.
    GXShaderCache::purgeSharedShaderCache();
    return view;
}

// Puts the director back to rest and the clock back to the system's.
inline void unstageDirector() {
    GXShaderCache::purgeSharedShaderCache();
    GXDirector::sharedDirector()->end();
    host::ManualClock::uninstall();
}

}  // namespace gxtest

class DirectorStage : public ::testing::Test {
protected:
    void SetUp() override {
        view = gxtest::stageDirector();
        director = GXDirector::sharedDirector();
        ASSERT_TRUE(view);
    }
    void TearDown() override { gxtest::unstageDirector(); }

    GXDirector* director = nullptr;
    base::Ref<GXGLView> view;
};
