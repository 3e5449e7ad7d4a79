// A headless GL view for the targets whose parsers make textures or nodes that draw; made once
// per process.
#pragma once

#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "host/Platform.h"

namespace fuzz {

inline void makeViewOnce() {
    static const bool made = [] {
        host::Platform::setHeadless(true);
        static base::Ref<GXGLView> view = GXGLView::viewWithFrame(CGRectMake(0, 0, 64, 64), kGXColorFormatRGBA8);
        GXDirector::sharedDirector()->setView(view.get());
        view->layoutIfNeeded();
        return true;
    }();
    (void)made;
}

}  // namespace fuzz
