/*
 * Gathers dots, segments and polygons as coloured triangles in a CPU-side array and draws them all
 * with one GL call. Each shape method first reserves its whole vertex count through
 * ensureCapacity, so a shape is added complete or not at all, then writes at _bufferCount and sets
 * _dirty. The next render sees that flag, uploads the array again and draws the filled part. The
 * attribute layout is recorded once, in the vertex array object made by init, so render has only
 * to bind it.
 */
#include "engine/gl/GXDrawNode.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

#include "engine/director/GXGLError.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/math/ByteValue.h"
#include "engine/math/PointMath.h"

namespace {

constexpr uint32_t kInitialCapacity = 512;

// Each channel × 255, truncated; a channel outside 0..1 (or NaN) is held to the nearer end.
gxColor4B bytesOf(gxColor4F c) {
    using gx::detail::byteWithin;
    // Truncation, not rounding: 0.5 × 255 = 127.5 gives 127.
    return {byteWithin(c.r * 255), byteWithin(c.g * 255), byteWithin(c.b * 255), byteWithin(c.a * 255)};
}
gxVertex2F vertexOf(CGPoint p) { return {p.x, p.y}; }
gxTex2F texOf(CGPoint p) { return {p.x, p.y}; }
CGPoint perpendicular(CGPoint p) { return {-p.y, p.x}; }

}  // namespace

base::Ref<GXDrawNode> GXDrawNode::node() {
    auto node = base::make<GXDrawNode>();
    if (!node->init()) return nullptr;
    return node;
}

GXDrawNode::~GXDrawNode() {
    // The names are still 0 when init failed before making them; otherwise they go with the node,
    // so the GL context must be current here.
    if (_vbo) glDeleteBuffers(1, &_vbo);
    _vbo = 0;
    if (_vao) glStateDeleteVertexArrays(1, &_vao);
    _vao = 0;
}

bool GXDrawNode::init() {
    if (!GXNode::init()) return false;
    _blendFunc = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    setShaderProgram(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionLengthTextureColor));
    // Room is made before any GL object, so running out of memory here leaves nothing of GL's to
    // undo.
    if (!ensureCapacity(kInitialCapacity)) return false;

    glStateGenVertexArrays(1, &_vao);
    glStateBindVertexArray(_vao);
    glGenBuffers(1, &_vbo);
    // glVertexAttribPointer records whichever buffer is bound at that moment, so this must come
    // before the attribute calls. Unbinding the buffer afterwards does not undo the recorded link.
    glBindBuffer(GL_ARRAY_BUFFER, _vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(gxV2F_C4B_T2F) * _bufferCapacity), _buffer.data(),
                 GL_STREAM_DRAW);
    constexpr GLsizei stride = sizeof(gxV2F_C4B_T2F);
    glEnableVertexAttribArray(kGXVertexAttrib_Position);
    glVertexAttribPointer(kGXVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(gxV2F_C4B_T2F, vertices)));
    glEnableVertexAttribArray(kGXVertexAttrib_Color);
    // GL_TRUE scales the bytes 0..255 to 0..1 for the shader.
    glVertexAttribPointer(kGXVertexAttrib_Color, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(gxV2F_C4B_T2F, colors)));
    glEnableVertexAttribArray(kGXVertexAttrib_TexCoords);
    glVertexAttribPointer(kGXVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<const void*>(offsetof(gxV2F_C4B_T2F, texCoords)));
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glStateBindVertexArray(0);
    gxCheckGLError("-[GXDrawNode init]", __LINE__);
    _dirty = true;
    return true;
}

bool GXDrawNode::ensureCapacity(uint32_t count) {
    // Added in 64 bits, so a large count cannot wrap round and seem to fit.
    if (uint64_t(_bufferCount) + count <= _bufferCapacity) return true;
    const uint64_t capacity = uint64_t(_bufferCapacity) + std::max(_bufferCapacity, count);
    // Keeps the array's byte size within 32 bits: at 20 bytes a vertex, at most 214748364
    // vertices, which the signed _bufferCount can also hold.
    if (capacity > UINT32_MAX / sizeof(gxV2F_C4B_T2F)) return false;
    try {
        _buffer.resize(size_t(capacity));
    } catch (const std::bad_alloc&) {
        return false;  // the vector keeps its vertices
    }
    _bufferCapacity = uint32_t(capacity);
    return true;
}

