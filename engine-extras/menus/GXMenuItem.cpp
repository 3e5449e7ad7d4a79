/*
 * Keeps one block per menu item and runs it when the item is activated. A target and selector are
 * wrapped into such a block by blockForTarget, so activate() deals with one kind of action.
 */
#include "engine-extras/menus/GXMenuItem.h"

base::Ref<GXMenuItem> GXMenuItem::itemWithBlock(GXMenuItemBlock block) {
    auto item = base::make<GXMenuItem>();
    if (!item->initWithBlock(std::move(block))) return nullptr;
    return item;
}

base::Ref<GXMenuItem> GXMenuItem::itemWithTarget(base::Object* target, GXObjectSelector selector) {
    return itemWithBlock(blockForTarget(target, selector));
}

GXMenuItemBlock GXMenuItem::blockForTarget(base::Object* target, GXObjectSelector selector) {
    // A missing target or selector gives a block that does nothing rather than an empty one.
    if (!target || !selector) return [](GXMenuItem*) {};
    // The target is held weakly: once it is gone, the action does nothing.
    return [weak = base::Weak<base::Object>(target), selector](GXMenuItem* sender) {
        if (base::Ref<base::Object> t = weak.lock()) (t.get()->*selector)(sender);
    };
}

bool GXMenuItem::initWithBlock(GXMenuItemBlock block) {
    if (!GXNodeRGBA::init()) return false;
    _block = std::move(block);
    setAnchorPoint(CGPoint{0.5f, 0.5f});
    _isEnabled = true;
    _isSelected = false;
    _releaseBlockAtCleanup = true;
    return true;
}

bool GXMenuItem::initWithTarget(base::Object* target, GXObjectSelector selector) {
    return initWithBlock(blockForTarget(target, selector));
}

void GXMenuItem::setTarget(base::Object* target, GXObjectSelector selector) {
    setBlock(blockForTarget(target, selector));
}

void GXMenuItem::setContentSize(CGSize size) {
    GXNodeRGBA::setContentSize(size);
    // Each size change resets the active area to the whole item.
    _activeArea = CGRect{CGPointZero, size};
}

void GXMenuItem::activate() {
    if (!_isEnabled || !_block) return;
    // A copy: the block may replace itself or drop the item's last reference.
    base::Ref<GXMenuItem> keep(this);
    GXMenuItemBlock block = _block;
    block(this);
}

void GXMenuItem::cleanup() {
    // Lets go of whatever the block captured; activate() then returns without acting.
    if (_releaseBlockAtCleanup) _block = nullptr;
    GXNodeRGBA::cleanup();
}
