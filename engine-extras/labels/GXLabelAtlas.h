// A label drawn from a character-map image: each byte of its text selects one grid cell, the cells
// being in character-code order from a first code. Also the director's statistics labels.
// Main thread only. Owned like any node by its parent; owns its text.
#pragma once

#include <cstdint>
#include <string>

#include "base/core/Ref.h"
#include "engine-extras/labels/GXAtlasNode.h"
#include "engine/scene/GXLabelProtocol.h"

class GXLabelAtlas : public GXAtlasNode, public GXLabelProtocol {
public:
    // Null when the image, the property list or the atlas fails.
    static base::Ref<GXLabelAtlas> labelWithString(const std::string& text, const std::string& charMapFile,
                                                   uint32_t itemWidth, uint32_t itemHeight, uint32_t startCharMap);
    static base::Ref<GXLabelAtlas> labelWithString(const std::string& text, GXTexture2D* texture,
                                                   uint32_t itemWidth, uint32_t itemHeight, uint32_t startCharMap);
    // fntFile: a property list with "textureFilename" (beside the list), "itemWidth" and
    // "itemHeight" (pixels) and "firstChar".
    static base::Ref<GXLabelAtlas> labelWithString(const std::string& text, const std::string& fntFile);

    bool initWithString(const std::string& text, const std::string& charMapFile, uint32_t itemWidth,
                        uint32_t itemHeight, uint32_t startCharMap);
    bool initWithString(const std::string& text, GXTexture2D* texture, uint32_t itemWidth, uint32_t itemHeight,
                        uint32_t startCharMap);
    bool initWithString(const std::string& text, const std::string& fntFile);

    // Rewrites the quads only when the text changes; grows the atlas for a longer text.
    void setString(const std::string& text) override;
    [[nodiscard]] const std::string& string() const override { return _string; }

    void updateAtlasValues() override;

private:
    std::string _string;
    bool _hasString = false;
    uint32_t _mapStartChar = 0;
};
