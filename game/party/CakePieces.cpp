/*
 * Serves the cake in pieces that are dragged to plates and eaten there bite by bite.
 * CakeInPieces::show builds the pieces from the theme's settings, using collision pictures that
 * loadPicturesAhead may already have fetched. A piece dropped on a target hands over its item; a
 * PieceSpot copies it, shows the copy's next state at each tap and posts
 * kCakePieceEatenNotification on reaching the last one. CakeInPieces counts these notifications
 * down, and at zero it cleans up before posting the switch to the next phase. Pieces and spots
 * enter and leave the game under numbered keys, which are rebuilt from the number of items held.
 */
#include "game/party/CakePieces.h"

#include <cstdio>
#include <utility>

#include "audio/AUSimpleAudio.h"
#include "base/thread/DispatchQueue.h"
#include "engine/actions/GXScaleTo.h"
#include "engine/actions/GXSpawn.h"
#include "engine/scene/GXArray.h"
#include "engine/support/GXFileUtils.h"
#include "engine/textures/GXTextureCache.h"
#include "game/assets/AssetManager.h"
#include "game/objects/GameNotifications.h"
#include "game/party/CakeChoice.h"
#include "game/party/PartySupport.h"
#include "game/support/GameRandom.h"
#include "game/support/RetinaNames.h"
#include "game/support/UniversalResources.h"

namespace {

constexpr const char* kPieceKey = "cakePiece%i";
constexpr const char* kSpotKey = "pieceSpotObject%i";
constexpr int32_t kCakeZ = 10;
// Used at two levels: for a lifted piece among its sibling pieces, and for the whole cake among
// the layer's children. settleOnCake recognises a piece in a hand by this value alone, so a home z
// from the settings must differ from it.
constexpr int32_t kLiftedZ = 15;

// The format must take exactly two ints: "bites%i_0%i.caf" with 2 and 1 gives "bites2_01.caf". A
// result longer than 63 characters is cut off.
std::string numbered(const char* format, int a, int b) {
    char name[64];
    std::snprintf(name, sizeof name, format, a, b);
    return name;
}

base::Ref<GXSprite> pictureAt(const std::string& file, CGPoint position) {
    base::Ref<GXSprite> sprite = spriteWithFileUniversal(file);
    if (!sprite) sprite = base::make<GXSprite>();  // a missing picture still lets the bites go on
    sprite->setPosition(position);
    return sprite;
}

}  // namespace

// A piece of the cake.

base::Ref<CakePiece> CakePiece::pieceWithPosition(CGPoint position, int32_t z, std::vector<std::string> states,
                                                  const host::Image* collisionPicture) {
    // Null when there are no states or the first state's picture cannot be read;
    // CakeInPieces::show then leaves the piece out. The collision picture is optional.
    auto piece = create<CakePiece>();
    if (!piece || !piece->initWithPosition(position, z, std::move(states), collisionPicture)) return nullptr;
    return piece;
}

bool CakePiece::initWithPosition(CGPoint p, int32_t z, std::vector<std::string> states,
                                 const host::Image* collisionPicture) {
    if (states.empty()) return false;
    _node = GXNode::node();
    setPosition(p);
    // Copied because states is moved into the item below, while the name is still needed for the
    // sprite and for the collision map.
    const std::string first = states.front();
    _draggingItem = InteractiveItem::object();
    _draggingItem->setName("CakePiece");
    _draggingItem->setStates(std::move(states));
    base::Ref<GXSprite> sprite = spriteWithFileUniversal(first);
    if (!sprite) return false;
    sprite->setPosition(p);
    _draggingItem->setBigSprite(sprite);
    // Big and small are the same sprite: lifting a piece scales its one picture instead of
    // swapping it for another, as the cakes on the tray do.
    _draggingItem->setSmallSprite(sprite);
    _draggingItem->setHomeNode(_node);
    _draggingItem->setHomePosition(p);
    _draggingItem->setHomeZ(z);
    _node->addChild(sprite.get());
    setSize(sprite->boundingBox().size);
    dragging()->setDragStartFrame(centredRect(p, size()));
    dragging()->setDragStartPosition(p);
    // Picked up only on its opaque points; the map is read from the picture the sprite shows.
    if (!dragging()->initCollisionMapWithImage(collisionPicture, sprite.get())) {
        // Reached when no picture was loaded ahead or no map could be made from it; the picture is
        // then looked up by its name.
        dragging()->initCollisionMapWithImageName(getRetinaName(first), sprite.get());
    }
    return true;
}

