// A button of a menu: the action it runs when activated (a block, or a target and a selector),
// its enabled and selected flags and its touch-sensitive area. Main thread only. Owned like any
// node by its parent (the menu); owns its block, never its target.
#pragma once

#include <functional>

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "engine/scene/GXNodeRGBA.h"
#include "engine/timing/GXSelector.h"

class GXMenuItem;

// Receives the item that was activated.
using GXMenuItemBlock = std::function<void(GXMenuItem* sender)>;

class GXMenuItem : public GXNodeRGBA {
public:
    static base::Ref<GXMenuItem> itemWithBlock(GXMenuItemBlock block);
    static base::Ref<GXMenuItem> itemWithTarget(base::Object* target, GXObjectSelector selector);

    // An item with no action.
    bool init() override { return initWithBlock(nullptr); }
    // Centred anchor, enabled, unselected; the block (may be empty) is kept.
    virtual bool initWithBlock(GXMenuItemBlock block);
    bool initWithTarget(base::Object* target, GXObjectSelector selector);

    void setBlock(GXMenuItemBlock block) { _block = std::move(block); }
    void setTarget(base::Object* target, GXObjectSelector selector);

    // The active area follows: the whole content rectangle.
    void setContentSize(CGSize size) override;

    // The menu's press: selected while the finger is on the item, unselected when it leaves or
    // lifts, then activate on a release inside.
    virtual void selected() { _isSelected = true; }
    virtual void unselected() { _isSelected = false; }
    // Runs the block with the item when enabled.
    virtual void activate();

    [[nodiscard]] bool isEnabled() const { return _isEnabled; }
    // Disabled items are skipped by the menu's hit test and activate nothing.
    virtual void setIsEnabled(bool enabled) { _isEnabled = enabled; }
    [[nodiscard]] bool isSelected() const { return _isSelected; }
    [[nodiscard]] bool releaseBlockAtCleanup() const { return _releaseBlockAtCleanup; }
    void setReleaseBlockAtCleanup(bool release) { _releaseBlockAtCleanup = release; }
    // In the item's own coordinates.
    [[nodiscard]] CGRect activeArea() const { return _activeArea; }
    void setActiveArea(CGRect area) { _activeArea = area; }

    // Drops the block unless releaseBlockAtCleanup was turned off: a reused item does nothing.
    void cleanup() override;

    // Older names; they never reached the active area.
    [[nodiscard]] CGRect rect() const { return CGRectZero; }
    void setRect(CGRect) {}

    // A block that sends selector to target with the sender; the target is not owned and a target
    // that has gone makes the block do nothing.
    static GXMenuItemBlock blockForTarget(base::Object* target, GXObjectSelector selector);

private:
    GXMenuItemBlock _block;
    bool _isEnabled = true;
    bool _isSelected = false;
    bool _releaseBlockAtCleanup = true;
    CGRect _activeArea = CGRectZero;
};
