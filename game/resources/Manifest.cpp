/*
 * Works out resource names from a device profile, a theme or a sheet name, without looking at the
 * disk. Small tests on the profile choose between name variants, and the list functions combine
 * those names with the fixed tables of themes, gifts and surprises. Most names are the plain ones,
 * which deviceName turns into the device's twin; exactPictureNames gives names that must be used
 * as they are. Fixed tables are built once on first use and returned by reference, while the other
 * lists are built anew on each call.
 */
#include "game/resources/Manifest.h"

#include <algorithm>
#include <cstdio>

namespace resgen {

namespace {

// Takes a printf format with one or two integer conversions; with a single one, b is ignored. Text
// beyond 127 characters is cut off.
std::string numbered(const char* format, int a, int b = 0) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, a, b);
    return buffer;
}

// The lambda takes an unsigned char because tolower is undefined for negative values other than
// EOF.
std::string lowerCase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Exactly 2: a profile of any other scale takes the plain branches below.
bool isRetina(const host::DeviceProfile& device) { return device.scale == 2; }

}  // namespace

const std::vector<std::string>& themes() {
    static const std::vector<std::string> kThemes{"Dragon", "Panda", "Rainbow"};
    return kThemes;
}

bool isTablet(const host::DeviceProfile& device) { return device.idiom == host::UserInterfaceIdiom::Pad; }

bool isTallPhone(const host::DeviceProfile& device) {
    return !isTablet(device) && isRetina(device) &&
           (device.screenSize.height == 568 || device.screenSize.width == 568);
}

bool hasSafeAreaInsets(const host::DeviceProfile& device) {
    const host::EdgeInsets& i = device.safeAreaInsets;
    return i.top > 0 || i.left > 0 || i.bottom > 0 || i.right > 0;
}

bool hasNotchedScreen(const host::DeviceProfile& device) {
    return device.screenSize.width == 375 || device.screenSize.height == 375;
}

// The first match wins: a tablet gets its list whatever its insets, and a retina phone 568 points
// long gets the iPhone5 list before its insets are looked at.
std::string layoutListName(const host::DeviceProfile& device) {
    if (isTablet(device)) return "Settings-iPad.plist";
    if (isTallPhone(device)) return "Settings-iPhone5.plist";
    if (hasSafeAreaInsets(device)) return "Settings-iPhoneX.plist";
    return "Settings.plist";
}

// Goes by the 375-point side, whereas the instructions picture and the cloths go by the insets.
std::string startBackgroundName(const host::DeviceProfile& device) {
    if (hasNotchedScreen(device)) return "StartBackground-iPhoneX.png";
    if (isTablet(device)) return isRetina(device) ? "StartBackground-iPad.png" : "StartBackground-iPad.jpg";
    return "StartBackground.jpg";
}

std::string instructionsPictureName(const host::DeviceProfile& device) {
    if (hasSafeAreaInsets(device)) return "Info_screen-iPhoneX.png";
    if (isTablet(device)) return isRetina(device) ? "Info_screen-iPad.png" : "Info_screen-iPad.jpg";
    return "Info_screen.jpg";
}

std::string tableBackgroundFileName(const host::DeviceProfile& device) {
    return hasSafeAreaInsets(device) ? "Background-iPhoneX.png" : "";
}

std::string tableClothName(std::string_view theme, const host::DeviceProfile& device) {
    return std::string(theme) + (hasSafeAreaInsets(device) ? "_Table_cloth-iPhoneX.png" : "_Table_cloth.png");
}

// The order matters, since a retina tablet also meets the second condition. Plain tablets and
// retina phones share the middle movie. The names must match those in introMovies.
std::string introMovieName(const host::DeviceProfile& device) {
    if (isTablet(device) && isRetina(device)) return "birthday_intro-iPad-ipadhd.m4v";
    if (isTablet(device) || isRetina(device)) return "birthday_intro-iPad.m4v";
    return "birthday_intro.m4v";
}

const std::vector<MovieVariant>& introMovies() {
    static const std::vector<MovieVariant> kMovies{
        {"birthday_intro.m4v", 480, 320},
        {"birthday_intro-iPad.m4v", 1024, 768},
        {"birthday_intro-iPad-ipadhd.m4v", 2048, 1536},
    };
    return kMovies;
}

