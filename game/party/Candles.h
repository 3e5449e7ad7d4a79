// The candles on the cake and the room's lights: candles drop onto the cake one after another and
// light up; a touch over a flame puts its candle out (each touch blows one breath, and a swipe puts
// out what it crosses while that breath sounds), so does a blow into the microphone. The lights go
// down while the candles burn. Main thread only. "candles" and "lights" are game objects owned by the
// gameplay layer; each candle is registered as "candleObject<i>" while it stands on the cake.
#pragma once

#include <memory>
#include <vector>

#include "audio/engine/AUSoundSource.h"
#include "base/core/Observable.h"
#include "base/core/Ref.h"
#include "engine/actions/GXAnimation.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/input/GXTouchDelegateProtocol.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"
#include "game/objects/DarirGameObject.h"
#include "game/objects/ShopGameObject.h"
#include "game/party/MicBlowDetector.h"
#include "game/play/VDGamePhase.h"
#include "host/Touch.h"

// One candle: a stick standing on the cake and its flame on top. Observed: "lit".
class Candle : public DarirGameObject, public base::ObservableObject, public TapTarget {
public:
    // The side of the square touched over a flame that has no picture.
    static constexpr float kBareFlameTouchSide = 16.0f;

    // A candle at point (in the candle group's node, which stands at the cake) with the stick's
    // frame; fire and smoke are the burning and dying flame.
    [[nodiscard]] static base::Ref<Candle> candleWithPosition(CGPoint point, const std::string& frame,
                                                              GXAnimation* fire, GXAnimation* smoke);

    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] GXSprite* stick() const { return _stick.get(); }
    [[nodiscard]] GXSprite* flame() const { return _flame.get(); }
    [[nodiscard]] bool lit() const { return _lit.get(); }

    // The lower middle of the flame, where a finger puts it out, in GL coordinates; it moves with the
    // candle (a square of kBareFlameTouchSide over the flame's foot when the flame has no picture).
    // Also stored as the touch area.
    [[nodiscard]] CGRect tapRect() const override;
    [[nodiscard]] CGRect touchArea() const { return _touchArea; }

    // Shown 1.5 window heights above its place; after delay it drops in 0.2 s and lights up.
    void fallInPlaceWithDelay(float delay);
    // Burning (lit is set without announcing it).
    void lightUp();
    // A burning candle goes out: "lit" is announced, taps end, the flame smokes and goes.
    void putDown();
    void tapped() override { putDown(); }
    // After delay it flies up out of the window in 0.2 s, then completion runs (if any).
    void flyOutOfPlaceWithDelay(float delay, std::function<void()> completion = {});

private:
    bool initWithPosition(CGPoint point, const std::string& frame, GXAnimation* fire, GXAnimation* smoke);

    base::Ref<GXNode> _node;
    base::Ref<GXSprite> _stick;
    base::Ref<GXSprite> _flame;
    base::Ref<GXAnimation> _fire;
    base::Ref<GXAnimation> _smoke;
    mutable CGRect _touchArea = CGRectZero;
    base::Observable<bool> _lit{"lit", false};
};

// The candles on the cake ("candles"); while its phase lasts it takes the touches nothing else took.
class Candles : public ShopGameObject, public GXTouchOneByOneDelegate {
public:
    static constexpr float kBreathCheckSeconds = 0.3f;
    static constexpr float kMicrophoneThreshold = 0.5f;

    [[nodiscard]] static base::Ref<Candles> object() { return create<Candles>(); }
    // Asks the texture loader for the current theme's candle sheet and the flames' sheet, which show
    // then finds cached (the clean-up drops them as before).
    static void loadSheetsAhead();
    ~Candles() override;
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] const std::vector<base::Ref<Candle>>& items() const { return _items; }
    [[nodiscard]] AUSoundSource* blowingSound() const { return _blowingSound.get(); }
    [[nodiscard]] bool allowSwipe() const { return _allowSwipe; }
    [[nodiscard]] MicBlowDetector* blowDetector() const { return _blowDetector.get(); }

    // One candle per "Candle Positions" entry of the theme, dropping in 0.5 s apart.
    void show();
    // One second later the candles fly out 0.2 s apart; after the last (or at once when there are none), cleanup,
    // unless the candles were shown again meanwhile.
    void hide();
    // Takes the candles out of the game and unloads their sheets and sound.
    void cleanup();

    // A breath: the blowing sound (again from its start) and the check every 0.3 s that ends the
    // swipe once the sound has stopped.
    void makeBlowingNoise();
    void stopBlowingNoise();
    void observeBlowingNoise(float dt);

    // Each blow into the microphone puts out a candle chosen at random (one already out stays out).
    void startMicBlowingDetection();
    void stopMicBlowingDetection();

    bool gxTouchBegan(host::Touch* touch, host::TouchEvent* event) override;
    void gxTouchMoved(host::Touch* touch, host::TouchEvent* event) override;
    void gxTouchEnded(host::Touch* touch, host::TouchEvent* event) override;
    void gxTouchCancelled(host::Touch* touch, host::TouchEvent* event) override;

private:
    void putDownCandlesAt(host::Touch* touch);
    // Every candle whose flame the touch's last move crossed.
    void putDownCandlesAlong(host::Touch* touch);

    base::Ref<GXNode> _node;
    std::vector<base::Ref<Candle>> _items;
    base::Ref<AUSoundSource> _blowingSound;
    base::Ref<MicBlowDetector> _blowDetector;
    host::TouchSet _blowingTouches;  // the fingers down on the candles
    bool _allowSwipe = false;
    bool _breathScheduled = false;
    std::string _theme;  // whose candle sheet is loaded
};

// The room's lights ("lights"): a darkening over the table while the candles burn.
class Lights : public ShopGameObject {
public:
    static constexpr float kFadeSeconds = 2.0f;

    [[nodiscard]] static base::Ref<Lights> object() { return create<Lights>(); }
    // Asks the texture loader for the darkness's sheet, which turnDown then finds cached (turnUp drops
    // it as before).
    static void loadSheetAhead();
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    // The darkening fades in over 2 s.
    void turnDown();
    // The darkening fades out over 2 s and goes.
    void turnUp();

private:
    base::Ref<GXNode> _node;
};
