/*
 * Disables the menu items that share the sender's parent, skipping other kinds of children; a
 * sender without a parent changes nothing.
 */
#include "game/scenes/ButtonPress.h"

#include "engine-extras/menus/GXMenuItem.h"

void disableMenuItemsBeside(base::Object* sender) {
    auto* item = dynamic_cast<GXNode*>(sender);
    if (!item || !item->parent() || !item->parent()->children()) return;
    for (base::Object* sibling : *item->parent()->children()) {
        if (auto* button = dynamic_cast<GXMenuItem*>(sibling)) button->setIsEnabled(false);
    }
}
