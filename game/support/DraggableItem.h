// The record of an item the player carries (a plate, a gift, a cake piece): its name, its pictures at
// rest and in the hand, and where it rests. Main thread. Held by the game object that shows it; holds
// its sprites and home node.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"

class DraggableItem : public base::Object {
public:
    static base::Ref<DraggableItem> object() { return base::make<DraggableItem>(); }

    // An item of the same class and name with new sprites on the same pictures (texture and part of
    // it) and the same home.
    [[nodiscard]] virtual base::Ref<DraggableItem> copy() const;

    [[nodiscard]] const std::string& name() const { return _name; }
    void setName(std::string name) { _name = std::move(name); }
    [[nodiscard]] GXSprite* bigSprite() const { return _bigSprite.get(); }
    void setBigSprite(base::Ref<GXSprite> sprite) { _bigSprite = std::move(sprite); }
    [[nodiscard]] GXSprite* smallSprite() const { return _smallSprite.get(); }
    void setSmallSprite(base::Ref<GXSprite> sprite) { _smallSprite = std::move(sprite); }
    [[nodiscard]] GXNode* homeNode() const { return _homeNode.get(); }
    void setHomeNode(base::Ref<GXNode> node) { _homeNode = std::move(node); }
    [[nodiscard]] CGPoint homePosition() const { return _homePosition; }
    void setHomePosition(CGPoint position) { _homePosition = position; }
    [[nodiscard]] int32_t homeZ() const { return _homeZ; }
    void setHomeZ(int32_t z) { _homeZ = z; }

protected:
    void copyInto(DraggableItem& item) const;

private:
    std::string _name;
    base::Ref<GXSprite> _bigSprite;
    base::Ref<GXSprite> _smallSprite;
    base::Ref<GXNode> _homeNode;
    CGPoint _homePosition;
    int32_t _homeZ = 0;
};

// A carried item with pictures for its states (a cake piece bitten down, state by state).
class InteractiveItem : public DraggableItem {
public:
    static base::Ref<InteractiveItem> object() { return base::make<InteractiveItem>(); }

    [[nodiscard]] base::Ref<DraggableItem> copy() const override;

    // Picture names, first state first; empty for a new item.
    [[nodiscard]] const std::vector<std::string>& states() const { return _states; }
    void setStates(std::vector<std::string> states) { _states = std::move(states); }

private:
    std::vector<std::string> _states;
};
