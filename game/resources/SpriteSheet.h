// Sprite sheets in the engine's property-list format: frames packed into one texture with a
// rectangle packer, the texture named after the sheet. Any thread.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/value/Value.h"
#include "game/resources/Canvas.h"

namespace resgen {

struct SheetFrame {
    std::string name;
    Pixmap picture;
};

// The largest texture side a sheet may take.
inline constexpr int kMaxSheetSide = 2048;

struct PackedSheet {
    Pixmap texture;
    std::vector<cairo_rectangle_int_t> rects;  // per frame, in texture pixels
};

// Packs the frames (2 pixels apart) into the smallest power-of-two texture that holds them.
// Throws std::runtime_error when they do not fit into kMaxSheetSide.
PackedSheet packFrames(const std::vector<SheetFrame>& frames);

// Writes "<dir>/<sheet>" (for example "Dragon/Cake-hd.plist") and its texture file, named
// textureFile when given, else like the sheet with ".png". textureFileName is the name the sheet
// records for its texture, relative to the sheet's folder (the engine finds device variants of it
// by suffix).
void writeSheet(const std::filesystem::path& dir, const std::string& sheet, const std::string& textureFileName,
                const std::vector<SheetFrame>& frames, const std::string& textureFile = {});

// Writes a property list as XML. Throws std::runtime_error naming the file on failure.
void writePropertyList(const std::filesystem::path& file, const base::Value& plist);

}  // namespace resgen
