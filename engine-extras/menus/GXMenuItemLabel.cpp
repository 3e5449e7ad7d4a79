/*
 * Shows a label as a menu item and answers a press with a short zoom of the whole item. A press
 * runs through selected(), unselected() and then activate(). They share _originalScale, the scale
 * noted when the press began, and the first two use kGXZoomActionTag to find a zoom that is still
 * running. The item's size follows its label, as setLabel() and setString() copy it to the content
 * size. The atlas and font items make a label first and hand it to initWithLabel(), and the font
 * item keeps its font name and size so that it can build a new label later.
 */
#include "engine-extras/menus/GXMenuItemLabel.h"

#include "engine-extras/labels/GXLabelAtlas.h"
#include "engine-extras/labels/GXLabelTTF.h"
#include "engine/actions/GXScaleTo.h"
#include "engine/scene/GXLabelProtocol.h"
#include "engine/scene/GXRGBAProtocol.h"

namespace {

constexpr float kZoomFactor = 1.2f;
constexpr float kZoomDuration = 0.1f;  // seconds

// A null node gives null, as does one without the protocol, so callers need a single test for
// both.
GXRGBAProtocol* colourOf(GXNode* node) { return dynamic_cast<GXRGBAProtocol*>(node); }

}  // namespace

base::Ref<GXMenuItemLabel> GXMenuItemLabel::itemWithLabel(GXNode* label, GXMenuItemBlock block) {
    auto item = base::make<GXMenuItemLabel>();
    if (!item->initWithLabel(label, std::move(block))) return nullptr;
    return item;
}

base::Ref<GXMenuItemLabel> GXMenuItemLabel::itemWithLabel(GXNode* label, base::Object* target,
                                                          GXObjectSelector selector) {
    return itemWithLabel(label, blockForTarget(target, selector));
}

bool GXMenuItemLabel::initWithLabel(GXNode* label, GXMenuItemBlock block) {
    if (!initWithBlock(std::move(block))) return false;
    _originalScale = 1;
    _colorBackup = gxColor3B{255, 255, 255};
    setDisabledColor(gxColor3B{126, 126, 126});
    setLabel(label);
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
    return true;
}

void GXMenuItemLabel::setLabel(GXNode* label) {
    // The same label again must stop here: the removal below could free the very node that is to
    // be added back.
    if (label == _label) return;
    if (_label) removeChild(_label, true);
    _label = nullptr;
    if (!label) return;
    addChild(label);
    // Refused (it has another parent): the item stays without label.
    if (label->parent() != this) return;
    _label = label;
    label->setAnchorPoint(CGPointZero);
    // The touch area follows the content size, so the whole label can be hit.
    setContentSize(label->contentSize());
}

void GXMenuItemLabel::removeChild(GXNode* child, bool cleanup) {
    // Forgotten before the base call, because the removal may free the child. setLabel() comes
    // through here too when it drops the old label.
    if (child && child == _label) _label = nullptr;
    GXMenuItem::removeChild(child, cleanup);
}

void GXMenuItemLabel::removeAllChildrenWithCleanup(bool cleanup) {
    _label = nullptr;
    GXMenuItem::removeAllChildrenWithCleanup(cleanup);
}

void GXMenuItemLabel::setString(const std::string& text) {
    // The cast gives null both for a missing label and for a node without text; either way the
    // item stays as it is.
    auto* label = dynamic_cast<GXLabelProtocol*>(_label);
    if (!label) return;
    label->setString(text);
    setContentSize(_label->contentSize());
}

void GXMenuItemLabel::selected() {
    if (!isEnabled()) return;
    GXMenuItem::selected();
    // The zoom may be halfway when the next press comes. With a scale of 1 before the press and
    // 1.1 now, reading scale() again would aim at 1.32 and the item would grow with each quick
    // tap; keeping _originalScale aims at 1.2 again.
    if (GXAction* zoom = getActionByTag(kGXZoomActionTag)) {
        // Pressed again while zooming: the scale before the first press still holds.
        stopAction(zoom);
    } else {
        _originalScale = scale();
    }
    auto zoomIn = GXScaleTo::actionWithDuration(kZoomDuration, _originalScale * kZoomFactor);
    zoomIn->setTag(kGXZoomActionTag);
    runAction(zoomIn.get());
}

void GXMenuItemLabel::unselected() {
    // One disabled while pressed still ends its press, or it would stay enlarged.
    if (!isEnabled() && !isSelected()) return;
    GXMenuItem::unselected();
    // The zoom in must end first, or two actions would set the scale against each other. The zoom
    // out starts from whatever scale was reached and carries the same tag, so a new press can find
    // it.
    stopActionByTag(kGXZoomActionTag);
    auto zoomOut = GXScaleTo::actionWithDuration(kZoomDuration, _originalScale);
    zoomOut->setTag(kGXZoomActionTag);
    runAction(zoomOut.get());
}

