/*
 * Packs pictures into one texture and writes it with a property list saying where each frame lies.
 * writeSheet drives the work: packFrames tries growing texture sizes until tryPack places every
 * frame, then paints them, and the list is written after the texture. Frames and rectangles are
 * matched by index throughout.
 */
#include "game/resources/SpriteSheet.h"

#include <algorithm>
#include <stdexcept>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include "base/fs/FileManager.h"
#include "base/value/PropertyListSerialization.h"
#include "base/value/Value.h"
#include "game/resources/Layout.h"

namespace resgen {

namespace {

// Frames keep this many pixels apart so that filtering never reaches a neighbour.
constexpr int kGap = 2;

// The target and each frame both grow by kGap, so the gap after the last frame may hang over the
// edge: a 16 pixel frame becomes 18 in an 18 wide target and still fits a 16 pixel texture.
bool tryPack(const std::vector<SheetFrame>& frames, int w, int h, std::vector<stbrp_rect>& rects) {
    // One node per target column lets the packer keep exact widths; with fewer it rounds them up
    // and wastes space.
    std::vector<stbrp_node> nodes(size_t(w + kGap));
    stbrp_context context;
    stbrp_init_target(&context, w + kGap, h + kGap, nodes.data(), int(nodes.size()));
    rects.assign(frames.size(), {});
    for (size_t i = 0; i < frames.size(); ++i) {
        rects[i].id = int(i);
        rects[i].w = frames[i].picture.width() + kGap;
        rects[i].h = frames[i].picture.height() + kGap;
    }
    // The packer returns the array in input order, so rects[i] still belongs to frames[i].
    return stbrp_pack_rects(&context, rects.data(), int(rects.size())) == 1;
}

}  // namespace

PackedSheet packFrames(const std::vector<SheetFrame>& frames) {
    std::vector<stbrp_rect> rects;
    // Candidate sizes by area, the wider one first.
    std::vector<std::pair<int, int>> sizes;
    for (int w = 16; w <= kMaxSheetSide; w *= 2) {
        for (int h = 16; h <= w; h *= 2) sizes.emplace_back(w, h);
    }
    // Equal areas keep the order they were generated in, so 32x32 is tried before 64x16.
    std::stable_sort(sizes.begin(), sizes.end(), [](auto a, auto b) { return a.first * a.second < b.first * b.second; });
    for (auto [w, h] : sizes) {
        if (!tryPack(frames, w, h, rects)) continue;
        PackedSheet out{Pixmap(w, h), {}};
        Painter cr(out.texture, 1);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        for (size_t i = 0; i < frames.size(); ++i) {
            const Pixmap& p = frames[i].picture;
            cairo_rectangle_int_t r{rects[i].x, rects[i].y, p.width(), p.height()};
            cairo_set_source_surface(cr, p.surface(), r.x, r.y);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
            cairo_fill(cr);
            // The stored size is the picture's own, without the gap.
            out.rects.push_back(r);
        }
        return out;
    }
    throw std::runtime_error("sprite frames do not fit into one texture");
}

void writePropertyList(const std::filesystem::path& file, const base::Value& plist) {
    base::Error error;
    const base::Data data = base::PropertyListSerialization::dataWithPropertyList(plist, base::PropertyListFormat::XML, &error);
    std::filesystem::create_directories(file.parent_path());
    // Empty data counts as a failure here, so no empty file is written.
    if (data.empty() || !base::FileManager::writeAtomically(file, data, &error)) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

void writeSheet(const std::filesystem::path& dir, const std::string& sheet, const std::string& textureFileName,
                const std::vector<SheetFrame>& frames, const std::string& textureFile) {
    const PackedSheet packed = packFrames(frames);
    const std::filesystem::path plistPath = dir / sheet;
    // A given textureFile is relative to dir, not to the sheet's folder.
    writePng(packed.texture, textureFile.empty() ? std::filesystem::path(plistPath).replace_extension(".png")
                                                 : dir / textureFile);

    base::Value::Dictionary frameDicts;
    for (size_t i = 0; i < frames.size(); ++i) {
        const cairo_rectangle_int_t& r = packed.rects[i];
        // Frames are stored whole and unturned, hence the zero offset and equal sizes. A repeated
        // name overwrites the earlier entry.
        frameDicts[frames[i].name] = base::Value::dictionary({
            {"frame", rectString(float(r.x), float(r.y), float(r.width), float(r.height))},
            {"offset", pointString(0, 0)},
            {"sourceSize", sizeString(float(r.width), float(r.height))},
            {"rotated", false},
        });
    }
    const base::Value plist = base::Value::dictionary({
        {"frames", base::Value(std::move(frameDicts))},
        {"metadata", base::Value::dictionary({{"format", 2},
                                              {"textureFileName", textureFileName},
                                              {"size", sizeString(float(packed.texture.width()),
                                                                  float(packed.texture.height()))}})},
    });
    writePropertyList(plistPath, plist);
}

}  // namespace resgen
