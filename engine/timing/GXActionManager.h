// Runs every action of every target: keeps each target's actions in order, steps
// them once a tick and removes those that are done. Main thread only. Owned by
// the director; retains each running action and each target that has actions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "engine/scene/GXArray.h"
#include "engine/timing/detail/TargetIndexMap.h"
#include "engine/timing/GXSelector.h"

class GXAction;
class GXActionInterval;
class GXRepeatForever;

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
        base::Object* target = nullptr;  // retained while the entry is live
        bool paused = false;
        bool removed = false;
    };
    static constexpr uint32_t kNoEntry = gx::detail::TargetIndexMap::kAbsent;

    [[nodiscard]] uint32_t entryOf(const base::Object* target) const;
    void removeActionAtIndex(uint32_t index, uint32_t entry);
    void deleteHashElement(uint32_t entry);
    static void actionAllocWithHashElement(Entry& entry);
    // Drops removed entries once they are many, when no walk is under way.
    void compact();

    // Works out the entry's inner action in place again; called after every change to the entry.
    void entryChanged(uint32_t entry);
    void allEntriesChanged();

    // The tick's walk of entries from that one on whose inner actions are stepped in place; stops
    // at the first other one or after a step that changed something. Answers where it stopped.
    uint32_t stepInPlaceFrom(uint32_t entry, float dt);
    // The tick's walk of one entry, through every action's own step.
    void walkEntry(uint32_t entry, float dt);
    // Steps the current entry's actions from _currentIndex on.
    void stepActionsFrom(uint32_t entry, float dt);
    // After the current action's step: releases it if it was removed meanwhile, or stops and
    // removes it when done.
    void finishStep(GXAction* action);
    // Lets the current entry go if it was emptied during the walk.
    void finishEntry(uint32_t entry);

    std::vector<Entry> _entries;
    // Beside each entry: while its target, running, has one action and it is a plain
    // repeat-forever of an interval action that both keep their own steps, that inner action,
    // which the tick then steps in place without the repeat, and the repeat, which restarts its
    // cycles; nulls otherwise. Apart from the entries so that the tick streams 16 bytes a target,
    // and one longer than they are, ending with nulls, so that its walk needs no other bound.
    struct InPlace {
        GXActionInterval* inner = nullptr;
        GXRepeatForever* repeat = nullptr;
    };
    std::vector<InPlace> _inPlace{InPlace{}};
    gx::detail::TargetIndexMap _entryOfTarget;  // live entries only
    uint32_t _removedEntries = 0;
    uint32_t _walks = 0;  // update() and removeAllActions() under way
    uint32_t _innerActionChangesSeen = 0;
    // The entry being walked by the tick, and in it the action being stepped (the index may wrap
    // below zero when that action is removed; the walk's increment wraps it back). Between
    // entries the index is 0.
    uint32_t _currentTarget = kNoEntry;
    uint32_t _currentIndex = 0;
    bool _currentTargetSalvaged = false;  // emptied during the walk; let go after it
    bool _stepping = false;               // the current action's step is under way
    GXAction* _salvagedAction = nullptr;  // the current action removed during its own step, retained
                                          // until the step ends
};