// On a retina phone "Dragon/Cake.plist" becomes "Dragon/Cake-hd.plist", on a retina tablet
// "Dragon/Cake-ipadhd.plist". Only the name is composed; whether the file exists is not checked.
std::string deviceName(std::string_view name, const host::DeviceProfile& device) {
    if (name.find("-iPad") != std::string_view::npos || name.find("-iPhoneX") != std::string_view::npos) {
        return std::string(name);
    }
    const char* suffix = nullptr;
    if (isTablet(device) && isRetina(device)) {
        suffix = "-ipadhd";
    } else if (isTablet(device) || isRetina(device)) {
        suffix = "-hd";
    } else {
        return std::string(name);
    }
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    // A dot before the last slash belongs to a folder, so the suffix goes to the end: "a.b/Tray"
    // becomes "a.b/Tray-hd".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
        return std::string(name) + suffix;
    }
    return std::string(name.substr(0, dot)) + suffix + std::string(name.substr(dot));
}

// These are the theme names in lower case. frameNames relies on that: it builds the Gift sheets'
// frames from the theme and the tray's frames from this list.
const std::vector<std::string>& giftNames() {
    static const std::vector<std::string> kGifts{"dragon", "panda", "rainbow"};
    return kGifts;
}

// The frame count is used twice, for the frames of the surprise's sheet and for "animationFrames"
// in the layout list, so both change together. A count of 14 means teddy_1.png to teddy_14.png.
const std::vector<Surprise>& surprises() {
    static const std::vector<Surprise> kSurprises{
        {"teddy", 14, "surprise_teddy.caf", 3},
        {"ball", 16, "surprise_ball.caf", 4},
        {"duck", 14, "surprise_duck.caf", 2},
    };
    return kSurprises;
}

std::vector<std::string> plateImages(std::string_view theme) {
    std::vector<std::string> out;
    for (int i = 1; i <= 3; ++i) out.push_back(std::string(theme) + numbered("_plate_%d.png", i));
    return out;
}

std::string cakePieceName(std::string_view theme, int piece, int state) {
    return std::string(theme) + numbered("/Pieces/Cake_piece%d_%d.png", piece, state);
}

// Twelve shared sheets, four per theme, one per surprise and the poppers: 28 names, or 29 on
// retina tablets, where the popper animation is split over two sheets. A slash in a name marks a
// themed sheet, and sheetsLoadedTogether depends on it.
std::vector<std::string> sheetNames(const host::DeviceProfile& device) {
    std::vector<std::string> out{"Start.plist", "Restart.plist", "Tray.plist", "Shadows.plist",
                                 "TrayGifts.plist", "Background.plist", "Cloth_rolls.plist", "Washing.plist",
                                 "Candlelight.plist", "Mask.plist", "Glasses.plist", "Jugs.plist"};
    for (const std::string& theme : themes()) {
        for (const char* sheet : {"/Cake.plist", "/Plates.plist", "/Gift.plist", "/Candle.plist"}) {
            out.push_back(theme + sheet);
        }
    }
    for (const Surprise& s : surprises()) out.push_back("gift_" + s.name + ".plist");
    if (isTablet(device) && isRetina(device)) {
        out.insert(out.end(), {"Darir_Poppers1.plist", "Darir_Poppers2.plist"});
    } else {
        out.push_back("Darir_Poppers.plist");
    }
    return out;
}

