// A node that gathers anti-aliased dots, thick segments and polygons into one triangle buffer
// and draws them in a single call. Main thread with the director's GL context current; owned like
// any node, by its parent.
#pragma once

#include <cstdint>
#include <vector>

#include "base/core/Ref.h"
#include "engine/math/CGGeometry.h"
#include "engine/math/GXTypes.h"
#include "engine/scene/GXNode.h"

// One vertex of the draw node: position, colour, and a vector towards the shape's soft edge
// (length 1 at the edge) in place of a texture coordinate.
struct gxV2F_C4B_T2F {
    gxVertex2F vertices;
    gxColor4B colors;
    gxTex2F texCoords;
    friend constexpr bool operator==(const gxV2F_C4B_T2F&, const gxV2F_C4B_T2F&) = default;
};
static_assert(sizeof(gxV2F_C4B_T2F) == 20, "GL reads the draw node's vertices with a stride of 20");

class GXDrawNode : public GXNode {
public:
    static base::Ref<GXDrawNode> node();
    ~GXDrawNode() override;

    bool init() override;

    // Room for `count` more vertices: the capacity grows by max(capacity, count). False (buffer
    // unchanged) when memory runs out; the shape that asked is then left out.
    bool ensureCapacity(uint32_t count);

    // A disc in the square of side 2 × radius: 6 vertices.
    void drawDot(CGPoint position, float radius, gxColor4F color);
    // A band with round caps reaching radius beyond each end: 18 vertices. From a point to itself,
    // a dot of the radius.
    void drawSegment(CGPoint from, CGPoint to, float radius, gxColor4F color);
    // A convex polygon (either winding) with a border, or with a half-point fringe in the fill
    // colour when the border is transparent or of width 0: 3 × (3 × count − 2) vertices. Fewer than
    // 2 vertices draw nothing; 2 draw only the edge bands.
    void drawPoly(const CGPoint* verts, uint32_t count, gxColor4F fillColor, float borderWidth,
                  gxColor4F borderColor);
    // Forgets every shape; capacity and GL objects stay.
    void clear();

    [[nodiscard]] gxBlendFunc blendFunc() const { return _blendFunc; }
    void setBlendFunc(gxBlendFunc blendFunc) { _blendFunc = blendFunc; }

    void draw() override;
    // Uploads the buffer when it changed, then draws every shape.
    void render();

    [[nodiscard]] uint32_t bufferCapacity() const { return _bufferCapacity; }
    [[nodiscard]] int32_t bufferCount() const { return _bufferCount; }
    [[nodiscard]] const gxV2F_C4B_T2F* buffer() const { return _buffer.data(); }

private:
    void append(gxVertex2F position, gxColor4B color, gxTex2F coordinate);

    uint32_t _vao = 0;
    uint32_t _vbo = 0;
    uint32_t _bufferCapacity = 0;
    int32_t _bufferCount = 0;
    std::vector<gxV2F_C4B_T2F> _buffer;  // sized to the capacity
    gxBlendFunc _blendFunc{};
    bool _dirty = false;
};