void GXMenuItemLabel::activate() {
    if (!isEnabled()) return;
    // On a release inside, the zoom out from unselected() has just begun. Stopping it and setting
    // the scale at once leaves the item at rest before the block runs, and the next selected()
    // then reads a true scale. This also ends other actions running on the item.
    stopAllActions();
    setScale(_originalScale);
    GXMenuItem::activate();
}

void GXMenuItemLabel::setIsEnabled(bool enabled) {
    // Compared before the base call changes the flag. Without this test, disabling twice would
    // save the disabled colour as the backup, and enabling could not bring the real one back.
    if (enabled != isEnabled()) {
        if (GXRGBAProtocol* colour = colourOf(_label)) {
            if (enabled) {
                colour->setColor(_colorBackup);
            } else {
                _colorBackup = colour->color();
                colour->setColor(_disabledColor);
            }
        }
    }
    GXMenuItem::setIsEnabled(enabled);
}

base::Ref<GXMenuItemAtlasFont> GXMenuItemAtlasFont::itemWithString(const std::string& text,
                                                                   const std::string& charMapFile, uint32_t itemWidth,
                                                                   uint32_t itemHeight, uint32_t startCharMap,
                                                                   GXMenuItemBlock block) {
    auto item = base::make<GXMenuItemAtlasFont>();
    if (!item->initWithString(text, charMapFile, itemWidth, itemHeight, startCharMap, std::move(block))) return nullptr;
    return item;
}

base::Ref<GXMenuItemAtlasFont> GXMenuItemAtlasFont::itemWithString(const std::string& text,
                                                                   const std::string& charMapFile, uint32_t itemWidth,
                                                                   uint32_t itemHeight, uint32_t startCharMap,
                                                                   base::Object* target, GXObjectSelector selector) {
    return itemWithString(text, charMapFile, itemWidth, itemHeight, startCharMap, blockForTarget(target, selector));
}

bool GXMenuItemAtlasFont::initWithString(const std::string& text, const std::string& charMapFile, uint32_t itemWidth,
                                         uint32_t itemHeight, uint32_t startCharMap, GXMenuItemBlock block) {
    // The local Ref holds the label until the item has it as a child. A null label still makes a
    // valid item, since setLabel() accepts null.
    auto label = GXLabelAtlas::labelWithString(text, charMapFile, itemWidth, itemHeight, startCharMap);
    return initWithLabel(label.get(), std::move(block));
}

namespace {

uint32_t gDefaultFontSize = 32;
std::string& defaultFontName() {
    // Made on first use, so it is ready even for static initialisers elsewhere, and never
    // destroyed, so it stays usable while the program exits.
    static auto& name = *new std::string("Marker Felt");
    return name;
}

}  // namespace

void GXMenuItemFontDefaults::setFontSize(uint32_t size) { gDefaultFontSize = size; }
uint32_t GXMenuItemFontDefaults::fontSize() { return gDefaultFontSize; }
void GXMenuItemFontDefaults::setFontName(const std::string& name) { defaultFontName() = name; }
const std::string& GXMenuItemFontDefaults::fontName() { return defaultFontName(); }

base::Ref<GXMenuItemFont> GXMenuItemFont::itemWithString(const std::string& text, GXMenuItemBlock block) {
    auto item = base::make<GXMenuItemFont>();
    if (!item->initWithString(text, std::move(block))) return nullptr;
    return item;
}

base::Ref<GXMenuItemFont> GXMenuItemFont::itemWithString(const std::string& text, base::Object* target,
                                                         GXObjectSelector selector) {
    return itemWithString(text, blockForTarget(target, selector));
}

bool GXMenuItemFont::initWithString(const std::string& text, GXMenuItemBlock block) {
    // Copied into the item, so a later change of the defaults leaves it alone and recreateLabel()
    // builds with the item's own font.
    _fontName = GXMenuItemFontDefaults::fontName();
    _fontSize = GXMenuItemFontDefaults::fontSize();
    auto label = GXLabelTTF::labelWithString(text, _fontName, static_cast<float>(_fontSize));
    return initWithLabel(label.get(), std::move(block));
}

void GXMenuItemFont::setFontSize(uint32_t size) {
    _fontSize = size;
    recreateLabel();
}

void GXMenuItemFont::setFontName(const std::string& name) {
    _fontName = name;
    recreateLabel();
}

void GXMenuItemFont::recreateLabel() {
    // The text is read from the old label before setLabel() removes it. An item without a label
    // gets one with empty text.
    const auto* current = dynamic_cast<GXLabelProtocol*>(label());
    auto fresh = GXLabelTTF::labelWithString(current ? current->string() : std::string(), _fontName,
                                             static_cast<float>(_fontSize));
    setLabel(fresh.get());
}
