// The gift: a tray of wrapped gifts, the gift spot beside the cake, and the gift on the table. One
// gift dropped on the spot starts the candles; from the serving on, three taps unwrap it (paper,
// box, lid) and reveal a surprise toy chosen at random from the layout's "Gifts", whose animation
// and sound every further tap plays. Main thread only. The tray, the spot and the gift on the table
// ("giftsTray", "giftSpot", "giftOnTable") are game objects owned by the gameplay layer.
#pragma once

#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "engine/actions/GXAnimation.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXSpriteFrame.h"
#include "game/objects/DarirGameObject.h"
#include "game/objects/Tap.h"
#include "game/party/CakeChoice.h"
#include "game/party/TrayPickup.h"
#include "game/support/DraggableItem.h"

// A wrapped gift on the tray.
class GiftOnTray : public TrayPickup {
public:
    // The gift name's pictures ("Gift_<name>_alternative.png" at rest, "Gift_<name>_1.png" carried)
    // at position, picked up within size around it.
    [[nodiscard]] static base::Ref<GiftOnTray> giftWithPosition(CGPoint position, CGSize size, const std::string& name);

    void dragStarted() override;
    void dragEnded() override;
    void droppedObject(base::Object* object) override;

private:
    bool initWithPosition(CGPoint position, CGSize size, const std::string& name);
};

// The gift tray: one gift per "Gift Images" name ("gift1" …).
class GiftsTray : public ItemTray {
public:
    [[nodiscard]] static base::Ref<GiftsTray> object() { return create<GiftsTray>(); }
    void cleanup() override;
    void initTrayItems() override;
    [[nodiscard]] std::vector<base::Ref<DarirGameObject>> items() const override;
    [[nodiscard]] const std::vector<base::Ref<GiftOnTray>>& gifts() const { return _items; }

private:
    std::vector<base::Ref<GiftOnTray>> _items;
};

// The gift on the table, unwrapped tap by tap.
class GiftOnTable : public DarirGameObject, public TapTarget {
public:
    static constexpr int32_t kLidTag = 1001;
    static constexpr int32_t kSurpriseTag = 1002;
    static constexpr uint32_t kLastState = 3;

    [[nodiscard]] static base::Ref<GiftOnTable> giftWithName(const std::string& name, CGPoint position);

    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] CGRect tapRect() const override { return _tapRect; }
    [[nodiscard]] const std::string& name() const { return _name; }
    // 0 wrapped, 1 paper torn, 2 box open with its lid, 3 lid moved away.
    [[nodiscard]] uint32_t state() const { return _state; }
    // "" until the surprise is chosen (0.1 s after the first tap).
    [[nodiscard]] const std::string& surpriseName() const { return _surpriseName; }
    [[nodiscard]] GXAnimation* surpriseAnimation() const { return _surpriseAnimation.get(); }
    [[nodiscard]] const std::string& soundName() const { return _soundName; }
    [[nodiscard]] int32_t soundDelayFrames() const { return _soundDelayFrames; }

    // Shows the pictures of the state and plays its sound.
    void fixDisplay();
    void moveToNextState();
    // Chooses the surprise, loads its sheet and makes its animation; once per gift.
    void loadSurpriseGift();
    // Unwraps one stage, or plays the surprise (ignored while it plays).
    void tapped() override;
    // The gift goes with its round: the surprise's sheets leave the frame and texture caches, and no
    // surprise is chosen any more.
    void leaveTable();

private:
    bool initWithName(const std::string& name, CGPoint position);

    std::string _name;
    base::Ref<GXNode> _node;
    uint32_t _state = 0;
    CGRect _tapRect = CGRectZero;
    std::string _surpriseName;
    base::Ref<GXAnimation> _surpriseAnimation;
    std::string _soundName;
    int32_t _soundDelayFrames = 0;
    bool _leftTable = false;
};

// Where the gift goes, beside the cake (object "giftSpot", z 10).
class GiftSpot : public DarirGameObject {
public:
    static constexpr int32_t kGiftTag = 0;

    [[nodiscard]] static base::Ref<GiftSpot> object() { return create<GiftSpot>(); }
    // At the layout's "Gift Position", taking drops within "Gift Spot Drop Area Size" around it.
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] GXSprite* dropShadow() const { return _dropShadow.get(); }
    // The gift placed on the table this round; null before.
    [[nodiscard]] GiftOnTable* gift() const { return _gift.get(); }

    // Takes a gift again.
    void show();
    // The gift rises away over 0.5 s and is taken out of the game.
    void hide();
    void setDragPosition(CGPoint position);
    void setDropShadow(base::Ref<GXSprite> shadow);

    // The carried gift arrives: the spot closes (the trigger watching it moves the game on) and the
    // gift stands on the table.
    void droppedObject(base::Object* object) override;
    void dropHighlight(const DropHighlight& highlight) override;

private:
    // Clears what the slide away takes off the table, and lets go of the gift it took out of the game.
    void clearAway();

    base::Ref<GXNode> _node;
    base::Ref<GXSprite> _dropShadow;
    base::Ref<GXSprite> _draggingSprite;
    base::Ref<GiftOnTable> _gift;
    base::Ref<GiftOnTable> _leavingGift;
    CGPoint _dragPosition{0, 0};
};
