// The cake cut for serving: nine pieces on the cake ("cakeInPieces") that the player drags onto the
// places at the table ("pieces", one piece spot per plate), where each piece is eaten in five bites,
// tap by tap, with the place's own sounds. The ninth piece eaten asks for the next phase, once.
// Main thread only. Both groups are game objects owned by the gameplay layer; they own their pieces
// and spots ("cakePiece<i>", "pieceSpotObject<k>").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/core/Ref.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTexture2D.h"
#include "game/objects/DarirGameObject.h"
#include "game/objects/ShopGameObject.h"
#include "game/play/VDGamePhase.h"
#include "game/support/DraggableItem.h"
#include "host/Image.h"

// Posted (no object) when the last bite of a piece is taken.
inline constexpr const char* kCakePieceEatenNotification = "CakePieceEatenNotification";

class CakePiece : public DarirGameObject {
public:
    // A piece at position (GL) that rests at z among the others, with its pictures first to last
    // (whole piece … empty plate). Its collision map comes from collisionPicture when one is given
    // (the first state's device picture, decoded ahead), else from that file, read now.
    [[nodiscard]] static base::Ref<CakePiece> pieceWithPosition(CGPoint position, int32_t z,
                                                                std::vector<std::string> states,
                                                                const host::Image* collisionPicture = nullptr);

    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] InteractiveItem* draggingItem() const { return _draggingItem.get(); }
    void setDragPosition(CGPoint position);

    void dragStarted() override;
    void dragEnded() override;
    void droppedOnTarget() override;
    void dragPositionChanged(CGPoint position) override { setDragPosition(position); }

private:
    bool initWithPosition(CGPoint position, int32_t z, std::vector<std::string> states,
                          const host::Image* collisionPicture);
    void raiseCake(int32_t z);
    // The piece back to its own depth in the cake, and the cake back to its own level once no
    // other piece of it is carried.
    void settleOnCake();

    base::Ref<GXNode> _node;
    base::Ref<InteractiveItem> _draggingItem;
    CGPoint _dragPosition{0, 0};
};

class CakeInPieces : public ShopGameObject {
public:
    static constexpr int32_t kPieceCount = 9;

    [[nodiscard]] static base::Ref<CakeInPieces> object() { return create<CakeInPieces>(); }
    ~CakeInPieces() override;
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] const std::vector<base::Ref<CakePiece>>& items() const { return _items; }
    [[nodiscard]] int32_t piecesCount() const { return _piecesCount; }

    // The nine pieces of the theme's cake, where the cake stood.
    void show();
    // Asks the texture loader for every picture of the current theme's pieces and decodes the whole
    // pieces' pictures for their collision maps on a worker, so that neither the pieces' showing nor a
    // bite waits on a decode. The textures are held until the clean-up; what has not come by the
    // showing is read then, as without this.
    void loadPicturesAhead();
    // Whether everything asked for ahead has come (true when nothing was asked).
    [[nodiscard]] bool picturesLoadedAhead() const { return _awaitedAhead == 0; }
    void hide() { cleanup(); }
    void cleanup();
    void onceAllPiecesEatenTriggerPhase(VDGamePhase* phase) { _nextPhase = base::Ref<VDGamePhase>(phase); }
    void pieceHasBeenEaten();

private:
    void removePieces();
    void forgetPicturesAhead();

    base::Ref<GXNode> _node;
    std::vector<base::Ref<CakePiece>> _items;
    int32_t _piecesCount = 0;
    base::Ref<VDGamePhase> _nextPhase;
    base::Ref<base::NotificationObserver> _eatenObserver;
    // Loaded ahead: held textures, and decoded pictures by the device file name they were read from.
    std::vector<base::Ref<GXTexture2D>> _texturesAhead;
    std::map<std::string, base::Ref<host::Image>> _collisionPicturesAhead;
    size_t _awaitedAhead = 0;
    uint64_t _aheadGeneration = 0;  // what arrives for a generation already cleaned up is not kept
};

// One place where pieces are served and eaten. Free: takes a piece; eating: each tap is a bite.
class PieceSpot : public DarirGameObject, public TapTarget {
public:
    [[nodiscard]] static base::Ref<PieceSpot> spotWithPosition(CGPoint position, CGSize size, int32_t audioIndex);

    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] DraggableItem* draggingItem() const { return _draggingItem.get(); }
    [[nodiscard]] int32_t currentStateIdx() const { return _currentStateIdx; }
    // The piece lying here (the place's drop frame while its picture shows nothing); empty when none, so
    // an empty place cannot be tapped.
    [[nodiscard]] CGRect tapRect() const override;

    void droppedObject(base::Object* object) override;
    void dropHighlight(const DropHighlight& highlight) override;
    // A bite: the next picture and the place's bite sound; the last bite frees the place.
    void tapped() override;
    void maybePlayHappySound();
    void setDropShadow(base::Ref<GXSprite> shadow);

private:
    bool initWithPosition(CGPoint position, CGSize size, int32_t audioIndex);

    base::Ref<GXNode> _node;
    base::Ref<DraggableItem> _draggingItem;
    base::Ref<GXSprite> _dropShadow;
    int32_t _currentStateIdx = 0;
    int32_t _fxBaseIdx = 0;
};

class Pieces : public ShopGameObject {
public:
    [[nodiscard]] static base::Ref<Pieces> object() { return create<Pieces>(); }
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] const std::vector<base::Ref<PieceSpot>>& items() const { return _items; }

    // One spot per plate place, taking drops within its "Plate Spot Drop Area Size".
    void show();
    void hide();

private:
    base::Ref<GXNode> _node;
    std::vector<base::Ref<PieceSpot>> _items;
};
