// Textured quads sharing one texture, drawn with one indexed draw call from a vertex buffer.
// The director's thread (made on the texture loader too: its GL objects are then made on the
// director's thread). Owned by its batch or atlas node; owns its quads, indices and GL objects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine/math/GXTypes.h"
#include "engine/textures/GXTexture2D.h"

// 16-bit indices address 65536 vertices: four per quad.
inline constexpr uint32_t kGXTextureAtlasMaxCapacity = 65536 / 4;

class GXTextureAtlas : public base::Object {
public:
    // Null when the file gives no texture or the capacity is refused.
    static base::Ref<GXTextureAtlas> textureAtlasWithFile(const std::string& file, uint32_t capacity);
    static base::Ref<GXTextureAtlas> textureAtlasWithTexture(GXTexture2D* texture, uint32_t capacity);

    GXTextureAtlas() = default;
    ~GXTextureAtlas() override;

    // The texture from the texture cache; false without one.
    bool initWithFile(const std::string& file, uint32_t capacity);
    // False for a capacity above kGXTextureAtlasMaxCapacity or when memory runs out.
    bool initWithTexture(GXTexture2D* texture, uint32_t capacity);

    void setupIndices();
    void setupVBOandVAO();
    // Re-uploads both buffers at the current capacity (after a resize).
    void mapBuffers();

    // The quads, writable: asking marks the atlas dirty, and rearranged (see layoutStamp), as the
    // caller may move them.
    gxV3F_C4B_T2F_Quad* quads();
    [[nodiscard]] const std::vector<gxV3F_C4B_T2F_Quad>& quadsForReading() const { return _quads; }
    // Takes quads as the atlas's storage, at the atlas's capacity: a longer vector is cut, a shorter
    // one filled with empty quads. The count in use stays; the atlas is marked dirty.
    void setQuads(std::vector<gxV3F_C4B_T2F_Quad> quads);

    // Quad editing. Every call keeps within the capacity and the quads in use: one that would
    // write or read outside them changes nothing.
    void updateQuad(const gxV3F_C4B_T2F_Quad* quad, uint32_t index);
    // The quad at index for the caller to rewrite in place, counted in use and marked dirty as
    // updateQuad does; null at or past the capacity.
    gxV3F_C4B_T2F_Quad* quadForWriting(uint32_t index) {
        if (index >= _capacity) return nullptr;
        if (index >= _totalQuads) _totalQuads = index + 1;
        _dirty = true;
        return &_quads[index];
    }
    // The quad at index, which the caller has checked is in use, to rewrite in place; marks the
    // atlas dirty. For the writers that run per quad and frame.
    gxV3F_C4B_T2F_Quad& quadInUseForWriting(uint32_t index) {
        _dirty = true;
        return _quads[index];
    }
    void insertQuad(const gxV3F_C4B_T2F_Quad* quad, uint32_t index);
    void insertQuads(const gxV3F_C4B_T2F_Quad* quads, uint32_t index, uint32_t amount);
    void insertQuadFromIndex(uint32_t oldIndex, uint32_t newIndex);
    void moveQuadsFromIndex(uint32_t oldIndex, uint32_t amount, uint32_t newIndex);
    // Moves the quads from oldIndex to the end of use so they start at newIndex; leaves the count
    // and the dirty flag alone.
    void moveQuadsFromIndex(uint32_t oldIndex, uint32_t newIndex);
    void removeQuadAtIndex(uint32_t index);
    void removeQuadsAtIndex(uint32_t index, uint32_t amount);
    void removeAllQuads() {
        _totalQuads = 0;
        rearranged();
    }
    // Exchanges two quads in use.
    void swapQuads(uint32_t first, uint32_t second);
    void fillWithEmptyQuadsFromIndex(uint32_t index, uint32_t amount);
    void increaseTotalQuadsWith(uint32_t amount);

    // False (atlas unchanged) above kGXTextureAtlasMaxCapacity; false with an emptied atlas when
    // memory runs out.
    [[nodiscard]] bool resizeCapacity(uint32_t newCapacity);

    void drawQuads() { drawNumberOfQuads(_totalQuads, 0); }
    void drawNumberOfQuads(uint32_t n) { drawNumberOfQuads(n, 0); }
    void drawNumberOfQuads(uint32_t n, uint32_t start);

    [[nodiscard]] uint32_t totalQuads() const { return _totalQuads; }
    [[nodiscard]] uint32_t capacity() const { return _capacity; }
    [[nodiscard]] GXTexture2D* texture() const { return _texture.get(); }
    void setTexture(GXTexture2D* texture) { _texture = texture; }
    [[nodiscard]] bool isDirty() const { return _dirty; }
    // Changes whenever a quad may stand at another index than before (inserted before it, removed,
    // moved, swapped, replaced or handed out raw; not a growth, which keeps every index): whoever
    // keeps an index into the atlas compares it to tell whether the index still holds its quad.
    [[nodiscard]] uint32_t layoutStamp() const { return _layoutStamp; }
    // How many times the quads were sent to GL (one more at each draw after a change).
    [[nodiscard]] uint32_t uploadCount() const { return _uploadCount; }
    [[nodiscard]] const std::vector<uint16_t>& indices() const { return _indices; }
    [[nodiscard]] uint32_t VAOname() const { return _VAOname; }

    [[nodiscard]] std::string description() const override;

    // Stands in for the driver's buffer mapping, so that a test can see a map fail; null functions
    // bring the driver's back. Main thread; tests only.
    static void setBufferMappingForTesting(void* (*map)(unsigned, unsigned), unsigned char (*unmap)(unsigned));

private:
    // Every change of which quad stands at which index calls this.
    void rearranged() { ++_layoutStamp; }
    void makeBuffers();
    void deleteBuffers();

    uint32_t _totalQuads = 0;
    uint32_t _capacity = 0;
    std::vector<gxV3F_C4B_T2F_Quad> _quads;
    std::vector<uint16_t> _indices;
    base::Ref<GXTexture2D> _texture;
    uint32_t _buffersVBO[2] = {0, 0};  // vertices, indices
    bool _dirty = false;
    uint32_t _layoutStamp = 0;
    uint32_t _uploadCount = 0;
    uint32_t _VAOname = 0;
};
