// The table of the play scene (object "table"): the wooden background and the cloth of the chosen cake
// theme. While a cake is carried its theme's cloth peeks in from the top; when the cake lands, the
// cloth slides down over the table and the other themes' cloths are unloaded.
// Main thread. Owned by the gameplay layer; it owns its node, which the layer shows.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/core/NotificationCenter.h"
#include "base/core/Ref.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXTexture2D.h"
#include "game/objects/ShopGameObject.h"

class Table : public ShopGameObject {
public:
    // Tags of node's cloth and of the roll on it.
    static constexpr int32_t kClothTag = 0;
    static constexpr int32_t kRollTag = 1;

    [[nodiscard]] static base::Ref<Table> object() { return create<Table>(); }
    ~Table() override;

    bool init() override;
    [[nodiscard]] GXNode* node() const override { return _node.get(); }

    // Lays the wooden table, loads every theme's cloth and listens for the theme notifications.
    // Showing again (a new round) starts over.
    void show();
    // Stops listening and forgets the themes; what is drawn stays.
    void hide();
    void cleanup() { hide(); }
    void preloadTextures();
    // Asks the texture loader for what show and preloadTextures read (the background, the roll sheet,
    // every theme's cloth), so that a round's start decodes none of them. The cache keeps them; the
    // applied theme drops them as before.
    static void loadPicturesAhead();
    // Asks the texture loader for the table pictures the loading scene's list does not name on this
    // device: the notched phone's background and cloths. The cache keeps them.
    static void loadDevicePicturesAhead();
    // Drops the roll sheet, the background and the cloths of the themes not applied.
    void unloadUnusedTextures();

    // The theme's cloth comes in from above and stops with its lower part on the table.
    void previewThemeNamed(const std::string& theme);
    void hideThemePreviewNamed(const std::string& theme, bool animated);
    // The cloth (previewed, or made now) slides over the whole table; the theme becomes the current one.
    void applyThemeNamed(const std::string& theme);

    void previewTheme(base::Notification* notification);
    void hideThemePreview(base::Notification* notification);
    void applyTheme(base::Notification* notification);

    // Themes whose preview shows, newest last.
    [[nodiscard]] const std::vector<std::string>& themes() const { return _themes; }
    // "" until a theme is applied.
    [[nodiscard]] const std::string& appliedTheme() const { return _appliedTheme; }
    [[nodiscard]] GXSprite* background() const { return _background.get(); }

private:
    void stopObserving();

    base::Ref<GXNode> _node;
    base::Ref<GXSprite> _background;
    std::vector<std::string> _themes;
    std::map<std::string, base::Ref<GXTexture2D>> _tableClothTextures;
    std::string _appliedTheme;
};