// A piece's z counts only among the pieces, so to pass over the plates the whole cake node has to
// move within the layer. Does nothing while the cake is not on a layer.
void CakePiece::raiseCake(int32_t z) {
    GXNode* cake = _node->parent();
    if (GXNode* layer = cake ? cake->parent() : nullptr) layer->reorderChild(cake, z);
}

// Puts the piece back to its own depth among the pieces, then lowers the cake unless a sibling is
// still lifted. With two pieces in hand, releasing the first leaves the cake at 15, because the
// second still has that z; releasing the second brings it down to 10.
void CakePiece::settleOnCake() {
    GXNode* cake = _node->parent();
    if (!cake) return;
    cake->reorderChild(_node.get(), _draggingItem->homeZ());
    // Another piece still in a hand keeps the cake above the plates and glasses.
    if (GXArray* pieces = cake->children()) {
        for (base::Object* child : *pieces) {
            auto* node = static_cast<GXNode*>(child);
            if (node != _node.get() && node->zOrder() == kLiftedZ) return;
        }
    }
    raiseCake(kCakeZ);
}

// The position is kept as well as applied, because dragStarted places the sprite by it again after
// stopping a glide.
void CakePiece::setDragPosition(CGPoint position) {
    _dragPosition = position;
    if (GXSprite* sprite = _draggingItem->bigSprite()) sprite->setPosition(position);
}

// Raises the piece among the pieces and the cake among its siblings, as either alone could leave
// the piece covered. The sprite goes to the last position given to setDragPosition, so that must
// be up to date before this call.
void CakePiece::dragStarted() {
    if (GXNode* cake = _node->parent()) cake->reorderChild(_node.get(), kLiftedZ);
    raiseCake(kLiftedZ);
    GXSprite* sprite = _draggingItem->bigSprite();
    sprite->stopAllActions();  // picked up again while it still glides home: the glide would pull it away
    sprite->setPosition(_dragPosition);
    sprite->runAction(GXScaleTo::actionWithDuration(0.1f, 1.1f).get());
}

void CakePiece::dragEnded() {
    settleOnCake();
    GXSprite* sprite = _draggingItem->bigSprite();
    // A release within 0.1 s of the lift finds the growth to 1.1 still running; left alone, it
    // would work against the shrink to 1.0 started next.
    sprite->stopAllActions();
    sprite->runAction(GXScaleTo::actionWithDuration(0.1f, 1.0f).get());
    sprite->runAction(easeOutMoveTo(0.2f, _draggingItem->homePosition()).get());
}

// The target receives the item, not the piece. A PieceSpot takes the carried sprite off the cake,
// while this object stays in CakeInPieces until removePieces, which still needs its list of
// states.
void CakePiece::droppedOnTarget() {
    settleOnCake();
    if (DropTarget* target = dragging()->droppedOnTarget()) target->setDroppedObject(_draggingItem);
    dragging()->setDisabled(true);
    dragging()->setDragStartFrame(CGRectZero);  // never picked up again
}

// The cake in pieces.

CakeInPieces::~CakeInPieces() {
    if (_eatenObserver) base::NotificationCenter::defaultCenter()->removeObserver(_eatenObserver.get());
}