void GXDrawNode::append(gxVertex2F position, gxColor4B color, gxTex2F coordinate) {
    // No bounds check: the caller has already reserved room for its whole shape.
    _buffer[size_t(_bufferCount++)] = {position, color, coordinate};
}

void GXDrawNode::drawDot(CGPoint p, float r, gxColor4F color) {
    if (!ensureCapacity(6)) return;
    const gxColor4B c = bytesOf(color);
    // Each corner's coordinate has length √2 ≈ 1.41, past the soft edge at 1, so the square's
    // corners fall outside the disc.
    const gxV2F_C4B_T2F a{{p.x - r, p.y - r}, c, {-1, -1}};
    const gxV2F_C4B_T2F b{{p.x - r, p.y + r}, c, {-1, 1}};
    const gxV2F_C4B_T2F cc{{p.x + r, p.y + r}, c, {1, 1}};
    const gxV2F_C4B_T2F d{{p.x + r, p.y - r}, c, {1, -1}};
    for (const gxV2F_C4B_T2F& v : {a, b, cc, a, cc, d}) _buffer[size_t(_bufferCount++)] = v;
    _dirty = true;
}

namespace {
bool isFinite(CGPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }
}  // namespace

void GXDrawNode::drawSegment(CGPoint a, CGPoint b, float radius, gxColor4F color) {
    if (!ensureCapacity(18)) return;
    const gxColor4B c = bytesOf(color);
    CGPoint n = normalizedPoint(perpendicular(pointSub(b, a)));
    // A segment of no (or too small a) length has no direction: any one makes its two caps a dot of
    // the radius.
    if (!isFinite(n)) n = {0, 1};
    // For a = (0, 0), b = (10, 0) and radius 1, n is (0, 1) and t is (-1, 0), pointing from b back
    // to a. That puts p0 at (11, -1) and p1 at (11, 1), beyond b, and p6 and p7 at x = -1, beyond
    // a.
    const CGPoint t = perpendicular(n);
    const CGPoint nw = pointMult(n, radius);
    const CGPoint tw = pointMult(t, radius);
    const CGPoint p0 = pointSub(b, pointAdd(nw, tw));
    const CGPoint p1 = pointAdd(b, pointSub(nw, tw));
    const CGPoint p2 = pointSub(b, nw);
    const CGPoint p3 = pointAdd(b, nw);
    const CGPoint p4 = pointSub(a, nw);
    const CGPoint p5 = pointAdd(a, nw);
    const CGPoint p6 = pointSub(a, pointSub(nw, tw));
    const CGPoint p7 = pointAdd(a, pointAdd(nw, tw));
    const CGPoint minusN = pointNeg(n);
    // Two triangles each for the cap at b, the body and the cap at a. Along the body the
    // coordinate runs from -n to n, so only the long sides fade; a cap's outer corners have length
    // √2, which rounds it.
    const struct {
        CGPoint at, coordinate;
    } corners[18] = {
        {p0, pointNeg(pointAdd(n, t))}, {p1, pointSub(n, t)}, {p2, minusN},
        {p3, n}, {p1, pointSub(n, t)}, {p2, minusN},
        {p3, n}, {p4, minusN}, {p2, minusN},
        {p3, n}, {p4, minusN}, {p5, n},
        {p6, pointSub(t, n)}, {p4, minusN}, {p5, n},
        {p6, pointSub(t, n)}, {p7, pointAdd(n, t)}, {p5, n},
    };
    for (const auto& corner : corners) append(vertexOf(corner.at), c, texOf(corner.coordinate));
    _dirty = true;
}

