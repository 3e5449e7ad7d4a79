// What every game object is: a model object with interaction components by key, a position and
// a size, and usually a scene node that it draws into. Main thread only. Owned by the gameplay
// layer's objects (by key) and by whoever made it; it owns its components.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "game/objects/VDComponent.h"

class Dragging;
class DropTarget;
class GXNode;
class HoverTarget;
class Tap;

class VDGameObject : public base::Object {
public:
    using Components = std::map<std::string, base::Ref<VDComponent>, std::less<>>;

    // A new object of class T made with its init; null when init fails.
    template <class T>
    [[nodiscard]] static base::Ref<T> create() {
        auto object = base::make<T>();
        if (!object->init()) return nullptr;
        return object;
    }

    virtual bool init() { return true; }

    // The component stored under key, or null.
    [[nodiscard]] VDComponent* component(std::string_view key) const;
    [[nodiscard]] const Components& components() const { return _components; }
    void setComponents(Components components) { _components = std::move(components); }
    // Stores (or, with null, removes) the component under key.
    void setComponent(const std::string& key, base::Ref<VDComponent> component);

    // The components under their usual keys, or null when absent (or of another class).
    [[nodiscard]] Dragging* dragging() const;
    [[nodiscard]] DropTarget* dropTarget() const;
    [[nodiscard]] Tap* tap() const;
    [[nodiscard]] HoverTarget* hoverTarget() const;

    // Plain values without side effects.
    [[nodiscard]] CGPoint position() const { return _position; }
    void setPosition(CGPoint position) { _position = position; }
    [[nodiscard]] CGSize size() const { return _size; }
    void setSize(CGSize size) { _size = size; }

    // The node the object draws into, which the gameplay layer adds to itself; null when none.
    [[nodiscard]] virtual GXNode* node() const { return nullptr; }

private:
    Components _components;
    CGPoint _position{0, 0};
    CGSize _size{0, 0};
};
