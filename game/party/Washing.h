// Washing up: a tub slides up from the bottom edge, the cake plate, the plates and the glasses lie on
// the table as dirty dishes, and each one carried (or slid by tilting the device) into the tub sinks
// into the foam with a splash. After the last one the tub slides away and the next phase follows.
// Main thread only (tilt readings included). "washingTray" is a game object owned by the gameplay
// layer; it owns the dishes ("dirtyDishObject<i>") and is the accelerometer's delegate while tilting.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "audio/engine/AUSoundSource.h"
#include "base/core/Ref.h"
#include "engine/actions/GXAction.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"
#include "game/objects/DarirGameObject.h"
#include "game/play/VDGamePhase.h"
#include "host/Accelerometer.h"

class DirtyDish : public DarirGameObject {
public:
    // node (taken off the table) is moved to position (GL); the dish is picked up within frame's size
    // around it and slides slipFactor points per tilt reading at full tilt.
    [[nodiscard]] static base::Ref<DirtyDish> dishWithNode(base::Ref<GXNode> node, CGPoint position, CGRect frame,
                                                           float slipFactor);

    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] float slipFactor() const { return _slipFactor; }
    [[nodiscard]] bool drowned() const { return _drowned; }
    void setDrowned(bool drowned) { _drowned = drowned; }

    void updateDragFrameFromPosition();
    void setDragPosition(CGPoint position);
    void dragPositionChanged(CGPoint position) override;
    void dragStarted() override;
    void dragEnded() override;
    void droppedOnTarget() override;
    void dragHoverStarted() override;
    void dragHoverEnded() override;

private:
    bool initWithNode(base::Ref<GXNode> node, CGPoint position, CGRect frame, float slipFactor);

    base::Ref<GXNode> _node;
    base::Ref<HoverTarget> _hovering;
    float _slipFactor = 0;
    bool _drowned = false;
};

class WashingTray : public DarirGameObject, public host::AccelerometerDelegate {
public:
    static constexpr double kTiltInterval = 0.04;
    // The height of a tub whose pictures are missing (its sheet could not be read): a fingertip's, as a bare
    // button's side, so that dishes can still be carried into it.
    static constexpr float kBareTubHeight = 44.0f;

    [[nodiscard]] static base::Ref<WashingTray> object() { return create<WashingTray>(); }
    // Asks the texture loader for the tub's sheet texture, which the tub's showing then finds cached
    // (its clean-up drops it as before).
    static void loadSheetAhead();
    ~WashingTray() override;
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] GXNode* container() const { return _container.get(); }
    [[nodiscard]] GXSprite* trayBody() const { return _trayBody.get(); }
    [[nodiscard]] const std::vector<base::Ref<DirtyDish>>& dirtyObjects() const { return _dirtyObjects; }
    [[nodiscard]] int32_t drownedCount() const { return _drownedCount; }
    [[nodiscard]] AUSoundSource* bubbleSound() const { return _bubbleSound.get(); }
    [[nodiscard]] bool bubbling() const { return _bubbles1 && _bubbles1->parent(); }

    void initTrayBody();
    void initTrayItems();
    // Slides the tub up over 0.5 s, then runs continuation. A tub still there (its hide still sliding) goes first.
    void showWithContinuation(std::function<void()> continuation);
    // Slides the tub down over 0.5 s (bubbles and their sound stop at once), then cleans up.
    void hide();
    void cleanup();
    void addDirtyObject(DirtyDish* dish);
    // The dish sinks with a splash; the last one hides the tub 1 s later and asks for the next phase
    // 1.5 s later, both only while the washing visit that turned gravity on is still the current one.
    // A dish already sinking is not counted again.
    void drownDish(DirtyDish* dish);
    void transitionToPhase(VDGamePhase* phase);
    [[nodiscard]] static base::Ref<GXAction> getBubbleFxAction();
    void startBubbles();
    void stopBubbles();
    // Tilting slides the dishes, smoothed from rest; the round's end leads to phase. The phase current
    // now (the washing) is the visit the round's end belongs to.
    void turnGravityOnWithNextPhase(VDGamePhase* phase);
    void turnGravityOff();

    void dropHighlight(const DropHighlight& highlight) override;
    // A dish let go in the tub (its node) sinks like one carried over it.
    void droppedObject(base::Object* object) override;
    void hoverEnter() override;
    void accelerometerDidAccelerate(host::Accelerometer* accelerometer, const host::Acceleration& acceleration) override;

private:
    base::Ref<GXNode> _node;
    base::Ref<GXNode> _container;
    base::Ref<GXSprite> _trayBody;
    base::Ref<GXSprite> _bubbles1;
    base::Ref<GXSprite> _bubbles2;
    base::Ref<AUSoundSource> _bubbleSound;
    std::vector<base::Ref<DirtyDish>> _dirtyObjects;
    base::Ref<VDGamePhase> _nextPhase;
    PhaseVisit _washing;
    int32_t _drownedCount = 0;
    float _smoothX = 0;
    float _smoothY = 0;
    bool _sheetLoaded = false;
};
