/*
 * Runs the candle phase from the first falling candle to the unloading of its pictures.
 * Candles::show loads the sheets, builds the candles and starts their fall, and each candle lights
 * itself on landing. Touches, swipes and microphone blows all end in Candle::putDown, which
 * announces the change, so an observer may end the phase in the middle of a loop over the candles.
 * hide works later through delayed blocks on its own copy of the list and calls cleanup only if
 * show has not run again. The lights are independent of the candles: turnDown adds a dark sprite
 * and turnUp fades it out.
 */
#include "game/party/Candles.h"

#include <algorithm>

#include "audio/AUSimpleAudio.h"
#include "audio/engine/AUSoundSource.h"
#include "engine/actions/GXActionEase.h"
#include "engine/actions/GXAnimate.h"
#include "engine/actions/GXCallBlock.h"
#include "engine/actions/GXDelayTime.h"
#include "engine/actions/GXFadeTo.h"
#include "engine/actions/GXMoveBy.h"
#include "engine/actions/GXRepeatForever.h"
#include "engine/actions/GXSequence.h"
#include "engine/director/GXDirector.h"
#include "engine/textures/GXSpriteFrameCache.h"
#include "engine/textures/GXTextureCache.h"
#include "engine/timing/GXScheduler.h"
#include "game/assets/AssetManager.h"
#include "game/objects/GameNotifications.h"
#include "game/party/PartySupport.h"
#include "game/support/DelayedBlocks.h"
#include "game/support/GameRandom.h"
#include "game/support/NumberedAnimations.h"
#include "game/support/UniversalResources.h"

namespace {

constexpr const char* kLightSheet = "Candlelight.plist";
constexpr const char* kMaskSheet = "Mask.plist";
constexpr const char* kBlowingSound = "blowing_long.caf";
constexpr const char* kCandleKey = "candleObject%i";

float windowHeight() { return GXDirector::sharedDirector()->winSize().height; }

std::string candleSheet(const std::string& theme) { return theme + "/Candle.plist"; }

// Whether the segment from a to b passes through the rectangle (clipped against each edge in turn).
bool segmentMeetsRect(CGPoint a, CGPoint b, CGRect r) {
    // enter and leave are the fractions of the way from a to b between which the point is inside
    // the edges checked so far. From (0, 0) to (10, 0) with a rectangle at x 4 to 6 and y -1 to 1
    // they become 0.4 and 0.6, a hit; at x 12 to 14 enter is 1.2, past leave at 1, a miss.
    float enter = 0, leave = 1;
    const float d[2] = {b.x - a.x, b.y - a.y};
    const float lo[2] = {CGRectGetMinX(r) - a.x, CGRectGetMinY(r) - a.y};
    const float hi[2] = {CGRectGetMaxX(r) - a.x, CGRectGetMaxY(r) - a.y};
    for (int axis = 0; axis < 2; ++axis) {
        // No movement along this axis, so nothing to divide by: the start must already lie between
        // the two edges. A finger that did not move at all is thereby tested as a single point.
        if (d[axis] == 0) {
            if (lo[axis] > 0 || hi[axis] < 0) return false;
            continue;
        }
        float t0 = lo[axis] / d[axis], t1 = hi[axis] / d[axis];
        // Moving towards smaller values meets the far edge first: from x 10 to 0 the edges 4 and 6
        // give 0.6 and 0.4, which must change places.
        if (t0 > t1) std::swap(t0, t1);
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        if (enter > leave) return false;
    }
    return true;
}

}  // namespace

// One candle.

base::Ref<Candle> Candle::candleWithPosition(CGPoint point, const std::string& frame, GXAnimation* fire,
                                             GXAnimation* smoke) {
    auto candle = create<Candle>();
    if (!candle || !candle->initWithPosition(point, frame, fire, smoke)) return nullptr;
    return candle;
}

