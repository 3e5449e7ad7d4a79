// The base of a game object's interaction components (dragging, drop target, tap, hover target).
// Main thread only. Owned by its game object's components; the owner link is weak, so a component
// kept elsewhere (in another item's list of drop targets) never keeps its owner alive.
#pragma once

#include "base/core/Object.h"
#include "base/core/Observable.h"
#include "base/core/Ref.h"

class VDGameObject;

// Keys of the components, the same strings everywhere.
inline constexpr const char* kDraggingKey = "dragging";
inline constexpr const char* kDropTargetKey = "dropTarget";
inline constexpr const char* kTapKey = "tap";
inline constexpr const char* kHoverTargetKey = "hoverTarget";

class VDComponent : public base::Object, public base::ObservableObject {
public:
    // A new component of class T made with initWithOwner; null when its init fails.
    template <class T>
    [[nodiscard]] static base::Ref<T> componentWithOwner(VDGameObject* owner) {
        auto component = base::make<T>();
        if (!component->initWithOwner(owner)) return nullptr;
        return component;
    }

    virtual bool init() { return true; }
    // init, then the owner.
    bool initWithOwner(VDGameObject* owner);

    // The object that holds the component, or null once it is gone.
    [[nodiscard]] base::Ref<VDGameObject> owner() const;
    void setOwner(VDGameObject* owner);

private:
    base::Weak<VDGameObject> _owner;
};
