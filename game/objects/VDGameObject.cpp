/*
 * Holds one component per key and lets typed getters search and cast on each call, so a replaced
 * component is seen at once. The raw pointers returned do not keep a component alive.
 */
#include "game/objects/VDGameObject.h"

#include "game/objects/Dragging.h"
#include "game/objects/DropTarget.h"
#include "game/objects/HoverTarget.h"
#include "game/objects/Tap.h"

VDComponent* VDGameObject::component(std::string_view key) const {
    const auto it = _components.find(key);
    return it == _components.end() ? nullptr : it->second.get();
}

void VDGameObject::setComponent(const std::string& key, base::Ref<VDComponent> component) {
    if (component) {
        // A component already stored under the key is released here, which destroys it unless
        // someone else holds it.
        _components[key] = std::move(component);
    } else {
        _components.erase(key);
    }
}

Dragging* VDGameObject::dragging() const { return dynamic_cast<Dragging*>(component(kDraggingKey)); }
DropTarget* VDGameObject::dropTarget() const { return dynamic_cast<DropTarget*>(component(kDropTargetKey)); }
Tap* VDGameObject::tap() const { return dynamic_cast<Tap*>(component(kTapKey)); }
HoverTarget* VDGameObject::hoverTarget() const { return dynamic_cast<HoverTarget*>(component(kHoverTargetKey)); }
