/*
 * Cycles through a list of menu items, with the one at _selectedIndex added as the child.
 * activate() moves the index on through setSelectedIndex() and then runs the toggle's own block;
 * the sub-items' blocks are not run. An index of UINT32_MAX stands for none shown.
 */
#include "engine-extras/menus/GXMenuItemToggle.h"

base::Ref<GXMenuItemToggle> GXMenuItemToggle::itemWithItems(const Items& items, GXMenuItemBlock block) {
    auto item = base::make<GXMenuItemToggle>();
    if (!item->initWithItems(items, std::move(block))) return nullptr;
    return item;
}

base::Ref<GXMenuItemToggle> GXMenuItemToggle::itemWithTarget(base::Object* target, GXObjectSelector selector,
                                                             const Items& items) {
    return itemWithItems(items, blockForTarget(target, selector));
}

bool GXMenuItemToggle::initWithItems(const Items& items, GXMenuItemBlock block) {
    if (!initWithBlock(std::move(block))) return false;
    _subItems.clear();
    for (const auto& item : items) {
        if (!item) break;
        _subItems.push_back(item);
    }
    _currentItem = nullptr;
    // Reset so that setSelectedIndex(0) is not taken for a repeat. With no items it returns early
    // and the index stays at this value.
    _selectedIndex = UINT32_MAX;
    setSelectedIndex(0);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void GXMenuItemToggle::setSelectedIndex(uint32_t index) {
    if (index == _selectedIndex || index >= _subItems.size()) return;
    _selectedIndex = index;
    // No cleanup, since this state will be shown again and cleanup could drop its block.
    if (_currentItem) removeChild(_currentItem, false);
    GXMenuItem* item = _subItems[index].get();
    addChild(item, 0);
    _currentItem = item;
    const CGSize size = item->contentSize();
    setContentSize(size);
    // Items have a centred anchor, so a size of 80 by 40 puts this one at (40, 20).
    item->setPosition(CGPoint{size.width / 2, size.height / 2});
}

GXMenuItem* GXMenuItemToggle::selectedItem() const {
    return _selectedIndex < _subItems.size() ? _subItems[_selectedIndex].get() : nullptr;
}

void GXMenuItemToggle::selected() {
    GXMenuItem::selected();
    if (GXMenuItem* item = selectedItem()) item->selected();
}

void GXMenuItemToggle::unselected() {
    GXMenuItem::unselected();
    if (GXMenuItem* item = selectedItem()) item->unselected();
}

void GXMenuItemToggle::activate() {
    if (isEnabled() && !_subItems.empty()) {
        // With three items, index 2 gives 3 % 3 = 0, the first again. The test for an empty list
        // also prevents a division by zero.
        setSelectedIndex(static_cast<uint32_t>((uint64_t{_selectedIndex} + 1) % _subItems.size()));
    }
    GXMenuItem::activate();
}

void GXMenuItemToggle::setIsEnabled(bool enabled) {
    if (enabled == isEnabled()) return;
    GXMenuItem::setIsEnabled(enabled);
    // Hidden states change too, so each is right when its turn comes.
    for (const auto& item : _subItems) item->setIsEnabled(enabled);
}

void GXMenuItemToggle::cleanup() {
    GXMenuItem::cleanup();
    // A state swapped out while it zoomed keeps its paused action, and the action manager would keep it.
    for (const auto& item : _subItems) {
        // The current item is a child, so the base call has already reached it.
        if (item.get() != _currentItem) item->cleanup();
    }
}