bool CakeInPieces::init() {
    _node = GXNode::node();
    setPosition(AssetManager::sharedInstance()->cakePosition());
    setSize({365, 315});
    return true;
}

// Can be called again: the earlier pieces and their observer go first, so an eaten piece is not
// counted twice. Settings positions are offsets from the cake's centre: with the cake at (240,
// 160), an entry at (-40, 25) puts its piece at (200, 185).
void CakeInPieces::show() {
    removePieces();  // what was loaded ahead is for the pieces shown now: it stays
    const base::Value entries = AssetManager::sharedInstance()->cakePieces();
    auto objects = GameObjectDictionary::dictionaryWithCapacity(entries.size());
    const CGPoint cake = position();
    for (size_t i = 0; i < entries.size(); ++i) {
        const base::Value& entry = entries[i];
        std::vector<std::string> states;
        for (size_t s = 0; s < entry["states"].size(); ++s) states.push_back(entry["states"][s].stringValue());
        const CGPoint offset = CGPointFromString(entry["position"].stringValue());
        const auto z = static_cast<int32_t>(entry["z"].intValue());
        // The lookup must come before states is moved into the piece. An entry without states goes
        // straight to end(), since front() on an empty vector is undefined.
        const auto ahead = states.empty() ? _collisionPicturesAhead.end()
                                          : _collisionPicturesAhead.find(getRetinaName(states.front()));
        const host::Image* collisionPicture = ahead == _collisionPicturesAhead.end() ? nullptr : ahead->second.get();
        auto piece = CakePiece::pieceWithPosition({cake.x + offset.x, cake.y + offset.y}, z, std::move(states),
                                                  collisionPicture);
        // A refused piece takes no number. If the third of eight entries fails, the keys run from
        // cakePiece1 to cakePiece7 without a gap, which removePieces relies on when it rebuilds
        // them from the count.
        if (!piece) continue;
        _node->addChild(piece->node(), z);
        _items.push_back(piece);
        objects->setObject(piece, numberedKey(kPieceKey, _items.size()));
    }
    // Counts the pieces made, not the settings' entries: a piece that was left out can never be
    // eaten, and waiting for it would hold up the phase for ever.
    _piecesCount = static_cast<int32_t>(_items.size());
    postAddGameObjects(objects.get());
    // The block holds a weak reference, so the registration does not keep the cake alive.
    _eatenObserver = base::NotificationCenter::defaultCenter()->addObserverForName(
        kCakePieceEatenNotification, nullptr, nullptr, [weak = base::Weak<CakeInPieces>(this)](base::Notification*) {
            if (auto cake = weak.lock()) cake->pieceHasBeenEaten();
        });
}

