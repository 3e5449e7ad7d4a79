// Menu items that show a label (any node with a text, a colour and an opacity): the label zooms
// while pressed and turns grey while disabled. GXMenuItemAtlasFont makes a character-map label,
// GXMenuItemFont a system-font one. Main thread only. Owned like any node; the label is a child.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/Ref.h"
#include "engine-extras/menus/GXMenuItem.h"
#include "engine/math/GXTypes.h"

// The tag of a label item's pressed zoom.
inline constexpr int32_t kGXZoomActionTag = static_cast<int32_t>(0xc0c05002);

class GXMenuItemLabel : public GXMenuItem {
public:
    // label: a node that also shows a text (GXLabelProtocol) and has a colour (GXRGBAProtocol).
    static base::Ref<GXMenuItemLabel> itemWithLabel(GXNode* label, GXMenuItemBlock block = nullptr);
    static base::Ref<GXMenuItemLabel> itemWithLabel(GXNode* label, base::Object* target, GXObjectSelector selector);

    bool init() override { return initWithLabel(nullptr, nullptr); }
    bool initWithLabel(GXNode* label, GXMenuItemBlock block);
    bool initWithLabel(GXNode* label, base::Object* target, GXObjectSelector selector) {
        return initWithLabel(label, blockForTarget(target, selector));
    }

    [[nodiscard]] GXNode* label() const { return _label; }
    // Replaces the child (the old one is cleaned up), anchors it at (0, 0) and takes its size.
    void setLabel(GXNode* label);
    // The label's new text; the item takes the label's new size.
    void setString(const std::string& text);

    [[nodiscard]] gxColor3B disabledColor() const { return _disabledColor; }
    void setDisabledColor(gxColor3B color) { _disabledColor = color; }

    // Zooms to 1.2 times the scale before the press, in 0.1 s; a press during a running zoom
    // starts again from that same scale.
    void selected() override;
    // Zooms back in 0.1 s; also when disabled while pressed (only an item that is not pressed
    // ignores it while disabled).
    void unselected() override;
    // Back to the scale before the press at once, then the action.
    void activate() override;
    // The label's colour goes to disabledColor and back to the colour it had.
    void setIsEnabled(bool enabled) override;

    // A label taken away by any removal is forgotten, so the item never reaches it again.
    void removeChild(GXNode* child, bool cleanup) override;
    using GXMenuItem::removeChild;
    void removeAllChildrenWithCleanup(bool cleanup) override;

private:
    GXNode* _label = nullptr;  // a child, owned by the children
    gxColor3B _colorBackup{255, 255, 255};
    gxColor3B _disabledColor{126, 126, 126};
    float _originalScale = 1;
};

class GXMenuItemAtlasFont : public GXMenuItemLabel {
public:
    // A character-map label (see GXLabelAtlas); an item without label when it cannot be made.
    static base::Ref<GXMenuItemAtlasFont> itemWithString(const std::string& text, const std::string& charMapFile,
                                                         uint32_t itemWidth, uint32_t itemHeight,
                                                         uint32_t startCharMap, GXMenuItemBlock block = nullptr);
    static base::Ref<GXMenuItemAtlasFont> itemWithString(const std::string& text, const std::string& charMapFile,
                                                         uint32_t itemWidth, uint32_t itemHeight,
                                                         uint32_t startCharMap, base::Object* target,
                                                         GXObjectSelector selector);
    bool initWithString(const std::string& text, const std::string& charMapFile, uint32_t itemWidth,
                        uint32_t itemHeight, uint32_t startCharMap, GXMenuItemBlock block);
    bool initWithString(const std::string& text, const std::string& charMapFile, uint32_t itemWidth,
                        uint32_t itemHeight, uint32_t startCharMap, base::Object* target, GXObjectSelector selector) {
        return initWithString(text, charMapFile, itemWidth, itemHeight, startCharMap,
                              blockForTarget(target, selector));
    }

    // Older names.
    template <class... Args>
    static base::Ref<GXMenuItemAtlasFont> itemFromString(Args&&... args) {
        return itemWithString(std::forward<Args>(args)...);
    }
    template <class... Args>
    bool initFromString(Args&&... args) {
        return initWithString(std::forward<Args>(args)...);
    }
};

class GXMenuItemFont : public GXMenuItemLabel {
public:
    // A system-font label in the font name and size the class holds when the item is made.
    static base::Ref<GXMenuItemFont> itemWithString(const std::string& text, GXMenuItemBlock block = nullptr);
    static base::Ref<GXMenuItemFont> itemWithString(const std::string& text, base::Object* target,
                                                    GXObjectSelector selector);
    bool initWithString(const std::string& text, GXMenuItemBlock block);
    bool initWithString(const std::string& text, base::Object* target, GXObjectSelector selector) {
        return initWithString(text, blockForTarget(target, selector));
    }

    // This item's font; a change makes a new label with the same text.
    [[nodiscard]] uint32_t fontSize() const { return _fontSize; }
    void setFontSize(uint32_t size);
    [[nodiscard]] const std::string& fontName() const { return _fontName; }
    void setFontName(const std::string& name);

    // Older names.
    template <class... Args>
    static base::Ref<GXMenuItemFont> itemFromString(Args&&... args) {
        return itemWithString(std::forward<Args>(args)...);
    }
    template <class... Args>
    bool initFromString(Args&&... args) {
        return initWithString(std::forward<Args>(args)...);
    }

private:
    void recreateLabel();

    uint32_t _fontSize = 0;
    std::string _fontName;
};

// The class-wide font of GXMenuItemFont, taken by the items made after a change: 32 points of
// "Marker Felt" at first.
namespace GXMenuItemFontDefaults {
void setFontSize(uint32_t size);
[[nodiscard]] uint32_t fontSize();
void setFontName(const std::string& name);
[[nodiscard]] const std::string& fontName();
}  // namespace GXMenuItemFontDefaults
