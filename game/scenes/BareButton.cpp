/*
 * Gives a menu item lacking a positive width or height a square touch area, and leaves other
 * items' sizes alone.
 */
#include "game/scenes/BareButton.h"

#include "engine-extras/menus/GXMenuItem.h"

void keepBareButtonPressable(GXMenuItem* item) {
    if (!item) return;
    const CGSize size = item->contentSize();
    if (size.width > 0 && size.height > 0) return;
    item->setContentSize(CGSize{kBareButtonTouchSide, kBareButtonTouchSide});
}