// Fetches the textures of all states and, for each first state, its pixels too. A second call does
// nothing while answers are awaited or textures are held; if no texture could be loaded, a later
// call asks again.
void CakeInPieces::loadPicturesAhead() {
    if (_awaitedAhead > 0 || !_texturesAhead.empty()) return;  // asked already
    // Marks the answers as belonging to this request. forgetPicturesAhead raises the generation
    // and sets the count to 0, so a late answer must be ignored: it would take the count to -1 or
    // be counted against a newer request.
    const uint64_t generation = _aheadGeneration;
    const base::Value entries = AssetManager::sharedInstance()->cakePieces();
    GXTextureCache* textures = GXTextureCache::sharedTextureCache();
    GXFileUtils* files = GXFileUtils::sharedFileUtils();
    const base::Weak<CakeInPieces> weak(this);
    for (size_t i = 0; i < entries.size(); ++i) {
        const base::Value& states = entries[i]["states"];
        for (size_t s = 0; s < states.size(); ++s) {
            const std::string name = getRetinaName(states[s].stringValue());
            // Counted before the request, so that an answer given at once finds itself counted. A
            // failed load is counted down too, or the request would seem to be running for ever.
            ++_awaitedAhead;
            textures->addImageAsync(name, [weak, generation](GXTexture2D* texture) {
                const auto cake = weak.lock();
                if (!cake || cake->_aheadGeneration != generation) return;
                if (texture) cake->_texturesAhead.emplace_back(texture);
                --cake->_awaitedAhead;
            });
            // Later states are bites, shown on a plate and tapped by their box; the first is the
            // one picked up from the cake by its opaque points.
            if (s != 0) continue;
            // The whole piece's picture once more, as pixels for the collision map (as the piece
            // would read it: the device file, whatever the resolution).
            const std::string path = files->fullPathForFilenameIgnoringResolutions(name);
            if (path.empty()) continue;
            ++_awaitedAhead;
            // Reading and decoding run off the main thread. The cake is locked and its members are
            // touched only in the inner block, back on the main queue, so they need no mutex and
            // the cake is not released on a worker.
            base::DispatchQueue::globalQueue()->async([weak, generation, name, path]() mutable {
                base::Ref<host::Image> picture = host::Image::imageWithContentsOfFile(path);
                base::DispatchQueue::main()->async(
                    [weak = std::move(weak), generation, name, picture = std::move(picture)]() mutable {
                        const auto cake = weak.lock();
                        if (!cake || cake->_aheadGeneration != generation) return;
                        if (picture) cake->_collisionPicturesAhead[name] = std::move(picture);
                        --cake->_awaitedAhead;
                    });
            });
        }
    }
}

// With three pieces the count goes 3, 2, 1, and the third call goes on to the phase switch. A
// notification arriving at zero is ignored, so the switch is not posted twice.
void CakeInPieces::pieceHasBeenEaten() {
    if (_piecesCount <= 0) return;
    if (--_piecesCount > 0) return;
    const base::Ref<VDGamePhase> next = _nextPhase;
    // cleanup removes the observer whose block is making this call, and the phase switch may
    // release the cake's owner; this reference keeps the object alive until the end.
    const base::Ref<CakeInPieces> keep(this);
    cleanup();
    postSwitchToNewPhase(next.get());
}

// Unlike removePieces, which show also uses, this drops the pictures loaded ahead too.
void CakeInPieces::cleanup() {
    removePieces();
    forgetPicturesAhead();
}

void CakeInPieces::removePieces() {
    // With cleanup: a piece's unfinished action would otherwise keep it for ever.
    _node->removeAllChildrenWithCleanup(true);
    // Done before the early return below, because a show that made no pieces still registered an
    // observer.
    if (_eatenObserver) base::NotificationCenter::defaultCenter()->removeObserver(_eatenObserver.get());
    _eatenObserver = nullptr;
    if (_items.empty()) return;
    // Every state of every piece is a picture of its own, a theme's worth of textures: they leave the
    // cache with the pieces (sprites still showing one keep it), so rounds of other themes do not pile
    // them up.
    GXTextureCache* textures = GXTextureCache::sharedTextureCache();
    GXFileUtils* files = GXFileUtils::sharedFileUtils();
    // Must run before _items is cleared, as the state names are held by the pieces' items. The key
    // is built from the retina name and its standardised path.
    for (const auto& piece : _items) {
        for (const std::string& state : piece->draggingItem()->states()) {
            textures->removeTextureForKey(files->standarizePath(getRetinaName(state)));
        }
    }
    std::vector<std::string> keys;
    for (size_t i = 1; i <= _items.size(); ++i) keys.push_back(numberedKey(kPieceKey, i));
    _items.clear();
    postRemoveGameObjects(std::move(keys));
}

// Requests already under way are not stopped; raising the generation makes their answers count for
// nothing, and a new loadPicturesAhead can start from zero.
void CakeInPieces::forgetPicturesAhead() {
    ++_aheadGeneration;
    _awaitedAhead = 0;
    _collisionPicturesAhead.clear();
    // Loaded for pieces that may never have shown: out of the cache as the shown ones go.
    const auto texturesAhead = std::move(_texturesAhead);
    // A moved-from vector is not guaranteed to be empty, and loadPicturesAhead takes a non-empty
    // one to mean that the pictures were already asked for.
    _texturesAhead.clear();
    for (const auto& texture : texturesAhead) GXTextureCache::sharedTextureCache()->removeTexture(texture.get());
}