bool Candle::initWithPosition(CGPoint point, const std::string& frame, GXAnimation* fire, GXAnimation* smoke) {
    listObservables({&_lit});
    _stick = GXSprite::spriteWithSpriteFrameName(frame);
    _flame = GXSprite::spriteWithSpriteFrameName("light/light_1.png");
    if (!_stick || !_flame) return false;
    _fire = base::Ref<GXAnimation>(fire);
    _smoke = base::Ref<GXAnimation>(smoke);
    // The node stands at the point; stick and flame are placed inside it, so the point counts once.
    _node = GXNode::node();
    _node->setPosition(point);
    // Anchored at its foot, the stick rises from the node's origin. A stick 40 high therefore has
    // its top at (0, 40), where the flame is placed.
    _stick->setAnchorPoint({0.5f, 0});
    _stick->setPosition(CGPointZero);
    _stick->setVisible(false);
    _flame->setAnchorPoint({0.45f, 0.11f});
    _flame->setPosition({0, _stick->contentSize().height});
    _flame->setVisible(false);
    _node->addChild(_stick.get());
    _node->addChild(_flame.get());
    // The object's position stays the resting place while the node travels; the fall and the
    // flight both work out their ends from it.
    setPosition(point);
    setSize(_stick->contentSize());
    dragging()->setDragStartPosition(point);
    return true;
}

CGRect Candle::tapRect() const {
    // The flame's box in the candle's node, converted through the node as it stands now (falling or
    // in place): the box's lower middle, half as wide and a third as high.
    const CGRect box = _flame->boundingBox();
    if (box.size.width <= 0 || box.size.height <= 0) {
        // A flame without a picture (its frames missing) still burns: a fingertip's square where it
        // stands puts it out, or no touch could and the candles would never end.
        const CGPoint foot = _flame->position();
        const CGPoint world = _node->convertToWorldSpace({foot.x - kBareFlameTouchSide / 2, foot.y});
        _touchArea = CGRectMake(world.x, world.y, kBareFlameTouchSide, kBareFlameTouchSide);
        return _touchArea;
    }
    // The area runs from 0.2 to 0.7 of the width, so its middle, 0.45, falls on the flame's
    // anchor. A box 40 wide and 60 high gives an area 20 wide and 19.8 high, starting 8 in from
    // the left. Only the origin is converted, so the size holds as long as the nodes are not
    // scaled or rotated.
    const CGPoint origin{box.origin.x + 0.2f * box.size.width, box.origin.y};
    const CGPoint world = _node->convertToWorldSpace(origin);
    _touchArea = CGRectMake(world.x, world.y, 0.5f * box.size.width, 0.33f * box.size.height);
    return _touchArea;
}

void Candle::fallInPlaceWithDelay(float delay) {
    _stick->setVisible(true);
    const CGPoint place = position();
    _node->setPosition({place.x, place.y + 1.5f * windowHeight()});
    const base::Ref<Candle> self(this);
    // The candle owns the node, the node its action and the action this block, so a strong
    // reference in the block would close a circle for as long as the action lasts.
    _node->runAction(GXSequence::actions(
                         {GXDelayTime::actionWithDuration(delay).get(),
                          GXEaseIn::actionWithAction(GXMoveTo::actionWithDuration(0.2f, place).get(), 0.5f).get(),
                          GXCallBlock::actionWithBlock([weak = base::Weak<Candle>(this)] {
                              if (auto candle = weak.lock()) candle->lightUp();
                          }).get()})
                         .get());
}

void Candle::lightUp() {
    _lit.setSilently(true);
    _stick->setVisible(true);
    _flame->setVisible(true);
    if (_fire) _flame->runAction(GXRepeatForever::actionWithAction(GXAnimate::actionWithAnimation(_fire.get()).get()).get());
}

void Candle::putDown() {
    // Tap, swipe and microphone may all call this without checking: a candle already out, or still
    // falling and not yet lit, is left as it is.
    if (!_lit.get()) return;
    // Observers told of the change may drop the last reference to this candle, and the lines after
    // it still use its members.
    const base::Ref<Candle> keep(this);
    _lit.set(false);
    tap()->setDisabled(true);
    _flame->stopAllActions();
    std::vector<base::Ref<GXFiniteTimeAction>> steps;
    if (_smoke) steps.push_back(GXAnimate::actionWithAnimation(_smoke.get()));
    // The flame leaves the node but _flame still holds it, so tapRect can go on asking a candle
    // that is out. Without smoke this is the only step and the flame vanishes at once.
    steps.push_back(GXCallBlockN::actionWithBlock([](GXNode* node) { node->removeFromParentAndCleanup(true); }));
    _flame->runAction(GXSequence::actionWithArray(steps).get());
}