void GXDrawNode::drawPoly(const CGPoint* p, uint32_t count, gxColor4F fillColor, float borderWidth,
                          gxColor4F borderColor) {
    if (p == nullptr || count < 2) return;
    // count - 2 fill triangles and 2 for each edge: a quad takes 3 × (2 + 8) = 30 vertices.
    const uint32_t needed = 3 * (3 * count - 2);
    if (!ensureCapacity(needed)) return;

    struct Extrude {
        CGPoint offset, normal;
    };
    std::vector<Extrude> extrude(count);
    for (uint32_t i = 0; i < count; ++i) {
        // count is added before 1 is taken away, so index 0 wraps to the last point without the
        // unsigned value going below zero.
        const CGPoint p0 = p[(i + count - 1) % count];
        const CGPoint p1 = p[i];
        const CGPoint p2 = p[(i + 1) % count];
        CGPoint e1 = normalizedPoint(perpendicular(pointSub(p1, p0)));
        CGPoint e2 = normalizedPoint(perpendicular(pointSub(p2, p1)));
        // An edge of no length (a point given twice) has no normal: its ends take their other
        // edge's, and a point with neither stays where it is.
        if (!isFinite(e1)) e1 = e2;
        if (!isFinite(e2)) e2 = e1;
        if (!isFinite(e1)) e1 = e2 = CGPoint{0, 0};
        // The miter (e1 + e2) / (1 + e1·e2) moves both edges by one unit along their normals. On a
        // straight run the dot is 1 and the offset is the normal itself; at a right angle it is 0
        // and the offset is e1 + e2, of length √2.
        const double divisor = double(pointDot(e1, e2)) + 1.0;
        // An edge that turns straight back has no miter; keep the band at the edge's normal instead
        // of scaling by an infinite factor.
        const CGPoint offset = divisor > 1e-6 ? pointMult(pointAdd(e1, e2), float(1.0 / divisor)) : e2;
        // e2 belongs to the edge from point i to i + 1, which is the edge the band loop draws at
        // index i.
        extrude[i] = {offset, e2};
    }

    const bool outline = borderColor.a > 0 && borderWidth > 0;
    // Without a border the fill stops half a point short and the fringe covers that gap and half a
    // point more. With one, the fill reaches the edge and the band lies over it, borderWidth to
    // either side.
    const float inset = outline ? 0.0f : 0.5f;
    const gxColor4B fill = bytesOf(fillColor);
    auto inner = [&](uint32_t k, float by) { return pointSub(p[k], pointMult(extrude[k].offset, by)); };
    auto outer = [&](uint32_t k, float by) { return pointAdd(p[k], pointMult(extrude[k].offset, by)); };

    // A fan around point 0, hence the need for a convex outline. Writing i + 2 < count avoids the
    // unsigned count - 2.
    for (uint32_t i = 0; i + 2 < count; ++i) {
        append(vertexOf(inner(0, inset)), fill, {0, 0});
        append(vertexOf(inner(i + 1, inset)), fill, {0, 0});
        append(vertexOf(inner(i + 2, inset)), fill, {0, 0});
    }
    const float width = outline ? borderWidth : 0.5f;
    const gxColor4B edge = outline ? bytesOf(borderColor) : fill;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t j = (i + 1) % count;
        const CGPoint m = extrude[i].normal;
        // A border fades on both sides, from -m to m. A fringe starts at 0, solid where it meets
        // the fill, and fades only outwards.
        const gxTex2F in = outline ? texOf(pointNeg(m)) : gxTex2F{0, 0};
        const gxTex2F out = texOf(m);
        append(vertexOf(inner(i, width)), edge, in);
        append(vertexOf(inner(j, width)), edge, in);
        append(vertexOf(outer(j, width)), edge, out);
        append(vertexOf(inner(i, width)), edge, in);
        append(vertexOf(outer(i, width)), edge, out);
        append(vertexOf(outer(j, width)), edge, out);
    }
    _dirty = true;
}

void GXDrawNode::clear() {
    _bufferCount = 0;
    _dirty = true;
}

void GXDrawNode::draw() {
    GXGLProgram* program = shaderProgram();
    if (!program) return;  // no GL context when the node was made
    glStateBlendFunc(_blendFunc.src, _blendFunc.dst);
    // glUniform calls write to the program in use, so this comes before the uniforms.
    program->use();
    program->setUniformsForBuiltins();
    render();
}

void GXDrawNode::render() {
    if (_dirty) {
        glBindBuffer(GL_ARRAY_BUFFER, _vbo);
        // The whole capacity is sent and the buffer's storage replaced, so a grown array needs no
        // separate path.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(gxV2F_C4B_T2F) * _bufferCapacity), _buffer.data(),
                     GL_STREAM_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        _dirty = false;
    }
    glStateBindVertexArray(_vao);
    glDrawArrays(GL_TRIANGLES, 0, _bufferCount);
    gxAddDraws(1);
    gxCheckGLError("-[GXDrawNode render]", __LINE__);
}
