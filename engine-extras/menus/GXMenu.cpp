/*
 * Turns a touch into the selection and activation of a menu item, and places items in stacks and
 * grids. gxTouchBegan claims a touch that hits an item; later events count only if isPressing
 * recognises that touch. _state, _selectedItem and _pressingTouch describe the press together, and
 * dropPress clears them when the menu exits or its touches are switched off. The layouts walk the
 * children twice, first to add up the extent and then to set positions.
 */
#include "engine-extras/menus/GXMenu.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "engine-extras/menus/GXMenuItem.h"
#include "engine/director/GXDirector.h"
#include "engine/input/GXTouchDispatcher.h"
#include "host/Application.h"

namespace {

// The height of the status bar in points: none when it is hidden or there is no application.
float statusBarHeight() {
    const host::Application* app = host::Application::sharedApplication();
    if (!app || app->isStatusBarHidden()) return 0;
    return app->statusBarFrame().size.height;
}

// Compares as floats and then cuts off the fraction, so a maximum of 10 and a value of 10.7 give
// 10. The result is never negative, because current is unsigned.
uint32_t truncatedMax(uint32_t current, float value) { return static_cast<uint32_t>(std::fmax(float(current), value)); }

// The visitor returns true to go on and false to stop. The static cast relies on all children
// being GXNode objects.
template <class F>
void forEachChild(GXNode* menu, F&& visit) {
    GXArray* children = menu->children();
    if (!children) return;
    for (base::Object* object : *children) {
        if (!visit(static_cast<GXNode*>(object))) return;
    }
}

}  // namespace

base::Ref<GXMenu> GXMenu::menuWithArray(const std::vector<GXMenuItem*>& items) {
    auto menu = base::make<GXMenu>();
    if (!menu->initWithArray(items)) return nullptr;
    return menu;
}

base::Ref<GXMenu> GXMenu::menuWithItems(std::initializer_list<GXMenuItem*> items) {
    return menuWithArray(std::vector<GXMenuItem*>(items));
}

