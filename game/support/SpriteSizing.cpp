/*
 * Measures sprites by their bounding box but scales from the content size, so repeated resizes do
 * not compound.
 */
#include "game/support/SpriteSizing.h"

CGSize spriteSize(GXSprite* sprite) { return sprite->boundingBox().size; }

float spriteWidth(GXSprite* sprite) { return spriteSize(sprite).width; }

float spriteHeight(GXSprite* sprite) { return spriteSize(sprite).height; }

void resizeTo(GXSprite* sprite, CGSize size) {
    const CGSize content = sprite->contentSize();
    // 200 wide to 100 gives 0.5.
    if (content.width != 0) sprite->setScaleX(size.width / content.width);
    if (content.height != 0) sprite->setScaleY(size.height / content.height);
}