void Candle::flyOutOfPlaceWithDelay(float delay, std::function<void()> completion) {
    const CGPoint place = position();
    const CGPoint away{place.x, place.y + 1.5f * windowHeight()};
    // The sequence takes a last action either way; without a completion a one-second pause fills
    // the place. The completion hangs on the node's action, so it does not run if the node is
    // cleaned up before the flight ends.
    base::Ref<GXFiniteTimeAction> last = completion ? base::Ref<GXFiniteTimeAction>(GXCallBlock::actionWithBlock(std::move(completion)))
                                                    : base::Ref<GXFiniteTimeAction>(GXDelayTime::actionWithDuration(1.0f));
    _node->runAction(GXSequence::actions(
                         {GXDelayTime::actionWithDuration(delay).get(),
                          GXEaseOut::actionWithAction(GXMoveTo::actionWithDuration(0.2f, away).get(), 0.5f).get(),
                          last.get()})
                         .get());
}

// The candles on the cake.

Candles::~Candles() {
    if (_blowDetector) _blowDetector->stop();
}

bool Candles::init() {
    _node = GXNode::node();
    _node->setPosition(AssetManager::sharedInstance()->cakePosition());
    // This is the same cake position CakeSpot stands at, so the candles' points count from there.
    setPosition(_node->position());
    return true;
}

void Candles::loadSheetsAhead() {
    GXTextureCache* textures = GXTextureCache::sharedTextureCache();
    loadTextureOfSheetAsyncUniversal(textures, candleSheet(AssetManager::sharedInstance()->currentTheme()));
    loadTextureOfSheetAsyncUniversal(textures, kLightSheet);
}

void Candles::show() {
    GXSpriteFrameCache* cache = GXSpriteFrameCache::sharedSpriteFrameCache();
    // Remembered because the current theme may have changed by the time cleanup unloads this
    // sheet.
    _theme = AssetManager::sharedInstance()->currentTheme();
    addSpriteFramesWithFileUniversal(cache, candleSheet(_theme));
    addSpriteFramesWithFileUniversal(cache, kLightSheet);
    const base::Ref<GXAnimation> fire = animationWithFrame("light/light_", 18, 0.05f);
    const base::Ref<GXAnimation> smoke = animationWithFrame("smoke/smoke_", 29, 0.1f);
    const base::Value positions = AssetManager::sharedInstance()->candlePositions();
    auto objects = GameObjectDictionary::dictionaryWithCapacity(positions.size());
    // Candles of an earlier show that are still flying out live on in the copy held by hide's
    // blocks, which also take their nodes away.
    _items.clear();
    for (size_t i = 0; i < positions.size(); ++i) {
        auto candle = Candle::candleWithPosition(CGPointFromString(positions[i].stringValue()), "candle.png",
                                                 fire.get(), smoke.get());
        if (!candle) continue;
        _node->addChild(candle->node());
        _items.push_back(candle);
        // Numbered by the candles actually made, not by i: if the second of three positions fails,
        // the keys carry 1 and 2. cleanup counts from 1 to the list's size and depends on there
        // being no gap.
        objects->setObject(candle, numberedKey(kCandleKey, _items.size()));
    }
    postAddGameObjects(objects.get());
    // The fifth candle, i = 4, starts to fall after 2 s and is lit at about 2.2 s.
    for (size_t i = 0; i < _items.size(); ++i) _items[i]->fallInPlaceWithDelay(0.5f * static_cast<float>(i));
    _blowingSound = AUSimpleAudio::sharedEngine()->soundSourceForFile(kBlowingSound);
}

