// The single layer of the play scene: it makes the party's game objects and phases, keeps both by
// key, runs the phase machine and routes every touch to the objects' drag and tap components,
// newest object first, or else to the receiver the current phase installed.
// Main thread only. Owned by its scene; owns its objects, phases and touch receiver.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/core/Ref.h"
#include "engine/scene/GXLayer.h"
#include "engine/scene/GXScene.h"
#include "game/objects/GameNotifications.h"
#include "game/objects/VDGameDataManager.h"
#include "game/objects/VDGameObject.h"
#include "game/play/VDGamePhase.h"

// Phase keys.
inline constexpr const char* kChooseCakePhase = "chooseCake";
inline constexpr const char* kChoosePlatesPhase = "choosePlates";
inline constexpr const char* kChoosePackagePhase = "choosePackage";
inline constexpr const char* kBlowCandlesPhase = "blowCandles";
inline constexpr const char* kServeCakePhase = "serveCake";
inline constexpr const char* kWashingPhase = "washing";
inline constexpr const char* kWaitingForRestartPhase = "waitingForRestart";
inline constexpr const char* kReturnHomePhase = "returnHome";

// What the layer makes each time it enters: its objects (with the z of their nodes) and phases in
// order, and the key of the first phase.
struct GameplayCast {
    struct Object {
        std::string key;
        std::function<base::Ref<VDGameObject>()> make;
        int32_t z = 0;
    };
    struct Phase {
        std::string key;
        std::function<base::Ref<VDGamePhase>(VDGameDataManager*)> make;
    };
    std::vector<Object> objects;
    std::vector<Phase> phases;
    std::string firstPhase;

    // The party's sixteen objects and eight phases, starting at "chooseCake".
    [[nodiscard]] static GameplayCast party();
};

class GameplayLayer : public GXLayer, public VDGameDataManager {
public:
    // A scene holding one new layer with the party's cast (or the one given).
    [[nodiscard]] static base::Ref<GXScene> scene();
    [[nodiscard]] static base::Ref<GXScene> sceneWithCast(GameplayCast cast);
    [[nodiscard]] static base::Ref<GameplayLayer> layerWithCast(GameplayCast cast);
    ~GameplayLayer() override;

    bool init() override;
    // The party's sprite sheets into the shared frame cache.
    void loadSpriteSheets();

    // Builds fresh objects and phases, enters the first phase and starts taking touches.
    void onEnter() override;
    // Stops taking touches and notifications, takes the objects' nodes away and lets go of objects
    // and phases; no phase hook runs.
    void onExit() override;

    // Leaves the current phase for phase and enters it. Null or the current phase: nothing. A
    // request made while a change is under way (from a hook) runs once that change has finished.
    void transitionToPhase(VDGamePhase* phase);

    VDGameObject* objectNamed(std::string_view key) const override;
    VDGamePhase* phaseNamed(std::string_view key) const override;
    void passTouchEventsTo(base::Object* receiver) override;
    void stopPassingTouchEvents() override;
    base::Object* dataManagerObject() override { return this; }

    // Null outside onEnter … onExit.
    [[nodiscard]] GameObjectDictionary* gameObjects() const { return _gameObjects.get(); }
    [[nodiscard]] VDGamePhase* currentPhase() const { return _currentPhase.get(); }
    [[nodiscard]] base::Object* touchDelegate() const { return _touchDelegate.get(); }

    // Drags first, then taps, newest object first; then the touch receiver.
    bool gxTouchBegan(host::Touch* touch, host::TouchEvent* event) override;
    void gxTouchMoved(host::Touch* touch, host::TouchEvent* event) override;
    void gxTouchEnded(host::Touch* touch, host::TouchEvent* event) override;
    void gxTouchCancelled(host::Touch* touch, host::TouchEvent* event) override;

private:
    void addGameObjects(base::Notification* notification);
    void removeGameObjects(base::Notification* notification);
    void changePhaseNotification(base::Notification* notification);
    // The objects that may hold touches, newest first: those in the game, then those taken out
    // while a drag or tap of theirs was under way (so that it still ends).
    std::vector<base::Ref<VDGameObject>> touchableObjects() const;
    void forgetDepartedObjects();
    // Ends (or cancels) a touch at the object that claimed it; false when none did.
    bool finishTouch(host::Touch* touch, bool cancelled);
    GXTouchOneByOneDelegate* touchReceiver(int32_t methodBit) const;

    GameplayCast _cast;
    base::Ref<GameObjectDictionary> _gameObjects;
    std::map<std::string, base::Ref<VDGamePhase>, std::less<>> _gamePhases;
    base::Ref<VDGamePhase> _currentPhase;
    base::Ref<base::Object> _touchDelegate;
    std::vector<base::Ref<VDGameObject>> _departed;
    std::vector<base::Ref<GXNode>> _castNodes;  // the nodes of the objects made on entering
    std::deque<base::Ref<VDGamePhase>> _pendingPhases;
    bool _changingPhase = false;
};