std::vector<std::string> frameNames(std::string_view sheet) {
    // Compares the whole sheet name with each theme plus the suffix, and sets the theme only on a
    // match, so the branches below may use it right away.
    auto themed = [&](std::string_view suffix, std::string& theme) {
        for (const std::string& t : themes()) {
            if (sheet == t + std::string(suffix)) {
                theme = t;
                return true;
            }
        }
        return false;
    };
    std::string theme;
    if (sheet == "Start.plist") return {"Play_button.png", "Button_parents_normal.png", "Button_parents_normal_pressed.png"};
    if (sheet == "Restart.plist") {
        return {"RestartMenuBackground.png", "RestartMenuHouse.png", "RestartMenuHouseDown.png",
                "RestartMenyReplayButton.png", "RestartMenyReplayButtonDown.png"};
    }
    if (sheet == "Tray.plist") return {"Tray.png"};
    if (sheet == "Shadows.plist") {
        std::vector<std::string> out;
        for (const std::string& t : themes()) out.push_back(t + "_big_shadow.png");
        return out;
    }
    if (sheet == "TrayGifts.plist") {
        std::vector<std::string> out;
        for (const std::string& g : giftNames()) out.push_back("Gift_" + g + "_alternative.png");
        out.push_back("Gift_lift_shadow.png");
        return out;
    }
    if (sheet == "Background.plist") return {"Wood.png"};
    if (sheet == "Cloth_rolls.plist") {
        std::vector<std::string> out;
        for (const std::string& t : themes()) out.push_back(t + "_Table_cloth_roll.png");
        return out;
    }
    if (sheet == "Washing.plist") {
        return {"Tray_back.png", "Tray_front.png", "Foam_front.png", "Foam_back.png",
                "Bubbles_front.png", "Bubbles_back.png", "Bubbles1.png", "Bubbles2.png"};
    }
    if (sheet == "Candlelight.plist") {
        std::vector<std::string> out;
        for (int i = 1; i <= kCandleLightFrames; ++i) out.push_back(numbered("light/light_%d.png", i));
        for (int i = 1; i <= kCandleSmokeFrames; ++i) out.push_back(numbered("smoke/smoke_%d.png", i));
        return out;
    }
    if (sheet == "Mask.plist") return {"Table_dark.png"};
    if (sheet == "Glasses.plist") return {"Glass_back.png", "Glass_front.png", "Juice_red.png", "Juice_yellow.png"};
    if (sheet == "Jugs.plist") {
        std::vector<std::string> out;
        for (const char* state : {"table", "lift", "pour"}) {
            for (const char* colour : {"red", "yellow"}) out.push_back(std::string("Jug_") + state + "_" + colour + ".png");
        }
        return out;
    }
    if (sheet.starts_with("Darir_Poppers")) {
        // The undivided sheet holds frames 1 to 39; the split ones hold 1 to 20 and 21 to 39.
        // Together they give the same names, with no frame missing or repeated.
        int first = 1, last = kPopperFrames;
        if (sheet == "Darir_Poppers1.plist") last = 20;
        if (sheet == "Darir_Poppers2.plist") first = 21;
        std::vector<std::string> out;
        for (int i = first; i <= last; ++i) out.push_back(numbered("popper_%05d.png", i));
        return out;
    }
    for (const Surprise& s : surprises()) {
        if (sheet == "gift_" + s.name + ".plist") {
            std::vector<std::string> out;
            for (int i = 1; i <= s.animationFrames; ++i) out.push_back(s.name + numbered("_%d.png", i));
            return out;
        }
    }
    if (themed("/Cake.plist", theme)) return {"Cake_big.png", "Cake_small.png"};
    if (themed("/Candle.plist", theme)) return {"candle.png"};
    if (themed("/Plates.plist", theme)) {
        std::vector<std::string> out;
        for (const std::string& plate : plateImages(theme)) {
            out.push_back(plate);
            // Cuts the four characters of ".png": "Dragon_plate_1.png" gives
            // "Dragon_plate_1_alternative.png".
            out.push_back(plate.substr(0, plate.size() - 4) + "_alternative.png");
        }
        out.insert(out.end(), {"Cake_plate.png", "Plate_shadow.png"});
        return out;
    }
    if (themed("/Gift.plist", theme)) {
        const std::string gift = "Gift_" + lowerCase(theme);
        return {gift + "_1.png", gift + "_2.png", gift + "_3_box.png", gift + "_3_top.png"};
    }
    // An unknown sheet gives an empty list, not an error.
    return {};
}

