// Frame animations over numbered pictures ("light_1.png", "light_2.png", …), as files or as frames of
// the shared sprite-frame cache. Main thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/core/Ref.h"
#include "engine/actions/GXAnimation.h"
#include "engine/textures/GXSpriteFrameCache.h"

// count frames, frame i the whole picture of the file prefix + i + ".png" (i from 1), loaded now;
// delay seconds each. A file that cannot be loaded leaves its frame out (with a console line).
[[nodiscard]] base::Ref<GXAnimation> animationWithFile(std::string_view prefix, int count, float delay);
// The same with the frames of those names in the shared sprite-frame cache.
[[nodiscard]] base::Ref<GXAnimation> animationWithFrame(std::string_view prefix, int count, float delay);
// The frames cache holds under names, in order; names it does not hold are left out.
[[nodiscard]] GXAnimation::SpriteFrames spriteFramesFromCache(const std::vector<std::string>& names,
                                                              GXSpriteFrameCache* cache);
