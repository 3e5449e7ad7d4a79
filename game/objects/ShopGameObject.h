// The base of the game objects that are containers rather than draggable things (trays, groups,
// widgets, the table, the property trigger): no components of its own; subclasses add theirs.
// Main thread only. Owned like any game object.
#pragma once

#include "game/objects/VDGameObject.h"

class ShopGameObject : public VDGameObject {
public:
    [[nodiscard]] static base::Ref<ShopGameObject> object() { return create<ShopGameObject>(); }
};
