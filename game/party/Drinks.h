// The juice on the table: glasses slide to their places and two jugs (yellow, then red) stand beside
// them. A jug held over a glass pours: the glass fills in nine steps of 2/9 s and then refuses the jug
// until someone drinks; each tap on a glass with juice takes a sip (three empty a full glass), and the
// sip that empties it may make a happy sound. Main thread only. "tableItems" is a game object owned by
// the gameplay layer; it owns the glasses ("tableItemGlass<i>") and jugs ("tableItemJug<i>").
#pragma once

#include <AL/al.h>

#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/core/Ref.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"
#include "game/objects/DarirGameObject.h"
#include "game/objects/ShopGameObject.h"
#include "game/support/DraggableItem.h"

// Posted by a glass that has just become full; its object is the glass's hover target.
inline constexpr const char* kGlassFullNotification = "GlassFullNotification";

class Glass : public DarirGameObject, public TapTarget {
public:
    static constexpr int32_t kFullLevel = 9;
    static constexpr float kPourStepSeconds = 2.0f / 9.0f;
    // The side of a glass whose pictures are missing, where it is tapped and picked up: a fingertip's.
    static constexpr float kBareGlassSide = 44.0f;

    // A glass waiting at position that slides to finalPosition; audioIndex picks its sounds.
    [[nodiscard]] static base::Ref<Glass> glassWithPosition(CGPoint position, CGPoint finalPosition, int32_t audioIndex);

    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] GXSprite* liquid() const { return _liquid.get(); }
    [[nodiscard]] const std::string& juiceType() const { return _juiceType; }
    [[nodiscard]] int32_t level() const { return _level; }
    [[nodiscard]] CGPoint finalPosition() const { return _finalPosition; }
    // The glass's size centred on where it stands.
    [[nodiscard]] CGRect tapRect() const override;

    void show();
    // A jug hovers: its juice goes in, one step every 2/9 s.
    void hoverEnter() override;
    void hoverLeave() override;
    void updateLiquidFromName(const std::string& juiceType);
    void pourLiquid(float dt = 0);
    // Shows the juice of level n (opacity, size and place of the liquid) over 0.2 s.
    void simulateLiquidLevel(int32_t n);
    void tapped() override { takeSip(); }
    void takeSip();
    void maybePlayHappySound();
    // Takes the glass's node off the table, for the washing up.
    [[nodiscard]] base::Ref<GXNode> takeNode();

private:
    bool initWithPosition(CGPoint position, CGPoint finalPosition, int32_t audioIndex);
    void stopPouring();

    base::Ref<GXNode> _node;
    base::Ref<GXSprite> _liquid;
    std::string _juiceType = "red";
    CGPoint _finalPosition{0, 0};
    int32_t _fxBaseIdx = 0;
    int32_t _level = 0;
    float _scale = 1, _scaleX = 1, _scaleY = 1;
    bool _pouring = false;
};

class JuiceJug : public DarirGameObject {
public:
    // type 1 is the red jug, any other the yellow one.
    [[nodiscard]] static base::Ref<JuiceJug> jugWithPosition(CGPoint position, CGPoint finalPosition, int32_t type);
    ~JuiceJug() override;

    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] DraggableItem* draggingItem() const { return _draggingItem.get(); }
    // The picture in the hand (lifted or pouring); null while the jug stands.
    [[nodiscard]] GXSprite* draggingSprite() const { return _draggingSprite.get(); }
    [[nodiscard]] GXSprite* pourSprite() const { return _pourSprite.get(); }
    [[nodiscard]] ALuint pouringFx() const { return _pouringFx; }
    // Where it stands once shown.
    [[nodiscard]] CGPoint finalPosition() const { return _finalPosition; }

    void show();
    // Slides off the nearer side of the window; held over a glass, it stops pouring for good.
    void hide();
    void updateDragFrameFromPosition();
    void setDragPosition(CGPoint position);

    void dragStarted() override;
    void dragPositionChanged(CGPoint position) override { setDragPosition(position); }
    void dragHoverStarted() override;
    void dragHoverEnded() override;
    void dragEnded() override;
    void glassFull();

private:
    bool initWithPosition(CGPoint position, CGPoint finalPosition, int32_t type);
    void showInHand(GXSprite* sprite);
    // The jug back to its standing level, and its group too once no other jug of it is carried.
    void settleOnTable();
    void stopPouringSound();
    void stopObservingGlass();

    base::Ref<GXNode> _node;
    base::Ref<DraggableItem> _draggingItem;
    base::Ref<GXSprite> _pourSprite;
    base::Ref<GXSprite> _draggingSprite;
    base::Ref<HoverTarget> _pouringInto;
    base::Ref<base::NotificationObserver> _fullObserver;
    CGPoint _finalPosition{0, 0};
    CGPoint _dragPosition{0, 0};
    ALuint _pouringFx = 0;
    float _scale = 1;
};

class TableItems : public ShopGameObject {
public:
    [[nodiscard]] static base::Ref<TableItems> object() { return create<TableItems>(); }
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] const std::vector<base::Ref<Glass>>& glasses() const { return _glasses; }
    [[nodiscard]] const std::vector<base::Ref<JuiceJug>>& jugs() const { return _jugs; }

    void show();
    // The jugs slide away and leave the game 0.5 s later.
    void hideJugs();
    void cleanupJugs();
    // Takes jugs and glasses out of the game (the glasses' nodes stay where they are).
    void cleanup();
    void hide();

private:
    base::Ref<GXNode> _node;
    std::vector<base::Ref<Glass>> _glasses;
    std::vector<base::Ref<JuiceJug>> _jugs;
};
