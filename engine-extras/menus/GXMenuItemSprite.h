// Menu items with three images: normal, pressed (selected) and disabled, each a node with a colour;
// GXMenuItemImage loads them from picture files. Missing images fall back to the normal one.
// Main thread only. Owned like any node; the images are its children.
#pragma once

#include <string>

#include "base/core/Ref.h"
#include "engine-extras/menus/GXMenuItem.h"

class GXSpriteFrame;

class GXMenuItemSprite : public GXMenuItem {
public:
    // selected and disabled may be null.
    static base::Ref<GXMenuItemSprite> itemWithNormalSprite(GXNode* normal, GXNode* selected,
                                                            GXMenuItemBlock block = nullptr);
    static base::Ref<GXMenuItemSprite> itemWithNormalSprite(GXNode* normal, GXNode* selected, GXNode* disabled,
                                                            GXMenuItemBlock block);
    static base::Ref<GXMenuItemSprite> itemWithNormalSprite(GXNode* normal, GXNode* selected, base::Object* target,
                                                            GXObjectSelector selector);
    static base::Ref<GXMenuItemSprite> itemWithNormalSprite(GXNode* normal, GXNode* selected, GXNode* disabled,
                                                            base::Object* target, GXObjectSelector selector);

    bool init() override { return initWithNormalSprite(nullptr, nullptr, nullptr, nullptr); }
    bool initWithNormalSprite(GXNode* normal, GXNode* selected, GXNode* disabled, GXMenuItemBlock block);
    bool initWithNormalSprite(GXNode* normal, GXNode* selected, GXNode* disabled, base::Object* target,
                              GXObjectSelector selector) {
        return initWithNormalSprite(normal, selected, disabled, blockForTarget(target, selector));
    }

    // Each setter replaces the child (the old one is cleaned up) and anchors the new one at (0, 0);
    // the normal image also gives the item its size.
    [[nodiscard]] GXNode* normalImage() const { return _normalImage; }
    void setNormalImage(GXNode* image);
    [[nodiscard]] GXNode* selectedImage() const { return _selectedImage; }
    void setSelectedImage(GXNode* image);
    [[nodiscard]] GXNode* disabledImage() const { return _disabledImage; }
    void setDisabledImage(GXNode* image);

    void selected() override;
    void unselected() override;
    void setIsEnabled(bool enabled) override;

    // An image taken away by any removal is forgotten, so the item never reaches it again.
    void removeChild(GXNode* child, bool cleanup) override;
    using GXMenuItem::removeChild;
    void removeAllChildrenWithCleanup(bool cleanup) override;

    // Older names.
    template <class... Args>
    static base::Ref<GXMenuItemSprite> itemFromNormalSprite(Args&&... args) {
        return itemWithNormalSprite(std::forward<Args>(args)...);
    }
    template <class... Args>
    bool initFromNormalSprite(Args&&... args) {
        return initWithNormalSprite(std::forward<Args>(args)...);
    }

protected:
    // Shows the normal image, or the disabled one when disabled and present.
    void updateImagesVisibility();

private:
    // Puts image in place of the child in slot; false when nothing changed.
    bool replaceImage(GXNode*& slot, GXNode* image);

    // Children, owned by the children.
    GXNode* _normalImage = nullptr;
    GXNode* _selectedImage = nullptr;
    GXNode* _disabledImage = nullptr;
};

class GXMenuItemImage : public GXMenuItemSprite {
public:
    // File names of pictures (through the texture cache); "" means no such image.
    static base::Ref<GXMenuItemImage> itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                          const std::string& disabled = "",
                                                          GXMenuItemBlock block = nullptr);
    static base::Ref<GXMenuItemImage> itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                          base::Object* target, GXObjectSelector selector);
    static base::Ref<GXMenuItemImage> itemWithNormalImage(const std::string& normal, const std::string& selected,
                                                          const std::string& disabled, base::Object* target,
                                                          GXObjectSelector selector);
    bool initWithNormalImage(const std::string& normal, const std::string& selected, const std::string& disabled,
                             GXMenuItemBlock block);
    bool initWithNormalImage(const std::string& normal, const std::string& selected, const std::string& disabled,
                             base::Object* target, GXObjectSelector selector) {
        return initWithNormalImage(normal, selected, disabled, blockForTarget(target, selector));
    }

    // A sprite of the frame in place of the image.
    void setNormalSpriteFrame(GXSpriteFrame* frame);
    void setSelectedSpriteFrame(GXSpriteFrame* frame);
    void setDisabledSpriteFrame(GXSpriteFrame* frame);

    // Older names.
    template <class... Args>
    static base::Ref<GXMenuItemImage> itemFromNormalImage(Args&&... args) {
        return itemWithNormalImage(std::forward<Args>(args)...);
    }
    template <class... Args>
    bool initFromNormalImage(Args&&... args) {
        return initWithNormalImage(std::forward<Args>(args)...);
    }
};