std::vector<std::vector<std::string>> sheetsLoadedTogether(const host::DeviceProfile& device) {
    // The Cake sheets share their frame names on purpose and are taken one after another; the
    // other themed sheets are loaded for the current theme only.
    std::vector<std::vector<std::string>> groups;
    for (const std::string& theme : themes()) {
        std::vector<std::string> group;
        for (const std::string& sheet : sheetNames(device)) {
            const bool themed = sheet.find('/') != std::string::npos;
            // Gift sheets of all themes stay in every group; their frame names carry the theme and
            // so cannot clash. The other two themes' Cake, Plates and Candle sheets drop out, six
            // in all, which leaves 22 of 28 sheets in a group, or 23 of 29.
            const bool otherTheme = themed && !sheet.starts_with(theme + "/") && !sheet.ends_with("/Gift.plist");
            if (otherTheme) continue;
            group.push_back(sheet);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

std::vector<std::string> pictureNames(const host::DeviceProfile& device) {
    std::vector<std::string> out{"loader.png", startBackgroundName(device), instructionsPictureName(device)};
    // With insets the cloths have "-iPhoneX" names and are listed by exactPictureNames instead.
    if (!hasSafeAreaInsets(device)) {
        for (const std::string& theme : themes()) out.push_back(tableClothName(theme, device));
    }
    for (const std::string& theme : themes()) {
        for (int piece = 1; piece <= kCakePieces; ++piece) {
            for (int state = 1; state <= kCakePieceStates; ++state) out.push_back(cakePieceName(theme, piece, state));
        }
    }
    return out;
}

std::vector<std::string> exactPictureNames(const host::DeviceProfile& device) {
    std::vector<std::string> out;
    if (hasSafeAreaInsets(device)) {
        out.push_back(tableBackgroundFileName(device));
        for (const std::string& theme : themes()) out.push_back(tableClothName(theme, device));
    }
    // The cake pieces' collision maps: one image pixel per point.
    for (const std::string& theme : themes()) {
        for (int piece = 1; piece <= kCakePieces; ++piece) {
            std::string name = cakePieceName(theme, piece, 1);
            // A tablet has two points per design point, so its map is the "-hd" picture:
            // "Dragon/Pieces/Cake_piece1_1-hd.png". Only state 1 serves as a map, which makes 27
            // names.
            if (isTablet(device)) name = name.substr(0, name.size() - 4) + "-hd.png";
            out.push_back(std::move(name));
        }
    }
    return out;
}

// The list is the same for every device, so the plain cloth names must resolve even where the
// table uses the "-iPhoneX" cloths. Sheets appear here by their texture, with ".png" for ".plist".
const std::vector<std::string>& preloadedTextures() {
    static const std::vector<std::string> kTextures{
        "Tray.png",        "Candlelight.png",     "Shadows.png",         "TrayGifts.png",   "Dragon/Gift.png",
        "Panda/Gift.png",  "Rainbow/Gift.png",    "Mask.png",            "Background.png",  "Cloth_rolls.png",
        "Glasses.png",     "Jugs.png",            "Dragon/Cake.png",     "Panda/Cake.png",  "Rainbow/Cake.png",
        "Panda_Table_cloth.png", "Rainbow_Table_cloth.png", "Dragon_Table_cloth.png"};
    return kTextures;
}

std::vector<std::string> soundNames() {
    std::vector<std::string> out{"button_press.caf", "cake_out.caf", "plate_back.caf", "pourjuice.caf",
                                 "bubbles.caf",      "applause.caf", "darir_popper.caf", "blowing_long.caf"};
    for (int i = 1; i <= 5; ++i) out.push_back(numbered("plate_out_%02d.caf", i));
    for (int i = 1; i <= 4; ++i) out.push_back(numbered("cake_on_plate_%d.caf", i));
    for (int k = 1; k <= kPlatePlaces; ++k) {
        for (int i = 1; i <= 5; ++i) out.push_back(numbered("bites%d_%02d.caf", k, i));
    }
    // The happy sounds are numbered by plate place and by glass alike, so the larger count covers
    // both. Some numbers are padded to two digits and some are not: "bites1_01.caf", but
    // "happy1_1.caf".
    for (int k = 1; k <= std::max(kPlatePlaces, kGlasses); ++k) {
        for (int i = 1; i <= 2; ++i) out.push_back(numbered("happy%d_%d.caf", k, i));
    }
    for (int g = 1; g <= kGlasses; ++g) {
        for (int i = 1; i <= 5; ++i) out.push_back(numbered("slurps%d_%02d.caf", g, i));
    }
    for (int i = 1; i <= 3; ++i) out.push_back(numbered("unwrapping_%d.caf", i));
    for (int i = 1; i <= 3; ++i) out.push_back(numbered("dish_splash%d.caf", i));
    for (const Surprise& s : surprises()) out.push_back(s.sound);
    return out;
}

}  // namespace resgen
