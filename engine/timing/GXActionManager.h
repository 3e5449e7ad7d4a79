// Runs every action of every target: keeps each target's actions in order, steps
// them once a tick and removes those that are done. Main thread only. Owned by
// the director; retains each running action and each target that has actions.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/core/Ref.h"
#include "engine/scene/GXArray.h"
#include "engine/timing/GXSelector.h"

class GXAction;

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
    // One target's running actions. Entries sit in one array in the order of their targets' first
    // actions, so that a tick walks them in place; one removed stays, marked, until the array is
    // compacted outside any walk. A target's only action is held in the entry itself.
    struct Entry {
        Entry() = default;
        Entry(Entry&& other) noexcept { *this = std::move(other); }
        Entry& operator=(Entry&& other) noexcept;

        gxArray actions{0, 1, &single};  // the target's actions, each retained, in order of addition
        base::Object* single = nullptr;   // the items while one slot is enough
        uint32_t actionIndex = 0;         // the action being stepped
        bool currentActionSalvaged = false;
        bool paused = false;
        bool removed = false;
        GXAction* currentAction = nullptr;
        base::Object* target = nullptr;  // retained while the entry is live
    };
    static constexpr uint32_t kNoEntry = UINT32_MAX;

    [[nodiscard]] uint32_t entryOf(const base::Object* target) const;
    void removeActionAtIndex(uint32_t index, uint32_t entry);
    void deleteHashElement(uint32_t entry);
    static void actionAllocWithHashElement(Entry& entry);
    // Drops removed entries once they are many, when no walk is under way.
    void compact();

    std::vector<Entry> _entries;
    std::unordered_map<const base::Object*, uint32_t> _entryOfTarget;  // live entries only
    uint32_t _removedEntries = 0;
    uint32_t _walks = 0;  // update() and removeAllActions() under way
    uint32_t _currentTarget = kNoEntry;
    bool _currentTargetSalvaged = false;
};
