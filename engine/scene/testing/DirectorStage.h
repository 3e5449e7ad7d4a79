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

class DirectorStage : public ::testing::Test {
protected:
    void SetUp() override {
        host::ManualClock::install();
        director = GXDirector::sharedDirector();
        view = GXGLView::viewWithFrame(CGRectMake(0, 0, 480, 320), kGXColorFormatRGBA8);
        ASSERT_TRUE(view);
        director->setView(view);
        director->setProjection(kGXDirectorProjection2D);
        // Programs made on another test's context are of no use on this one.
        GXShaderCache::purgeSharedShaderCache();
    }
    void TearDown() override {
        GXShaderCache::purgeSharedShaderCache();
        director->end();
        host::ManualClock::uninstall();
    }

    GXDirector* director = nullptr;
    base::Ref<GXGLView> view;
};