void Candles::hide() {
    _blowingTouches.clear();  // their ends no longer come here
    stopBlowingNoise();
    stopMicBlowingDetection();
    // The delayed blocks use this copy, so a show in the meantime cannot mix new candles into the
    // flight. Comparing it with _items at the end tells whether that happened.
    const std::vector<base::Ref<Candle>> items = _items;
    const base::Weak<Candles> weak(this);
    performBlockAfterDelay(
        [items, weak] {
            // No candle to fly out: nothing else would end with the clean-up.
            if (items.empty()) {
                if (auto candles = weak.lock(); candles && candles->_items.empty()) candles->cleanup();
                return;
            }
            for (size_t i = 0; i < items.size(); ++i) {
                std::function<void()> completion;
                // The last candle has the longest delay, so the others are out of the window when
                // its completion runs. With five candles it leaves at 0.8 s and is gone at 1 s.
                if (i + 1 == items.size()) {
                    completion = [weak, items] {
                        const auto candles = weak.lock();
                        if (!candles) return;
                        for (const auto& candle : items) candle->node()->removeFromParentAndCleanup(true);
                        // Shown again meanwhile: the new candles, and the sheets they burn with, stay.
                        if (candles->_items == items) candles->cleanup();
                    };
                }
                items[i]->flyOutOfPlaceWithDelay(0.2f * static_cast<float>(i), std::move(completion));
            }
        },
        1.0);
}

// Leaves the candles' nodes alone; hide's completion removes them before it calls this. A second
// call finds no keys and an empty theme, so nothing is posted or unloaded twice.
void Candles::cleanup() {
    std::vector<std::string> keys;
    for (size_t i = 1; i <= _items.size(); ++i) keys.push_back(numberedKey(kCandleKey, i));
    if (!keys.empty()) postRemoveGameObjects(std::move(keys));
    _items.clear();
    if (!_theme.empty()) {
        GXSpriteFrameCache* frames = GXSpriteFrameCache::sharedSpriteFrameCache();
        GXTextureCache* textures = GXTextureCache::sharedTextureCache();
        for (const std::string& sheet : {candleSheet(_theme), std::string(kLightSheet)}) {
            removeSpriteFramesFromFileUniversal(frames, sheet);
            removeTextureFromFileUniversal(textures, sheet);
        }
        _theme.clear();
    }
    stopBlowingNoise();
    _blowingSound = nullptr;
}

void Candles::makeBlowingNoise() {
    if (_blowingSound) _blowingSound->play();
    GXScheduler::sharedScheduler()->scheduleSelector(gxSelector(&Candles::observeBlowingNoise), this,
                                                     kBreathCheckSeconds, false);
    // Lets stopBlowingNoise be called at any time, whether or not a breath is under way.
    _breathScheduled = true;
}

void Candles::stopBlowingNoise() {
    if (_blowingSound) _blowingSound->stop();
    if (_breathScheduled) {
        GXScheduler::sharedScheduler()->unscheduleSelector(gxSelector(&Candles::observeBlowingNoise), this);
        _breathScheduled = false;
    }
}

void Candles::observeBlowingNoise(float) {
    // A sound that could not be had counts as finished, so the swipe then ends at the first check.
    // As the sound is only polled, a swipe can outlast it by up to 0.3 s.
    if (!_blowingSound || !_blowingSound->isPlaying()) _allowSwipe = false;
}

void Candles::startMicBlowingDetection() {
    stopMicBlowingDetection();
    _blowDetector = MicBlowDetector::detector();
    // Held weakly because this object owns the detector that keeps the block. The test for an
    // empty list also guards the remainder below against dividing by zero.
    _blowDetector->setOnBlow([weak = base::Weak<Candles>(this)] {
        auto candles = weak.lock();
        if (!candles || candles->_items.empty()) return;
        // The draw covers candles that are out or still falling, where putDown changes nothing, so
        // it can take more blows than there are candles. The copied reference outlasts any change
        // to _items that the announcement sets off.
        const base::Ref<Candle> candle = candles->_items[gameRandom() % candles->_items.size()];
        candle->putDown();
    });
    _blowDetector->setThreshold(kMicrophoneThreshold);
    _blowDetector->start();
}

void Candles::stopMicBlowingDetection() {
    if (!_blowDetector) return;
    _blowDetector->stop();
    // Should something else still hold the detector, it can no longer put out candles.
    _blowDetector->setOnBlow(nullptr);
    _blowDetector = nullptr;
}

void Candles::putDownCandlesAt(host::Touch* touch) {
    const CGPoint p = GXDirector::sharedDirector()->convertTouchToGL(touch);
    const std::vector<base::Ref<Candle>> items = _items;  // a candle going out may end the phase
    for (const auto& candle : items) {
        // The loop goes on after a hit, so one touch puts out each of several overlapping flames.
        if (CGRectContainsPoint(candle->tapRect(), p)) candle->putDown();
    }
}

