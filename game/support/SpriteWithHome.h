// Sprites that remember where they rest (a home node and a position in it), so a dragged picture can
// go back. Main thread. Owned like any node; the home node is held weakly, as it usually holds the sprite.
#pragma once

#include <string>

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"

class SpriteWithHome : public GXSprite {
public:
    // Null when the frame or texture gives nothing.
    static base::Ref<SpriteWithHome> spriteWithSpriteFrameName(const std::string& name);
    static base::Ref<SpriteWithHome> spriteWithTexture(GXTexture2D* texture, CGRect rect);

    [[nodiscard]] GXNode* homeNode() const { return _homeNode.lock().get(); }
    void setHomeNode(GXNode* node) { _homeNode = base::Weak<GXNode>(node); }
    [[nodiscard]] CGPoint homePosition() const { return _homePosition; }
    void setHomePosition(CGPoint position) { _homePosition = position; }

private:
    base::Weak<GXNode> _homeNode;
    CGPoint _homePosition;
};

// The small picture of an item at rest, with the large one shown while it is dragged.
class ScalingItemSprite : public SpriteWithHome {
public:
    static base::Ref<ScalingItemSprite> spriteWithSpriteFrameName(const std::string& name);
    static base::Ref<ScalingItemSprite> spriteWithTexture(GXTexture2D* texture, CGRect rect);

    [[nodiscard]] SpriteWithHome* fullSizeSprite() const { return _fullSizeSprite.get(); }
    void setFullSizeSprite(base::Ref<SpriteWithHome> sprite) { _fullSizeSprite = std::move(sprite); }

private:
    base::Ref<SpriteWithHome> _fullSizeSprite;
};