// A place where pieces are eaten.

base::Ref<PieceSpot> PieceSpot::spotWithPosition(CGPoint position, CGSize size, int32_t audioIndex) {
    auto spot = create<PieceSpot>();
    if (!spot || !spot->initWithPosition(position, size, audioIndex)) return nullptr;
    return spot;
}

bool PieceSpot::initWithPosition(CGPoint position, CGSize size, int32_t audioIndex) {
    _node = GXNode::node();
    setPosition(position);
    setSize(size);
    _fxBaseIdx = audioIndex;
    dropTarget()->setDropFrame(centredRect(position, size));
    // Dropping and tapping take turns: a free spot accepts a piece but no taps, and an occupied
    // one accepts taps but no second piece. droppedObject and the last bite in tapped switch both
    // together.
    tap()->setDisabled(true);
    return true;
}

CGRect PieceSpot::tapRect() const {
    GXSprite* big = _draggingItem ? _draggingItem->bigSprite() : nullptr;
    // Without a piece on the spot there is nothing to tap, hence the empty rectangle.
    if (!big || !big->parent()) return CGRectZero;
    const CGRect box = big->boundingBox();
    // A bite's picture that could not be read shows nothing and has no size: the piece is bitten on
    // its place then, or it could never be finished and the serving would never end.
    if (box.size.width <= 0 || box.size.height <= 0) return dropTarget()->dropFrame();
    return box;
}

// Anything but a draggable item with a big sprite is ignored and leaves the spot free. Otherwise
// the spot works on its own copy, so the bites leave the item kept by the piece unchanged.
void PieceSpot::droppedObject(base::Object* object) {
    auto* item = dynamic_cast<DraggableItem*>(object);
    if (!item || !item->bigSprite()) return;
    _draggingItem = item->copy();
    GXSprite* carried = item->bigSprite();
    GXSprite* big = _draggingItem->bigSprite();
    const CGRect frame = dropTarget()->dropFrame();
    const CGPoint c{CGRectGetMidX(frame), CGRectGetMidY(frame)};
    // The copy takes over where the carried piece was and settles on the plate.
    big->setPosition(carried->position());
    big->setScale(carried->scale());
    carried->removeFromParentAndCleanup(true);
    _draggingItem->setHomePosition(c);
    _draggingItem->setHomeNode(_node);
    _node->addChild(big);
    big->stopAllActions();
    // Both run for 0.1 s side by side, so a piece still enlarged from the drag reaches the centre
    // and its normal size together.
    big->runAction(GXSpawn::actions({easeOutMoveTo(0.1f, c).get(), GXScaleTo::actionWithDuration(0.1f, 1.0f).get()}).get());
    setDropShadow(nullptr);
    _currentStateIdx = 0;
    dropTarget()->setDisabled(true);
    tap()->setDisabled(false);
    // The lowest two bits give 0 to 3, so one of the sounds numbered 1 to 4 is played.
    AUSimpleAudio::sharedEngine()->playEffect("cake_on_plate_" + std::to_string((gameRandom() & 3) + 1) + ".caf");
}

// An occupied spot shows no shadow, even for a valid highlight. A frame that cannot be found
// leaves the shadow null, which takes away the previous one as well.
void PieceSpot::dropHighlight(const DropHighlight& highlight) {
    if (highlight && !dropTarget()->disabled()) {
        auto shadow = GXSprite::spriteWithSpriteFrameName(*highlight);
        if (shadow) {
            const CGRect frame = dropTarget()->dropFrame();
            shadow->setPosition({CGRectGetMidX(frame), CGRectGetMidY(frame)});
        }
        setDropShadow(shadow);
    } else {
        setDropShadow(nullptr);
    }
}

