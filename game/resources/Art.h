// The game's pictures, drawn with cairo in design points and rendered at a pixel scale.
// Derived frames (cake pieces and their bites, flame and smoke, popper bursts, surprise toys,
// small and lifted variants) are computed from one drawing each. Any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/resources/Canvas.h"
#include "game/resources/SpriteSheet.h"

namespace resgen {

// A theme's colours.
struct Palette {
    Rgb icing, icingDark, icingLight;
    Rgb accent, accent2;
    Rgb sponge, cream;
    Rgb cloth, clothPattern;
};
const Palette& palette(std::string_view theme);

// A window to fill: its size in points, device points per design point, pixels per point.
struct Window {
    double width = 480;
    double height = 320;
    double k = 1;
    double pixelScale = 1;
};

// The frames of a sheet (named as the game names it, without device suffix) drawn at `scale`
// pixels per design point. Sheets of window-wide art take their window from drawWindowSheet.
std::vector<SheetFrame> drawSheet(const std::string& sheet, double scale);
std::vector<SheetFrame> drawWindowSheet(const std::string& sheet, const Window& window);
[[nodiscard]] bool isWindowSheet(std::string_view sheet);

// The cake pieces of a theme: piece 1 state 1, piece 1 state 2, ... piece 9 state 6.
std::vector<Pixmap> drawCakePieces(const std::string& theme, double scale);
Pixmap drawLoader(double scale);
Pixmap drawTableCloth(const std::string& theme, const Window& window);
Pixmap drawTableBackground(const Window& window);
Pixmap drawStartBackground(const Window& window);
Pixmap drawInstructions(const Window& window);

// Pieces of the drawing shared between files.
namespace art {
Pixmap cakeWhole(const std::string& theme, double scale);
std::vector<SheetFrame> partySheet(const std::string& sheet, double scale);  // cakes, plates, candles
std::vector<SheetFrame> itemSheet(const std::string& sheet, double scale);   // drinks, gifts, poppers...
}  // namespace art

}  // namespace resgen
