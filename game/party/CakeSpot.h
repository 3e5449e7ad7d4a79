// The place in the middle of the table where the cake stands (object "cakeSpot", z 10): it shows the
// cake plate, takes over the cake's sprite when a cake is dropped on it, lets the cake vanish when
// it is cut for serving, and hands the plate over at washing time.
// Main thread only. Owned by the gameplay layer; owns its nodes and the cake's sprite.
#pragma once

#include "base/core/Ref.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"
#include "game/objects/DarirGameObject.h"

class CakeSpot : public DarirGameObject {
public:
    // Tags inside the container.
    static constexpr int32_t kCakeTag = 0;
    static constexpr int32_t kPlateTag = 1;

    [[nodiscard]] static base::Ref<CakeSpot> object() { return create<CakeSpot>(); }
    // At the layout's "Cake Position", taking drops within "Cake Spot Drop Area Size" around it.
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    // Holds the plate and the cake; null before show.
    [[nodiscard]] GXNode* container() const { return _container.get(); }
    [[nodiscard]] GXSprite* dropShadow() const { return _dropShadow.get(); }
    [[nodiscard]] GXSprite* draggingSprite() const { return _draggingSprite.get(); }

    // A new container with the cake plate on it.
    void show();
    void hide();
    // The cake grows a little and fades out over 0.2 s; its sheet and the landing sound are unloaded.
    void hideCake();
    // Takes the container (the plate and what lies on it) out of the spot, for the washing up.
    [[nodiscard]] base::Ref<GXNode> takeContainer();

    // The cake's big sprite arrives: it keeps its place on screen, then settles on the plate's
    // centre at full size in 0.1 s.
    void droppedObject(base::Object* object) override;
    // While a cake is carried: its shadow at the spot's centre.
    void dropHighlight(const DropHighlight& highlight) override;
    void setDropShadow(base::Ref<GXSprite> shadow);
    void setDragPosition(CGPoint position);

private:
    base::Ref<GXNode> _node;
    base::Ref<GXNode> _container;
    base::Ref<GXSprite> _dropShadow;
    base::Ref<GXSprite> _draggingSprite;
    CGPoint _dragPosition{0, 0};
};
