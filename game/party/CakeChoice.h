// The cake choice: the sliding tray that the cake, plate and gift trays share, and the cake tray with
// one small cake per theme. Lifting a cake previews its theme on the table and locks the other cakes;
// dropping it on the cake spot applies the theme and hands the cake's sprite to the spot; a release
// elsewhere puts it back. Main thread only. The trays are game objects owned by the gameplay layer
// (which shows their node at z 15); a tray owns its nodes and items.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/core/Ref.h"
#include "engine/actions/GXFiniteTimeAction.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"
#include "game/objects/DarirGameObject.h"
#include "game/objects/GameNotifications.h"
#include "game/objects/ShopGameObject.h"
#include "game/party/PartySupport.h"
#include "game/support/SpriteWithHome.h"

// The x of item i on a tray w wide at fraction first + step × i: each product in double precision,
// rounded to float, then summed in float.
[[nodiscard]] float trayItemX(float w, double first, double step, int i);

// An ease-out (rate 0.5) of a move to the point.
[[nodiscard]] base::Ref<GXFiniteTimeAction> easeOutMoveTo(float seconds, CGPoint to);
// A carried item's big picture let go away from every target: it shrinks to the resting scale while
// it glides home over 0.2 s, then goes away 0.2 s later (the small picture rests at home already).
void glideHomeAndVanish(GXSprite* big, CGPoint home);

// A tray that slides up from below the screen's bottom edge with its items on it.
class ItemTray : public ShopGameObject {
public:
    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    // Holds the tray body and the items; it is what slides. Null before show and after the clean-up.
    [[nodiscard]] GXNode* container() const { return _container.get(); }
    [[nodiscard]] GXSprite* trayBody() const { return _trayBody.get(); }

    // Makes the body and the items and slides the tray in over 0.5 s. The plate and gift trays make
    // their items as the slide starts, one frame later.
    virtual void show();
    // Slides the tray out over 0.5 s, then cleans up.
    virtual void hide();
    // Takes the items out of the game and off the tray and drops the tray's frames.
    virtual void cleanup() = 0;
    // The tray picture, spanning the screen width, with the container just below the screen.
    void initTrayBody();
    virtual void initTrayItems() = 0;
    [[nodiscard]] virtual std::vector<base::Ref<DarirGameObject>> items() const = 0;
    // Runs block once the items of the latest show exist: at once when they do, else right after
    // they are made (so wiring asked for without a delay never finds an empty tray).
    void afterItems(std::function<void()> block);

protected:
    // The centre of item i of a row across the tray: trayItemX(screen width, first, step, i) across,
    // heightFraction of the tray body's height up.
    [[nodiscard]] CGPoint rowPosition(double first, double step, double heightFraction, size_t i) const;
    // Puts an item made by make(position, name) for each of names on the tray, placed by row as in
    // rowPosition, into items and into the game under keyFormat ("gift%i" …) numbered from 1 in the
    // order made. An item make refuses (null) is left out.
    template <class Item, class Make>
    void layOutRow(std::vector<base::Ref<Item>>& items, const base::Value& names, double first, double step,
                   double heightFraction, const char* keyFormat, Make&& make) {
        items.clear();
        auto objects = GameObjectDictionary::dictionaryWithCapacity(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            base::Ref<Item> item = make(rowPosition(first, step, heightFraction, i), names[i].stringValue());
            if (!item) continue;
            items.push_back(item);
            container()->addChild(item->node());
            objects->setObject(item, numberedKey(keyFormat, items.size()));
        }
        postAddGameObjects(objects.get());
    }
    // Takes the items laid out by layOutRow under keyFormat out of the game, forgets them and clears
    // the tray.
    template <class Item>
    void removeRow(std::vector<base::Ref<Item>>& items, const char* keyFormat) {
        std::vector<std::string> keys;
        for (size_t i = 1; i <= items.size(); ++i) keys.push_back(numberedKey(keyFormat, i));
        postRemoveGameObjects(std::move(keys));
        items.clear();
        clearTray();
    }
    // The 0.5 s ease-in to (0, 0).
    [[nodiscard]] static base::Ref<GXFiniteTimeAction> slideIn();
    // Removes the tray's container and body and the "Tray.plist" frames (its texture stays loaded).
    void clearTray();
    // The items exist: runs what waited for them.
    void itemsMade();

private:
    base::Ref<GXNode> _node;
    base::Ref<GXNode> _container;
    base::Ref<GXSprite> _trayBody;
    bool _itemsMade = false;
    std::vector<std::function<void()>> _afterItems;
};

// A small cake on the tray standing for a theme; the big cake follows the finger while it is dragged.
class CakeItem : public DarirGameObject {
public:
    // A cake at position (in the tray's container) that can be picked up within size around it,
    // showing the pictures derived from name ("Cake.png": "Cake_small.png", "Cake_big.png").
    [[nodiscard]] static base::Ref<CakeItem> itemWithPosition(CGPoint position, CGSize size, const std::string& name,
                                                              const std::string& theme);

    [[nodiscard]] GXNode* node() const override { return _node.get(); }
    [[nodiscard]] const std::string& theme() const { return _theme; }
    [[nodiscard]] ScalingItemSprite* scalingSprite() const { return _scalingSprite.get(); }
    // The big cake under the finger; null before the first drag.
    [[nodiscard]] SpriteWithHome* draggingSprite() const { return _draggingSprite.get(); }
    [[nodiscard]] CGPoint dragPosition() const { return _dragPosition; }
    void setDragPosition(CGPoint position);
    // The drag component's "disabled", negated.
    [[nodiscard]] bool allowDrag() const;
    void setAllowDrag(bool allow);

    void dragStarted() override;
    void dragEnded() override;
    void droppedOnTarget() override;
    void dragPositionChanged(CGPoint position) override { setDragPosition(position); }

private:
    bool initWithPosition(CGPoint position, CGSize size, const std::string& name, const std::string& theme);

    base::Ref<GXNode> _node;
    std::string _theme;
    base::Ref<ScalingItemSprite> _scalingSprite;
    base::Ref<SpriteWithHome> _draggingSprite;
    CGPoint _dragPosition{0, 0};
};

// One cake per theme ("cakeTrayObject1" …), the theme's sheet "<Theme>/Cake.plist" read for each.
class CakeTray : public ItemTray {
public:
    [[nodiscard]] static base::Ref<CakeTray> object() { return create<CakeTray>(); }
    // Asks the texture loader for the tray's sheet and every theme's cake sheet, which showing the
    // tray then finds cached (the clean-up drops them as before).
    static void loadSheetsAhead();
    ~CakeTray() override;

    // Also listens to the theme preview, so that a lifted cake locks the others.
    void show() override;
    void hide() override;
    void cleanup() override;
    void initTrayItems() override;
    // The cakes in theme order.
    [[nodiscard]] std::vector<base::Ref<DarirGameObject>> items() const override;
    [[nodiscard]] const std::map<std::string, base::Ref<CakeItem>>& cakes() const { return _cakes; }

    // Locks the other cakes and asks the texture loader for the theme's plates sheet, which the plates'
    // choice then finds cached; the clean-up drops those of the themes not chosen.
    void previewTheme(base::Notification* notification);
    void hideThemePreview(base::Notification* notification);

private:
    std::map<std::string, base::Ref<CakeItem>> _cakes;
    std::vector<std::string> _order;  // the cakes' themes in tray order
};
