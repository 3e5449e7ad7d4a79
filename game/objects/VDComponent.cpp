/*
 * Runs the virtual init before linking the owner, so owner() is still null inside a subclass's
 * init.
 */
#include "game/objects/VDComponent.h"

#include "game/objects/VDGameObject.h"

bool VDComponent::initWithOwner(VDGameObject* owner) {
    if (!init()) return false;
    setOwner(owner);
    return true;
}

base::Ref<VDGameObject> VDComponent::owner() const { return _owner.lock(); }

void VDComponent::setOwner(VDGameObject* owner) { _owner = base::Weak<VDGameObject>(owner); }
