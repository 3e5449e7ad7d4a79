// Test helper: waits for the texture loader's asynchronous loads asked for so far. Main thread; tests only.
#pragma once

#include <memory>

#include "base/core/testing/HangBound.h"
#include "base/thread/testing/TurnUntil.h"
#include "engine/textures/GXTextureCache.h"

namespace gxtest {

// Turns the main run loop until every texture load asked for so far has called back, however long a busy
// machine takes to decode them; false only on a hang. The loader decodes one file after another, so a
// load asked for now calls back after them; loads asked for meanwhile (by their call backs) are not waited for.
inline bool loadsLanded(base::testing::Where where = {}) {
    auto landed = std::make_shared<bool>(false);
    GXTextureCache::sharedTextureCache()->addImageAsync("no-such-picture-marks-the-loads-asked-for.png",
                                                        [landed](GXTexture2D*) { *landed = true; });
    return base::testing::turnUntil([&] { return *landed; }, base::testing::kHangSeconds, where);
}

}  // namespace gxtest