void Candles::putDownCandlesAlong(host::Touch* touch) {
    GXDirector* director = GXDirector::sharedDirector();
    const host::Point was = touch->previousLocationInView(touch->view());
    const CGPoint from = director->convertToGL(CGPoint{was.x, was.y});
    const CGPoint to = director->convertTouchToGL(touch);
    const std::vector<base::Ref<Candle>> items = _items;  // a candle going out may end the phase
    for (const auto& candle : items) {
        // The whole path counts, not just its ends: a finger going from x 100 to 300 in one event
        // crosses a flame at 190 to 210 though neither reading lies on it.
        if (segmentMeetsRect(from, to, candle->tapRect())) candle->putDown();
    }
}

bool Candles::gxTouchBegan(host::Touch* touch, host::TouchEvent*) {
    // Putting out a candle may end the phase and release this object while the method is still
    // running.
    const base::Ref<Candles> keep(this);
    if (!host::containsTouch(_blowingTouches, touch)) _blowingTouches.emplace_back(touch);
    makeBlowingNoise();
    _allowSwipe = true;
    // Comes last because it may end the phase: a hide set off from here then stops the breath
    // begun above, instead of the breath starting after it.
    putDownCandlesAt(touch);
    // Touches that miss the flames are taken too, so a swipe can begin beside the cake.
    return true;
}

void Candles::gxTouchMoved(host::Touch* touch, host::TouchEvent*) {
    const base::Ref<Candles> keep(this);
    // Every flame the finger passed over since the last reading, however fast it swiped.
    if (_allowSwipe) putDownCandlesAlong(touch);
}

void Candles::gxTouchEnded(host::Touch* touch, host::TouchEvent*) {
    host::forgetTouch(_blowingTouches, touch);
    // Another finger still down blows on: the breath ends with the last one.
    if (!_blowingTouches.empty()) return;
    _allowSwipe = false;
    stopBlowingNoise();
}

// A cancelled finger has to leave the set as well, or the breath would go on waiting for it.
void Candles::gxTouchCancelled(host::Touch* touch, host::TouchEvent* event) { gxTouchEnded(touch, event); }

// The lights.

bool Lights::init() {
    _node = GXNode::node();
    return true;
}

void Lights::loadSheetAhead() { loadTextureOfSheetAsyncUniversal(GXTextureCache::sharedTextureCache(), kMaskSheet); }

void Lights::turnDown() {
    addSpriteFramesWithFileUniversal(GXSpriteFrameCache::sharedSpriteFrameCache(), kMaskSheet);
    auto dark = GXSprite::spriteWithSpriteFrameName("Table_dark.png");
    if (!dark) return;
    const CGSize win = GXDirector::sharedDirector()->winSize();
    dark->setPosition({win.width / 2, win.height / 2});
    // The fade runs from the opacity the sprite has when it starts, so it must begin fully
    // transparent.
    dark->setOpacity(0);
    _node->addChild(dark.get());
    dark->runAction(GXFadeTo::actionWithDuration(kFadeSeconds, 255).get());
}

void Lights::turnUp() {
    const auto children = _node->children();
    if (!children || children->count() == 0) return;
    auto* last = dynamic_cast<GXNode*>(children->lastObject());
    if (!last) return;
    // Ends a fade-in still under way, which would otherwise work against the fade-out. Turned up
    // after 1 s, the darkness goes from about half opacity to 0, still over the full 2 s.
    last->stopAllActions();
    last->runAction(GXSequence::actions({GXFadeTo::actionWithDuration(kFadeSeconds, 0).get(),
                                         GXCallBlockN::actionWithBlock([](GXNode* node) {
                                             node->removeFromParentAndCleanup(true);
                                             // The sheet is unloaded only once the sprite drawn
                                             // from it is gone. Nothing here touches node after
                                             // its removal, which may free it.
                                             removeSpriteFramesFromFileUniversal(
                                                 GXSpriteFrameCache::sharedSpriteFrameCache(), kMaskSheet);
                                             removeTextureFromFileUniversal(GXTextureCache::sharedTextureCache(),
                                                                            kMaskSheet);
                                         }).get()})
                        .get());
}
