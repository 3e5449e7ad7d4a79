// Every resource name the game loads, per device profile: sprite sheets and the frames read from
// them, picture files, the layout list, sounds, the song and the intro movie. The generator writes
// what this lists and the game asks for these names; one list keeps the two in step.
// Plain functions over values; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/DeviceProfile.h"

namespace resgen {

// The cake themes, in the order of the layout list's chapters.
const std::vector<std::string>& themes();

// What the device-dependent choices of the game depend on. The window is landscape, so the
// tall-phone and notched-phone tests look at either side of the screen.
[[nodiscard]] bool isTablet(const host::DeviceProfile& device);
[[nodiscard]] bool isTallPhone(const host::DeviceProfile& device);       // 568 points long, retina
[[nodiscard]] bool hasSafeAreaInsets(const host::DeviceProfile& device);  // any inset above 0
[[nodiscard]] bool hasNotchedScreen(const host::DeviceProfile& device);  // 375 points short side

// "Settings" plus "-iPad", "-iPhone5", "-iPhoneX" or nothing, with ".plist".
[[nodiscard]] std::string layoutListName(const host::DeviceProfile& device);
inline constexpr const char* kCustomizationsName = "Customizations.plist";
// The start screen's background and the instructions picture as the game names them (before the
// "-hd"/"-ipadhd" choice).
[[nodiscard]] std::string startBackgroundName(const host::DeviceProfile& device);
[[nodiscard]] std::string instructionsPictureName(const host::DeviceProfile& device);
// The table's background: the frame "Wood.png" of "Background.plist", or this file on
// notched screens ("" elsewhere).
[[nodiscard]] std::string tableBackgroundFileName(const host::DeviceProfile& device);
// "<Theme>_Table_cloth.png", or "<Theme>_Table_cloth-iPhoneX.png" on notched screens.
[[nodiscard]] std::string tableClothName(std::string_view theme, const host::DeviceProfile& device);
// The intro movie the device plays, and its picture size in pixels.
[[nodiscard]] std::string introMovieName(const host::DeviceProfile& device);
struct MovieVariant {
    std::string name;
    int width = 0;
    int height = 0;
};
const std::vector<MovieVariant>& introMovies();

// The twin of a picture or sheet name the device loads in this set: "-ipadhd" on retina
// tablets, "-hd" on retina phones and plain tablets, the name itself on plain phones and for
// names made for one device ("-iPad", "-iPhoneX").
[[nodiscard]] std::string deviceName(std::string_view name, const host::DeviceProfile& device);

// Sprite sheets (property lists) the game loads on the device, as it names them.
[[nodiscard]] std::vector<std::string> sheetNames(const host::DeviceProfile& device);
// Frames the game reads from a sheet (by its name as the game gives it).
[[nodiscard]] std::vector<std::string> frameNames(std::string_view sheet);
// Groups of sheets that are loaded at the same time; frame names must not repeat inside a group.
[[nodiscard]] std::vector<std::vector<std::string>> sheetsLoadedTogether(const host::DeviceProfile& device);
// Picture files the game loads through its device-aware names ("loader.png", the cloths, the
// 162 cake pieces, the start background...).
[[nodiscard]] std::vector<std::string> pictureNames(const host::DeviceProfile& device);
// Picture files the game loads under exactly these names (notched-screen pictures, the cake
// pieces' collision maps on tablets).
[[nodiscard]] std::vector<std::string> exactPictureNames(const host::DeviceProfile& device);
// Textures the loading scene preloads, in its list order.
[[nodiscard]] const std::vector<std::string>& preloadedTextures();

// "<Theme>/Pieces/Cake_piece<i>_<s>.png".
[[nodiscard]] std::string cakePieceName(std::string_view theme, int piece, int state);
inline constexpr int kCakePieces = 9;
inline constexpr int kCakePieceStates = 6;
inline constexpr int kCandleLightFrames = 18;
inline constexpr int kCandleSmokeFrames = 29;
inline constexpr int kPopperFrames = 39;

// The gifts on the tray and the surprises inside them.
[[nodiscard]] const std::vector<std::string>& giftNames();
struct Surprise {
    std::string name;
    int animationFrames = 0;
    std::string sound;
    int soundDelayFrames = 0;
};
[[nodiscard]] const std::vector<Surprise>& surprises();
// The plate designs of a theme ("Plate Images").
[[nodiscard]] std::vector<std::string> plateImages(std::string_view theme);

// Glasses, jugs and plate places of the layout (the sounds are numbered by them).
inline constexpr int kPlatePlaces = 3;
inline constexpr int kGlasses = 3;

// Every sound effect (CAF) the game plays, and the looping song.
[[nodiscard]] std::vector<std::string> soundNames();
inline constexpr const char* kSongName = "happybirthday.mp3";

}  // namespace resgen
