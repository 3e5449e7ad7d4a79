// The base of scene transitions: a scene the director runs while the outgoing and the incoming
// scene are shown together, which then replaces itself by the incoming scene.
// Director's thread only. Holds both scenes until it goes; used once.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "base/core/Ref.h"
#include "engine/actions/GXAction.h"
#include "engine/actions/GXFiniteTimeAction.h"
#include "engine/scene/GXScene.h"

// The tag of the colour layer the fade transitions add to themselves.
inline constexpr int32_t kSceneFade = static_cast<int32_t>(0xFADEFADE);

class GXTransitionScene : public GXScene {
public:
    // The running scene (if any) goes out, scene comes in. Null when scene is null or already running.
    static base::Ref<GXTransitionScene> transitionWithDuration(float duration, GXScene* scene) {
        return create<GXTransitionScene>(duration, scene);
    }
    virtual bool initWithDuration(float duration, GXScene* scene);
    [[nodiscard]] bool isTransitionScene() const override { return true; }
    [[nodiscard]] GXScene* settledScene() override { return _inScene.get(); }

    [[nodiscard]] GXScene* inScene() const { return _inScene.get(); }
    [[nodiscard]] GXScene* outScene() const { return _outScene.get(); }
    [[nodiscard]] float duration() const { return _duration; }
    [[nodiscard]] bool isInSceneOnTop() const { return _inSceneOnTop; }

    // Called by the initializer: decides which scene draws over the other (base: incoming on top).
    virtual void sceneOrder() { _inSceneOnTop = true; }
    // Puts both scenes back in place and switches to the incoming scene at the next scheduler tick.
    void finish();
    void hideOutShowIn();
    // The scheduled switch; dt is ignored.
    void setNewScene(float dt);

    void draw() override;
    void onEnter() override;
    void onExit() override;
    void cleanup() override;

protected:
    // What transitionWithDuration does for a subclass T without parameters of its own.
    template <class T>
    static base::Ref<T> create(float duration, GXScene* scene) {
        auto transition = base::make<T>();
        if (!transition->initWithDuration(duration, scene)) return nullptr;
        return transition;
    }

    // Runs an action of the transition on one of its scenes; one still running when the transition
    // is cleaned up unfinished (the director ended or replaced it) is stopped, so it lets go of the
    // transition and its scenes.
    void runOnScene(GXScene* scene, GXAction* action);
    // Runs `ending`, whose last steps call finish, on the outgoing scene; without one the incoming
    // scene waits as long and finishes.
    void runEndingOnOutScene(GXFiniteTimeAction* ending);
    // An instant action calling finish.
    base::Ref<GXFiniteTimeAction> finishAction();

    base::Ref<GXScene> _inScene;
    base::Ref<GXScene> _outScene;  // null when nothing was running
    float _duration = 0;
    bool _inSceneOnTop = true;
    bool _sendCleanupToScene = false;  // the director's cleanup flag when the transition came in
    bool _switched = false;            // it asked the director for its incoming scene
    bool _inSceneLeft = false;         // it went without handing over to its incoming scene

private:
    std::vector<std::pair<base::Ref<GXScene>, base::Ref<GXAction>>> _sceneActions;
};