void PieceSpot::setDropShadow(base::Ref<GXSprite> shadow) {
    replaceDropShadow(_node.get(), _dropShadow, std::move(shadow));
}

// Replaces the picture with the next state's. With four states the drop shows state 0 and three
// taps show 1, 2 and 3; the third reaches the last index and finishes the piece. A piece with a
// single state is finished by the first tap, since the index is held at 0.
void PieceSpot::tapped() {
    auto* item = dynamic_cast<InteractiveItem*>(_draggingItem.get());
    if (!item || item->states().empty()) return;
    // The notification below may end the phase and release this spot, yet maybePlayHappySound
    // still reads a member afterwards.
    const base::Ref<PieceSpot> keep(this);
    if (GXSprite* big = item->bigSprite()) _node->removeChild(big, true);
    const auto count = static_cast<int32_t>(item->states().size());
    _currentStateIdx = std::min(_currentStateIdx + 1, count - 1);
    base::Ref<GXSprite> next = pictureAt(item->states()[static_cast<size_t>(_currentStateIdx)], position());
    item->setBigSprite(next);
    _node->addChild(next.get());
    AUSimpleAudio::sharedEngine()->playEffect(numbered("bites%i_0%i.caf", _fxBaseIdx, _currentStateIdx));
    if (_currentStateIdx == count - 1) {
        // The spot is made ready for its next piece before the notification goes out, so whatever
        // reacts to it finds the spot free.
        _currentStateIdx = 0;
        dropTarget()->setDisabled(false);
        tap()->setDisabled(true);
        base::NotificationCenter::defaultCenter()->postNotificationName(kCakePieceEatenNotification, nullptr);
        maybePlayHappySound();
    }
}

// Remainders 0 to 3 out of 0 to 9 go on, about four times in ten. The second draw picks variant 1
// or 2, such as "happy2_1.caf" for the spot with audio index 2.
void PieceSpot::maybePlayHappySound() {
    if (gameRandom() % 10 > 3) return;
    AUSimpleAudio::sharedEngine()->playEffect(numbered("happy%i_%i.caf", _fxBaseIdx, static_cast<int>((gameRandom() & 1) + 1)));
}

// The places.

bool Pieces::init() {
    _node = GXNode::node();
    return true;
}

void Pieces::show() {
    hide();
    AssetManager* assets = AssetManager::sharedInstance();
    const base::Value positions = assets->platePositions();
    const base::Value sizes = assets->valueForKey("Plate Spot Drop Area Size", "Common");
    auto objects = GameObjectDictionary::dictionaryWithCapacity(positions.size());
    // Positions and sizes are paired by index, so the size list needs an entry for each plate. The
    // number k starts at 1 and serves as key and audio index: k = 2 reads the second entries,
    // registers "pieceSpotObject2" and plays "bites2_01.caf" at the first bite of a piece with
    // several states.
    for (size_t k = 1; k <= positions.size(); ++k) {
        auto spot = PieceSpot::spotWithPosition(CGPointFromString(positions[k - 1].stringValue()),
                                                CGSizeFromString(sizes[k - 1].stringValue()), static_cast<int32_t>(k));
        _node->addChild(spot->node());
        _items.push_back(spot);
        objects->setObject(spot, numberedKey(kSpotKey, k));
    }
    postAddGameObjects(objects.get());
}

// Also called by show, so it must cope with having no spots: it then posts nothing. The keys are
// built before _items is cleared, because its size tells how many were registered.
void Pieces::hide() {
    _node->removeAllChildrenWithCleanup(true);
    if (_items.empty()) return;
    std::vector<std::string> keys;
    for (size_t k = 1; k <= _items.size(); ++k) keys.push_back(numberedKey(kSpotKey, k));
    _items.clear();
    postRemoveGameObjects(std::move(keys));
}
