// Runs every action of every target: keeps each target's actions in order, steps
// them once a tick and removes those that are done. Main thread only. Owned by
// the director; retains each running action and each target that has actions.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/Ref.h"
#include "engine/timing/GXSelector.h"

class GXAction;
struct GXActionHashElement;

class GXActionManager : public base::Object {
public:
    GXActionManager() = default;
    ~GXActionManager() override;
    // Older name of the shared director's action manager.
    static GXActionManager* sharedManager();

    // Starts the action on the target. A target that already has actions keeps
    // its own paused flag. A null action or target is ignored.
    void addAction(GXAction* action, base::Object* target, bool paused);
    void removeAllActions();
    void removeAllActionsFromTarget(base::Object* target);
    // Found through the action's original target. A removed action gets no stop().
    void removeAction(GXAction* action);
    // The first action of the target with that tag whose original target is the target.
    void removeActionByTag(int32_t tag, base::Object* target);
    // The first action of the target with that tag (its original target is not compared).
    [[nodiscard]] GXAction* getActionByTag(int32_t tag, base::Object* target) const;
    [[nodiscard]] uint32_t numberOfRunningActionsInTarget(base::Object* target) const;

    void pauseTarget(base::Object* target);
    void resumeTarget(base::Object* target);
    // Pauses every running target and answers them, for resumeTargets.
    GXTargetSet pauseAllRunningActions();
    void resumeTargets(const GXTargetSet& targets);

    // Steps every action of every unpaused target (targets in the order they
    // got their first action); a done action is stopped and removed. dt in seconds.
    void update(float dt);

    [[nodiscard]] std::string description() const override;

private:
    void removeActionAtIndex(uint32_t index, GXActionHashElement* element);
    void deleteHashElement(GXActionHashElement* element);
    static void actionAllocWithHashElement(GXActionHashElement* element);

    GXActionHashElement* _targets = nullptr;
    GXActionHashElement* _currentTarget = nullptr;
    bool _currentTargetSalvaged = false;
};
