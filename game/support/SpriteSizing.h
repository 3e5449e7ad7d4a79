// Sizes of sprites as they appear in their parent (scale and rotation applied), and stretching a
// sprite to a wanted size. Main thread.
#pragma once

#include "engine/math/CGGeometry.h"
#include "engine/textures/GXSprite.h"

// The size, width and height of the sprite's bounding box.
[[nodiscard]] CGSize spriteSize(GXSprite* sprite);
[[nodiscard]] float spriteWidth(GXSprite* sprite);
[[nodiscard]] float spriteHeight(GXSprite* sprite);
// Scales each axis so that the content size becomes size; an empty axis of the content keeps its scale.
void resizeTo(GXSprite* sprite, CGSize size);
