// A full-screen layer of menu items: it claims a touch that lands on an enabled, visible item,
// shows that item selected while the finger stays on it and activates the item under the finger
// when it lifts; it also lays its items out in a column, a row or a grid. Main thread only. Owned
// like any node; owns its items as children and never holds the selected item on its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "base/core/Ref.h"
#include "engine/scene/GXLayerRGBA.h"

class GXMenuItem;

// Menus take touches before layers (priority 0).
inline constexpr int32_t kGXMenuHandlerPriority = -128;

enum GXMenuState : int32_t {
    kGXMenuStateWaiting = 0,
    kGXMenuStateTrackingTouch = 1,
};

class GXMenu : public GXLayerRGBA {
public:
    // Items up to the first null, at z 0, 1, 2… in that order.
    static base::Ref<GXMenu> menuWithArray(const std::vector<GXMenuItem*>& items);
    static base::Ref<GXMenu> menuWithItems(std::initializer_list<GXMenuItem*> items);

    bool init() override { return initWithArray({}); }
    // Window-sized, centred on the screen below the status bar, touch priority -128, one touch at
    // a time, swallowing what it claims.
    bool initWithArray(const std::vector<GXMenuItem*>& items);

    // An item that is left while a finger is on it is unselected, not activated.
    void onExit() override;
    // Switched off (also by a new priority, mode or swallowing), the menu drops the press it follows
    // as leaving does: the dispatcher forgets the touch it claimed, whose end never comes. The rest of
    // an event it was switched off in is ignored.
    void setTouchEnabled(bool enabled) override;
    // Changes the priority in the dispatcher now; the next registration uses touchPriority again.
    void setHandlerPriority(int32_t priority);

    [[nodiscard]] bool enabled() const { return _enabled; }
    // A disabled menu claims no new touch.
    void setEnabled(bool enabled) { _enabled = enabled; }
    [[nodiscard]] GXMenuState state() const { return _state; }

    // The first child in children order (not drawing order) that is a visible, enabled item whose
    // active area holds the touch; null when none does.
    GXMenuItem* itemForTouch(host::Touch* touch);

    bool gxTouchBegan(host::Touch* touch, host::TouchEvent* event) override;
    void gxTouchMoved(host::Touch* touch, host::TouchEvent* event) override;
    void gxTouchEnded(host::Touch* touch, host::TouchEvent* event) override;
    void gxTouchCancelled(host::Touch* touch, host::TouchEvent* event) override;

    // Layouts around the menu's own origin (its position, the screen's centre at first), in
    // children order. Stacks use each item's scaled size and a padding in points (5 by default).
    void alignItemsVertically() { alignItemsVerticallyWithPadding(kDefaultPadding); }
    void alignItemsVerticallyWithPadding(float padding);
    void alignItemsHorizontally() { alignItemsHorizontallyWithPadding(kDefaultPadding); }
    void alignItemsHorizontallyWithPadding(float padding);
    // Rows top to bottom with the given number of items each; each row splits the window's width
    // into equal gaps. Items beyond what the counts cover stay where they are.
    void alignItemsInColumns(std::initializer_list<uint32_t> itemsPerRow) {
        alignItemsInColumnsWithArray(std::vector<uint32_t>(itemsPerRow));
    }
    void alignItemsInColumnsWithArray(const std::vector<uint32_t>& itemsPerRow);
    // Columns left to right with the given number of items each.
    void alignItemsInRows(std::initializer_list<uint32_t> itemsPerColumn) {
        alignItemsInRowsWithArray(std::vector<uint32_t>(itemsPerColumn));
    }
    void alignItemsInRowsWithArray(const std::vector<uint32_t>& itemsPerColumn);

private:
    static constexpr float kDefaultPadding = 5;

    // Unselects the pressed item without activating it and waits for a new touch.
    void dropPress();
    // Whether the touch is the one pressing: a finger whose press was dropped may still be served to the menu
    // (its handler kept, with the claim, by touches switched off and on during an event).
    [[nodiscard]] bool isPressing(host::Touch* touch) const;

    GXMenuState _state = kGXMenuStateWaiting;
    // Not owned; an item that goes away while pressed is simply forgotten.
    base::Weak<GXMenuItem> _selectedItem;
    base::Weak<host::Touch> _pressingTouch;
    bool _enabled = true;
};
