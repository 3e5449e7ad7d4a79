// The game's layout: the layout list ("Settings" plus a device suffix) chosen once for the device, the
// customizations list, and the current cake theme, with readers for what the game objects ask.
// Main thread, except sharedInstance (any thread). One shared instance that lives for the process.
//
// A layout list is a dictionary of chapters: "Common" and one per theme, in the order the file writes
// them. Points, sizes and rectangles are geometry strings in points ("{x, y}", "{w, h}",
// "{{x, y}, {w, h}}"), read with CGPointFromString and its siblings. Missing files, chapters or keys
// give null values and a point (0, 0).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "base/value/Value.h"
#include "engine/math/CGGeometry.h"

class AssetManager : public base::Object {
public:
    static AssetManager* sharedInstance();
    // The next sharedInstance() reads the lists again, for the device and folder of that moment (tests).
    static void resetSharedInstanceForTesting();
    // A manager of its own over the lists of the device running now.
    [[nodiscard]] static base::Ref<AssetManager> create();
    // The layout list's suffix for the device running now: "-iPad", "-iPhone5", "-iPhoneX" or "".
    [[nodiscard]] static std::string layoutSuffix();

    // The value of key in chapter; null when either is missing.
    [[nodiscard]] base::Value valueForKey(std::string_view key, std::string_view chapter) const;
    // That value read as a point string; (0, 0) when missing.
    [[nodiscard]] CGPoint pointForKey(std::string_view key, std::string_view chapter) const;
    // The customizations list's value for key.
    [[nodiscard]] base::Value valueForKey(std::string_view key) const;

    // "" while no cake theme has been chosen.
    [[nodiscard]] const std::string& currentTheme() const { return _currentThemeKey; }
    void setCurrentTheme(std::string theme) { _currentThemeKey = std::move(theme); }

    // Every chapter but "Common", in the file's order.
    [[nodiscard]] std::vector<std::string> themeNames() const { return _themeNames; }
    // The current theme's "Plate Images"; without a theme, what the last call with one gave (null at first).
    [[nodiscard]] base::Value plates();
    // "Gift Images" of "Common".
    [[nodiscard]] base::Value gifts() const;
    // The current theme's "Candle Positions"; null without a theme.
    [[nodiscard]] base::Value candlePositions() const;
    [[nodiscard]] CGPoint cakePosition() const;
    [[nodiscard]] CGPoint giftPosition() const;
    // Arrays of point strings of "Common", as stored.
    [[nodiscard]] base::Value platePositions() const;
    [[nodiscard]] base::Value glassPositionsInitial() const;
    [[nodiscard]] base::Value glassPositionsFinal() const;
    [[nodiscard]] base::Value jugPositionsInitial() const;
    [[nodiscard]] base::Value jugPositionsFinal() const;
    // The nine pieces of the current theme's cake, piece 1 first, each a dictionary of "position" (the
    // point string as stored), "states" (its six picture files, "<Theme>/Pieces/Cake_piece<i>_<s>.png")
    // and "z"; rebuilt on every call. Without a theme, what the last call with one gave (null at first).
    [[nodiscard]] base::Value cakePieces();

    [[nodiscard]] const base::Value& assetData() const { return _assetData; }
    [[nodiscard]] const base::Value& customData() const { return _customData; }

private:
    bool init();

    base::Value _assetData;   // the layout dictionary, or null
    base::Value _customData;  // the customizations dictionary, or null
    std::string _currentThemeKey;
    std::vector<std::string> _themeNames;
    base::Value _plates;
    base::Value _cakePieces;
};
