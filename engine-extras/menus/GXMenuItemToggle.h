// A menu item that cycles through other items, one shown at a time: each activation shows the next
// one and then runs the toggle's action. Main thread only. Owned like any node; owns its sub-items,
// and the one shown is also its child.
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/Ref.h"
#include "engine-extras/menus/GXMenuItem.h"

class GXMenuItemToggle : public GXMenuItem {
public:
    using Items = std::vector<base::Ref<GXMenuItem>>;

    // items: the states in order, up to the first null; the first one is shown.
    static base::Ref<GXMenuItemToggle> itemWithItems(const Items& items, GXMenuItemBlock block = nullptr);
    static base::Ref<GXMenuItemToggle> itemWithTarget(base::Object* target, GXObjectSelector selector,
                                                      const Items& items);

    bool init() override { return initWithItems({}, nullptr); }
    bool initWithItems(const Items& items, GXMenuItemBlock block);

    [[nodiscard]] uint32_t selectedIndex() const { return _selectedIndex; }
    // Shows the sub-item at index, centred in the toggle, which takes its size. An index past the
    // sub-items changes nothing.
    void setSelectedIndex(uint32_t index);
    // The sub-item shown, or null when there is none.
    [[nodiscard]] GXMenuItem* selectedItem() const;
    [[nodiscard]] GXMenuItem* currentItem() const { return _currentItem; }
    void setCurrentItem(GXMenuItem* item) { _currentItem = item; }
    [[nodiscard]] const Items& subItems() const { return _subItems; }
    void setSubItems(Items items) { _subItems = std::move(items); }

    // Passed on to the sub-item shown.
    void selected() override;
    void unselected() override;
    // When enabled, the next sub-item (wrapping round), then the action, which sees the new index.
    void activate() override;
    // Every sub-item follows.
    void setIsEnabled(bool enabled) override;
    // Also the states not shown, which are no children.
    void cleanup() override;

private:
    uint32_t _selectedIndex = UINT32_MAX;
    Items _subItems;
    GXMenuItem* _currentItem = nullptr;  // borrowed: held by _subItems
};
