/*
 * Shows up to three image nodes as one menu item and switches between them by visibility. The
 * images are children at the same position, and replaceImage() is the one way into a slot. The
 * setters then call updateImagesVisibility(), which picks the normal or disabled image from the
 * enabled flag, while selected() alone brings up the pressed image. The image item makes sprites
 * from files or frames and passes them to the same setters.
 */
#include "engine-extras/menus/GXMenuItemSprite.h"

#include "engine/textures/GXSprite.h"

base::Ref<GXMenuItemSprite> GXMenuItemSprite::itemWithNormalSprite(GXNode* normal, GXNode* selected,
                                                                   GXMenuItemBlock block) {
    return itemWithNormalSprite(normal, selected, nullptr, std::move(block));
}

base::Ref<GXMenuItemSprite> GXMenuItemSprite::itemWithNormalSprite(GXNode* normal, GXNode* selected,
                                                                   GXNode* disabled, GXMenuItemBlock block) {
    auto item = base::make<GXMenuItemSprite>();
    if (!item->initWithNormalSprite(normal, selected, disabled, std::move(block))) return nullptr;
    return item;
}

base::Ref<GXMenuItemSprite> GXMenuItemSprite::itemWithNormalSprite(GXNode* normal, GXNode* selected,
                                                                   base::Object* target, GXObjectSelector selector) {
    return itemWithNormalSprite(normal, selected, nullptr, blockForTarget(target, selector));
}

base::Ref<GXMenuItemSprite> GXMenuItemSprite::itemWithNormalSprite(GXNode* normal, GXNode* selected,
                                                                   GXNode* disabled, base::Object* target,
                                                                   GXObjectSelector selector) {
    return itemWithNormalSprite(normal, selected, disabled, blockForTarget(target, selector));
}

bool GXMenuItemSprite::initWithNormalSprite(GXNode* normal, GXNode* selected, GXNode* disabled,
                                            GXMenuItemBlock block) {
    // The base init comes first, because the setters below read the enabled flag, set the content
    // size and add children.
    if (!initWithBlock(std::move(block))) return false;
    setNormalImage(normal);
    setSelectedImage(selected);
    setDisabledImage(disabled);
    // setNormalImage() returns early for an image already in its slot, so the size is taken here
    // as well.
    if (_normalImage) setContentSize(_normalImage->contentSize());
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

// Works on the slot itself through the reference. It returns true even when the new image was
// refused, because the old one has gone by then and the visibility must be worked out again.
bool GXMenuItemSprite::replaceImage(GXNode*& slot, GXNode* image) {
    if (image == slot) return false;
    if (image) image->setAnchorPoint(CGPointZero);
    // Removed with cleanup, which ends the old image's actions. The slot is emptied before the new
    // child goes in, so it never points to a node that is no longer a child.
    if (slot) removeChild(slot, true);
    slot = nullptr;
    if (image) {
        addChild(image, 0);
        // Refused (it has another parent): the slot stays empty.
        if (image->parent() == this) slot = image;
    }
    return true;
}

void GXMenuItemSprite::removeChild(GXNode* child, bool cleanup) {
    // Goes through all three slots without stopping at a match, so a node held in two of them is
    // forgotten in both. This comes before the base call, which may free the child.
    for (GXNode** slot : {&_normalImage, &_selectedImage, &_disabledImage}) {
        if (child && *slot == child) *slot = nullptr;
    }
    GXMenuItem::removeChild(child, cleanup);
}

void GXMenuItemSprite::removeAllChildrenWithCleanup(bool cleanup) {
    _normalImage = _selectedImage = _disabledImage = nullptr;
    GXMenuItem::removeAllChildrenWithCleanup(cleanup);
}

void GXMenuItemSprite::setNormalImage(GXNode* image) {
    if (!replaceImage(_normalImage, image)) return;
    // Only the normal image sets the size; a larger pressed or disabled image does not widen the
    // touch area.
    if (_normalImage) setContentSize(_normalImage->contentSize());
    updateImagesVisibility();
}

void GXMenuItemSprite::setSelectedImage(GXNode* image) {
    if (replaceImage(_selectedImage, image)) updateImagesVisibility();
}

void GXMenuItemSprite::setDisabledImage(GXNode* image) {
    if (replaceImage(_disabledImage, image)) updateImagesVisibility();
}

// A missing image is simply absent: the others still show as the state says.
void GXMenuItemSprite::selected() {
    GXMenuItem::selected();
    // The normal image hides only if a pressed image can take its place. With normal and disabled
    // images alone, a press changes nothing on screen.
    if (_normalImage) _normalImage->setVisible(!_selectedImage);
    if (_selectedImage) _selectedImage->setVisible(true);
    if (_disabledImage) _disabledImage->setVisible(false);
}

void GXMenuItemSprite::unselected() {
    GXMenuItem::unselected();
    // As its state says: one disabled while pressed goes back to its disabled image, not the normal one.
    updateImagesVisibility();
}

void GXMenuItemSprite::setIsEnabled(bool enabled) {
    // A call that changes nothing must not touch the images: enabling an enabled item during a
    // press would otherwise hide its pressed image.
    if (enabled == isEnabled()) return;
    // The flag has to change first, since updateImagesVisibility() reads it.
    GXMenuItem::setIsEnabled(enabled);
    updateImagesVisibility();
}

void GXMenuItemSprite::updateImagesVisibility() {
    // Needs both a disabled item and an image for it. Disabled without such an image gives false,
    // so the normal one stays visible. The selected flag plays no part here: the pressed image is
    // hidden in every case.
    const bool showDisabled = !isEnabled() && _disabledImage;
    if (_normalImage) _normalImage->setVisible(!showDisabled);
    if (_selectedImage) _selectedImage->setVisible(false);
    if (_disabledImage) _disabledImage->setVisible(showDisabled);
}

base::Ref<GXMenuItemImage> GXMenuItemImage::itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                                const std::string& disabled, GXMenuItemBlock block) {
    auto item = base::make<GXMenuItemImage>();
    if (!item->initWithNormalImage(normal, selected, disabled, std::move(block))) return nullptr;
    return item;
}