bool GXMenu::initWithArray(const std::vector<GXMenuItem*>& items) {
    if (!GXLayerRGBA::init()) return false;
    // Priority and mode are set before touches are switched on, so that switching on already finds
    // them in place.
    setTouchPriority(kGXMenuHandlerPriority);
    setTouchMode(kGXTouchesOneByOne);
    setTouchEnabled(true);
    _enabled = true;

    const CGSize winSize = GXDirector::sharedDirector()->winSize();
    // With the anchor ignored, the position places the menu's own origin, so an item at (0, 0)
    // appears there. A 320x480 window with a 20 point status bar gives (160, 230).
    setIgnoreAnchorPointForPosition(true);
    setAnchorPoint(CGPoint{0.5f, 0.5f});
    setContentSize(winSize);
    setPosition(CGPoint{winSize.width * 0.5f, (winSize.height - statusBarHeight()) * 0.5f});

    int32_t z = 0;
    for (GXMenuItem* item : items) {
        if (!item) break;
        addChild(item, z++);
    }
    _selectedItem.reset();
    _state = kGXMenuStateWaiting;
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void GXMenu::dropPress() {
    if (_state != kGXMenuStateTrackingTouch) return;
    if (auto item = _selectedItem.lock()) item->unselected();
    _state = kGXMenuStateWaiting;
    _selectedItem.reset();
    _pressingTouch.reset();
}

bool GXMenu::isPressing(host::Touch* touch) const {
    // A touch that has gone locks to null, which never equals a live touch, so a stale press
    // matches no later finger.
    return _state == kGXMenuStateTrackingTouch && _pressingTouch.lock().get() == touch;
}

void GXMenu::onExit() {
    // Done before the base class exits, so the item is not still shown selected if the menu
    // returns to the stage.
    dropPress();
    GXLayerRGBA::onExit();
}

void GXMenu::setTouchEnabled(bool enabled) {
    if (!enabled) dropPress();
    GXLayerRGBA::setTouchEnabled(enabled);
}

void GXMenu::setHandlerPriority(int32_t priority) {
    if (GXTouchDispatcher* dispatcher = GXDirector::sharedDirector()->touchDispatcher()) {
        dispatcher->setPriority(priority, this);
    }
}

GXMenuItem* GXMenu::itemForTouch(host::Touch* touch) {
    const CGPoint location = GXDirector::sharedDirector()->convertTouchToGL(touch);
    GXMenuItem* found = nullptr;
    forEachChild(this, [&](GXNode* child) {
        auto* item = dynamic_cast<GXMenuItem*>(child);
        if (!item || !item->visible() || !item->isEnabled()) return true;
        // The location is taken into each item's own space, where activeArea is given, so moved or
        // scaled items are hit where they appear.
        if (CGRectContainsPoint(item->activeArea(), item->convertToNodeSpace(location))) found = item;
        return found == nullptr;
    });
    return found;
}

// A menu whose touches were switched off, or that left the stage, during an event is still served the
// rest of it (the dispatcher applies removals when the event ends): it takes no part in that rest.
bool GXMenu::gxTouchBegan(host::Touch* touch, host::TouchEvent*) {
    if (_state != kGXMenuStateWaiting || !visible() || !_enabled || !isTouchEnabled() || !isRunning()) return false;
    // visible() is asked of one node at a time, so a hidden ancestor has to be looked for up the
    // tree.
    for (GXNode* ancestor = parent(); ancestor; ancestor = ancestor->parent()) {
        if (!ancestor->visible()) return false;
    }
    GXMenuItem* item = itemForTouch(touch);
    // Stored before the test, so a miss also clears what an earlier press left; returning false
    // then leaves the touch unclaimed.
    _selectedItem = item;
    if (!item) return false;
    item->selected();
    _state = kGXMenuStateTrackingTouch;
    _pressingTouch = touch;
    return true;
}

void GXMenu::gxTouchMoved(host::Touch* touch, host::TouchEvent*) {
    if (!isPressing(touch)) return;  // the press was dropped
    GXMenuItem* item = itemForTouch(touch);
    base::Ref<GXMenuItem> previous = _selectedItem.lock();
    if (item == previous.get()) return;
    if (previous) previous->unselected();
    // Null once the finger is off the items. The state stays tracking, so sliding onto an item
    // again selects it.
    _selectedItem = item;
    if (item) item->selected();
}

void GXMenu::gxTouchEnded(host::Touch* touch, host::TouchEvent*) {
    if (!isPressing(touch)) return;
    // From here isPressing is false for this touch, so another end or cancel arriving during the
    // action is ignored.
    _pressingTouch.reset();
    // Forgotten before it acts: an action that switches the menu's touches off or takes the menu off the
    // stage then finds no pressed item to unselect a second time.
    if (base::Ref<GXMenuItem> item = std::exchange(_selectedItem, {}).lock()) {
        item->unselected();
        // One taken out of the menu while pressed (and kept elsewhere) is no longer its button.
        if (item->parent() == this) item->activate();
    }
    // Set last, so unless the action itself drops the press, gxTouchBegan refuses new touches
    // while the action runs.
    _state = kGXMenuStateWaiting;
}

void GXMenu::gxTouchCancelled(host::Touch* touch, host::TouchEvent*) {
    if (!isPressing(touch)) return;
    _pressingTouch.reset();
    if (base::Ref<GXMenuItem> item = _selectedItem.lock()) item->unselected();
    _state = kGXMenuStateWaiting;
}

void GXMenu::alignItemsVerticallyWithPadding(float padding) {
    // Starts at minus one padding, since n items have n - 1 gaps. Two items 40 high with padding 5
    // give -5 + 45 + 45 = 85, so y starts at 42.5 and the centres land at 22.5 and -22.5.
    float height = -padding;
    forEachChild(this, [&](GXNode* child) {
        height += child->contentSize().height * child->scaleY() + padding;
        return true;
    });
    float y = height / 2;
    forEachChild(this, [&](GXNode* child) {
        const float itemHeight = child->contentSize().height * child->scaleY();
        child->setPosition(CGPoint{0, y - itemHeight / 2});
        y -= itemHeight + padding;
        return true;
    });
}

void GXMenu::alignItemsHorizontallyWithPadding(float padding) {
    float width = -padding;
    forEachChild(this, [&](GXNode* child) {
        width += child->contentSize().width * child->scaleX() + padding;
        return true;
    });
    float x = -width / 2;
    forEachChild(this, [&](GXNode* child) {
        const float itemWidth = child->contentSize().width * child->scaleX();
        child->setPosition(CGPoint{x + itemWidth / 2, 0});
        x += itemWidth + padding;
        return true;
    });
}

// The sums run in whole points, as integers, and the spacings (5 between rows) are part of the
// layout. Items past what the counts cover are left where they are.
void GXMenu::alignItemsInColumnsWithArray(const std::vector<uint32_t>& itemsPerRow) {
    // The -5 cancels the gap added after the last row. Rows 30 and 40 high give -5 + 35 + 45 = 75,
    // and integer halving starts y at 37.
    int32_t height = -5;
    uint32_t row = 0, rowHeight = 0, columnsOccupied = 0;
    forEachChild(this, [&](GXNode* child) {
        if (row >= itemsPerRow.size()) return false;
        rowHeight = truncatedMax(rowHeight, child->contentSize().height);
        if (++columnsOccupied >= itemsPerRow[row]) {
            height += static_cast<int32_t>(rowHeight) + 5;
            columnsOccupied = 0;
            rowHeight = 0;
            ++row;
        }
        return true;
    });

    const CGSize winSize = GXDirector::sharedDirector()->winSize();
    row = 0;
    rowHeight = 0;
    uint32_t rowColumns = 0;
    float w = 0, x = 0, y = static_cast<float>(height / 2);
    forEachChild(this, [&](GXNode* child) {
        if (rowColumns == 0) {
            if (row >= itemsPerRow.size()) return false;
            rowColumns = itemsPerRow[row];
            // n items split the width into n + 1 gaps: 3 items in a 320 wide window stand at 80,
            // 160 and 240, which become -80, 0 and 80 around the origin.
            w = winSize.width / static_cast<float>(1 + rowColumns);
            x = w;
        }
        const float itemHeight = child->contentSize().height;
        rowHeight = truncatedMax(rowHeight, itemHeight);
        // Items hang from the row's top edge: with y at 37, heights 20 and 30 give centres at 27
        // and 22.
        child->setPosition(CGPoint{x - winSize.width / 2, y - itemHeight / 2});
        x += w;
        if (++columnsOccupied >= rowColumns) {
            y -= static_cast<float>(rowHeight + 5);
            columnsOccupied = 0;
            rowColumns = 0;
            rowHeight = 0;
            ++row;
        }
        return true;
    });
}

// Widths add 10 per column while placement steps by the column's width + 5; heights add the
// item's height + 5 while placement steps down by the item's height + 10. Part of the layout.
void GXMenu::alignItemsInRowsWithArray(const std::vector<uint32_t>& itemsPerColumn) {
    std::vector<uint32_t> columnWidths;
    std::vector<int32_t> columnHeights;
    int32_t width = -10, columnHeight = -5;
    uint32_t column = 0, columnWidth = 0, rowsOccupied = 0;
    forEachChild(this, [&](GXNode* child) {
        if (column >= itemsPerColumn.size()) return false;
        const CGSize size = child->contentSize();
        columnWidth = truncatedMax(columnWidth, size.width);
        // The running sum is truncated at each item: two heights of 20.5 give 20 and then 45, not
        // 46.
        columnHeight = static_cast<int32_t>(size.height + 5 + static_cast<float>(columnHeight));
        if (++rowsOccupied >= itemsPerColumn[column]) {
            columnWidths.push_back(columnWidth);
            columnHeights.push_back(columnHeight);
            width += static_cast<int32_t>(columnWidth) + 10;
            rowsOccupied = 0;
            columnWidth = 0;
            columnHeight = -5;
            ++column;
        }
        return true;
    });

    const CGSize winSize = GXDirector::sharedDirector()->winSize();
    column = 0;
    columnWidth = 0;
    uint32_t columnRows = 0;
    // Columns 40 and 60 wide give -10 + 50 + 70 = 110, so x starts at -55. The first column is
    // centred at -35; x then moves by 45 to -10, and the second is centred at 20.
    float x = static_cast<float>(-(width / 2)), y = 0;
    forEachChild(this, [&](GXNode* child) {
        if (columnRows == 0) {
            // A column the counts did not fill has no height to start from.
            if (column >= columnHeights.size()) return false;
            columnRows = itemsPerColumn[column];
            // The window height cancels out when the position is set: items 20 and 30 high give a
            // column height of 55 and stand at 27.5 and -2.5.
            y = (static_cast<float>(columnHeights[column]) + winSize.height) / 2;
        }
        const CGSize size = child->contentSize();
        columnWidth = truncatedMax(columnWidth, size.width);
        child->setPosition(CGPoint{x + static_cast<float>(columnWidths[column] / 2), y - winSize.height / 2});
        y -= size.height + 10;
        if (++rowsOccupied >= columnRows) {
            x += static_cast<float>(columnWidth + 5);
            rowsOccupied = 0;
            columnRows = 0;
            columnWidth = 0;
            ++column;
        }
        return true;
    });
}