base::Ref<GXMenuItemImage> GXMenuItemImage::itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                                base::Object* target, GXObjectSelector selector) {
    return itemWithNormalImage(normal, selected, "", blockForTarget(target, selector));
}

base::Ref<GXMenuItemImage> GXMenuItemImage::itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                                const std::string& disabled, base::Object* target,
                                                                GXObjectSelector selector) {
    return itemWithNormalImage(normal, selected, disabled, blockForTarget(target, selector));
}

bool GXMenuItemImage::initWithNormalImage(const std::string& normal, const std::string& selected,
                                          const std::string& disabled, GXMenuItemBlock block) {
    // An empty name gives a null sprite, and so an empty slot.
    auto sprite = [](const std::string& file) { return file.empty() ? nullptr : GXSprite::spriteWithFile(file); };
    // These Refs keep the new sprites alive until initWithNormalSprite() has added them as
    // children.
    auto normalSprite = sprite(normal), selectedSprite = sprite(selected), disabledSprite = sprite(disabled);
    return initWithNormalSprite(normalSprite.get(), selectedSprite.get(), disabledSprite.get(), std::move(block));
}

void GXMenuItemImage::setNormalSpriteFrame(GXSpriteFrame* frame) {
    // The temporary Ref lives to the end of the statement, by which time the sprite is a child.
    // Each call makes a new sprite, so even the frame already shown replaces the child.
    setNormalImage(GXSprite::spriteWithSpriteFrame(frame).get());
}

void GXMenuItemImage::setSelectedSpriteFrame(GXSpriteFrame* frame) {
    setSelectedImage(GXSprite::spriteWithSpriteFrame(frame).get());
}

void GXMenuItemImage::setDisabledSpriteFrame(GXSpriteFrame* frame) {
    setDisabledImage(GXSprite::spriteWithSpriteFrame(frame).get());
}
