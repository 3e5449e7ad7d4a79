/*
 * Captures what a node draws into a texture and draws that texture back over a mesh whose points
 * can move. beforeDraw redirects GL into the texture, the node draws, and afterDraw restores the
 * target and draws the mesh through blit, so the two calls must come as a pair with the drawing
 * between them. The base class handles setup, projections and the draw call, while GXGrid3D and
 * GXTiledGrid3D supply the vertex layout. Both keep two sets of points: the current ones, which
 * are drawn, and the original ones, which reuse replaces with the current.
 */
#include "engine-extras/effects/GXGridBase.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <new>

#include "base/value/Exception.h"
#include "engine-extras/render/GXRenderTexture.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGLView.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/math/MatrixMath.h"
#include "engine/math/MatrixStack.h"
#include "engine/scene/GXNode.h"

namespace {

// 16-bit indices address at most this many vertices.
constexpr int64_t kMaxMeshVertices = 65536;

[[noreturn]] void abstractGrid() { base::Exception::raise("GridBase", "Abstract class needs implementation"); }

// A new G initialised by G's initWithSize(args…); empty when that refuses.
template <class G, class... Args>
base::Ref<G> madeGrid(Args... args) {
    auto grid = base::make<G>();
    return grid->initWithSize(args...) ? grid : nullptr;
}

}  // namespace

bool GXGridBase::initWithSize(CGSize gridSize, GXTexture2D* texture, bool flipped) {
    // Whole tiles only, and no more vertices than the indices can address.
    const auto w = int64_t(gridSize.width), h = int64_t(gridSize.height);
    if (w < 1 || h < 1 || float(w) != gridSize.width || float(h) != gridSize.height) return false;
    if (meshVertexCount(w, h) > kMaxMeshVertices) return false;
    _active = false;
    _reuseGrid = 0;
    _gridSize = gridSize;
    _texture = texture;
    _isTextureFlipped = flipped;
    // The size of one tile in points: 480 points across 15 tiles gives a step of 32.
    _step = texture ? CGPoint{texture->contentSize().width / gridSize.width,
                              texture->contentSize().height / gridSize.height}
                    : CGPoint{0, 0};
    _grabber = base::make<GXGrabber>();
    if (texture) _grabber->grab(texture);
    _shaderProgram = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTexture);
    // Comes last because the subclass builds its arrays from the grid size, step, texture and flip
    // flag set above.
    calculateVertexPoints();
    return true;
}

// Makes a blank texture to grab into, with power-of-two storage around an image the size of the
// window in pixels. Without a view it takes four bytes per pixel.
bool GXGridBase::initWithSize(CGSize gridSize) {
    GXDirector* director = GXDirector::sharedDirector();
    const CGSize s = director->winSizeInPixels();
    const uint32_t powW = nextPowerOfTwo(uint32_t(s.width));
    const uint32_t powH = nextPowerOfTwo(uint32_t(s.height));
    if (powW == 0 || powH == 0) return false;
    const bool rgb565 = director->view() && director->view()->pixelFormat() == kGXColorFormatRGB565;
    std::vector<uint8_t> zeros;
    try {
        // A 1024 by 1024 texture needs 4 MiB here, or 2 MiB in RGB565. Running out of memory
        // becomes a plain refusal, which a starting grid action takes as having no grid.
        zeros.assign(size_t(powW) * powH * (rgb565 ? 2 : 4), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    auto texture = base::make<GXTexture2D>();
    if (!texture->initWithData(zeros.data(), rgb565 ? kGXPixelFormatRGB565 : kGXPixelFormatRGBA8888, powW, powH, s))
        return false;
    return initWithSize(gridSize, texture.get(), false);
}

// Setting the director's projection to its own current value applies it again, in case drawing
// through the grid left another in GL.
void GXGridBase::setActive(bool active) {
    _active = active;
    if (!active) {
        GXDirector* director = GXDirector::sharedDirector();
        director->setProjection(director->projection());
    }
}

// A change rebuilds the whole mesh, so any deformation made so far is lost.
void GXGridBase::setIsTextureFlipped(bool flipped) {
    if (_isTextureFlipped == flipped) return;
    _isTextureFlipped = flipped;
    calculateVertexPoints();
}

void GXGridBase::set2DProjection() {
    // Every pixel of the window, with the node's points on them as on screen: at content scale 2
    // a projection in pixels would grab the node at half its resolution into a quarter of the texture.
    GXDirector* director = GXDirector::sharedDirector();
    const CGSize pixels = director->winSizeInPixels();
    const CGSize size = director->winSize();
    // The viewport is in pixels and the projection below in points: with 480 points on 960 pixels,
    // a node's point at x = 480 still lands on the right edge.
    glViewport(0, 0, GLsizei(pixels.width), GLsizei(pixels.height));
    matrixMode(MX_PROJECTION);
    matrixLoadIdentity();
    mxMat4 ortho;
    mat4OrthographicProjection(&ortho, 0, size.width, 0, size.height, -1, 1);
    matrixMultiply(&ortho);
    matrixMode(MX_MODELVIEW);
    matrixLoadIdentity();
    glStateProjectionChanged();
}

// The projection to return to is noted first, for afterDraw to apply. set2DProjection changes GL
// behind the director's back, without telling it of a new projection.
void GXGridBase::beforeDraw() {
    _directorProjection = GXDirector::sharedDirector()->projection();
    set2DProjection();
    _grabber->beforeRender(_texture.get());
}

void GXGridBase::afterDraw(GXNode* target) {
    // The framebuffer goes back first: the mesh samples the grabbed texture, and GL leaves it
    // undefined to draw into a texture while reading from it.
    _grabber->afterRender(_texture.get());
    GXDirector::sharedDirector()->setProjection(GXDirectorProjection(_directorProjection));
    // The director's projection fills the window: inside a render texture the mesh, and what is drawn
    // after it, belong in the texture's viewport and projection, which the grab replaced.
    if (GXRenderTexture* drawingInto = GXRenderTexture::drawingInto()) drawingInto->projectOntoTexture();
    // The camera moves the finished mesh, not the drawing that was grabbed. The two translations
    // make it pivot about the node's anchor point instead of the corner.
    if (target->camera()->dirty()) {
        const CGPoint offset = target->anchorPointInPoints();
        matrixTranslate(offset.x, offset.y, 0);
        target->camera()->locate();
        matrixTranslate(-offset.x, -offset.y, 0);
    }
    glStateBindTexture(_texture ? _texture->name() : 0);
    blit();
}

void GXGridBase::blit() { abstractGrid(); }
void GXGridBase::reuse() { abstractGrid(); }
// initWithSize calls this, so a subclass must override it before it can be initialised.
void GXGridBase::calculateVertexPoints() { abstractGrid(); }

std::string GXGridBase::description() const {
    char buf[160];
    std::snprintf(buf, sizeof buf, "<%s = %p | Dimensions = %ldx%ld>", className().c_str(), static_cast<const void*>(this),
                  long(_gridSize.width), long(_gridSize.height));
    return buf;
}

GXGridBase::Measures GXGridBase::measures() const {
    if (!_texture) return {};
    // In points, as the mesh: the texture's storage and image scaled by its points per pixel.
    const CGSize points = _texture->contentSize();
    const CGSize pixels = _texture->contentSizeInPixels();
    // With 480 points on 960 pixels this is 0.5, so 1024 pixels of storage measure 512 points, and
    // x = 480 maps to 480 / 512 = 0.9375, the image's right edge. The width's ratio serves the
    // height too, which relies on one scale for both axes.
    const float perPixel = pixels.width > 0 && points.width > 0 ? points.width / pixels.width : 1;
    return {float(_texture->pixelsWide()) * perPixel, float(_texture->pixelsHigh()) * perPixel, points.height};
}

void GXGridBase::drawMesh(const float* vertices, const float* texCoords, const uint16_t* indices) {
    if (!_shaderProgram) return;
    glStateEnableVertexAttribs(kGXVertexAttribFlag_Position | kGXVertexAttribFlag_TexCoords);
    _shaderProgram->use();
    _shaderProgram->setUniformsForBuiltins();
    // These are addresses in client memory, which GL reads as such only while no array buffer is
    // bound; the arrays must stay put until the draw call.
    glVertexAttribPointer(kGXVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, 0, vertices);
    glVertexAttribPointer(kGXVertexAttrib_TexCoords, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
    // Two triangles per tile make six indices, so 15 by 10 tiles draw 900.
    glDrawElements(GL_TRIANGLES, GLsizei(_gridSize.width * _gridSize.height * 6), GL_UNSIGNED_SHORT, indices);
    gxAddDraws(1);
}

// GXGrid3D

base::Ref<GXGrid3D> GXGrid3D::gridWithSize(CGSize gridSize) { return madeGrid<GXGrid3D>(gridSize); }

base::Ref<GXGrid3D> GXGrid3D::gridWithSize(CGSize gridSize, GXTexture2D* texture, bool flipped) {
    return madeGrid<GXGrid3D>(gridSize, texture, flipped);
}

// Numbers the corners column by column. Both far edges count, so a column holds h + 1 points: on a
// 4 by 3 grid (2, 1) is 2 × 4 + 1 = 9. Outside positions give −1, which the accessors turn into
// zeros or an ignored write.
int64_t GXGrid3D::indexOf(CGPoint pos) const {
    const auto x = int64_t(pos.x), y = int64_t(pos.y);
    const auto w = int64_t(_gridSize.width), h = int64_t(_gridSize.height);
    if (x < 0 || y < 0 || x > w || y > h) return -1;
    return x * (h + 1) + y;
}

gxVertex3F GXGrid3D::vertex(CGPoint pos) const {
    const int64_t i = indexOf(pos);
    return i < 0 || size_t(i) >= _vertices.size() ? gxVertex3F{0, 0, 0} : _vertices[size_t(i)];
}

gxVertex3F GXGrid3D::originalVertex(CGPoint pos) const {
    const int64_t i = indexOf(pos);
    return i < 0 || size_t(i) >= _originalVertices.size() ? gxVertex3F{0, 0, 0} : _originalVertices[size_t(i)];
}

void GXGrid3D::setVertex(CGPoint pos, gxVertex3F vertex) {
    const int64_t i = indexOf(pos);
    if (i >= 0 && size_t(i) < _vertices.size()) _vertices[size_t(i)] = vertex;
}

// Neighbouring tiles share corners, which keeps the mesh in one piece when a point moves; a shared
// corner is simply written again by each tile that touches it.
void GXGrid3D::calculateVertexPoints() {
    const Measures m = measures();
    const auto w = size_t(_gridSize.width), h = size_t(_gridSize.height);
    const size_t count = (w + 1) * (h + 1);
    _vertices.assign(count, gxVertex3F{0, 0, 0});
    _texCoordinates.assign(count, gxTex2F{0, 0});
    _indices.assign(w * h * 6, 0);
    for (size_t x = 0; x < w; ++x) {
        for (size_t y = 0; y < h; ++y) {
            const float x1 = float(x) * _step.x, x2 = x1 + _step.x;
            const float y1 = float(y) * _step.y, y2 = y1 + _step.y;
            const auto a = uint16_t(x * (h + 1) + y), b = uint16_t((x + 1) * (h + 1) + y);
            const auto c = uint16_t((x + 1) * (h + 1) + y + 1), d = uint16_t(x * (h + 1) + y + 1);
            // Index slots run row by row although vertices run column by column. On a 4 by 3 grid
            // tile (1, 2) has a = 6, b = 10, c = 11, d = 7 and starts at slot 6 × (2 × 4 + 1) =
            // 54.
            uint16_t* idx = &_indices[6 * (y * w + x)];
            idx[0] = a, idx[1] = b, idx[2] = d, idx[3] = b, idx[4] = c, idx[5] = d;
            const uint16_t corner[4] = {a, b, c, d};
            const gxVertex3F points[4] = {{x1, y1, 0}, {x2, y1, 0}, {x2, y2, 0}, {x1, y2, 0}};
            for (int i = 0; i < 4; ++i) {
                _vertices[corner[i]] = points[i];
                const float s = m.width > 0 ? points[i].x / m.width : 0;
                // Flips within the image height, not the storage height, so the unused padding
                // stays out of view: for an image 320 points high, y = 0 reads from 320 and y =
                // 320 from 0.
                const float vy = _isTextureFlipped ? m.imageH - points[i].y : points[i].y;
                const float t = m.height > 0 ? vy / m.height : 0;
                _texCoordinates[corner[i]] = gxTex2F{s, t};
            }
        }
    }
    _originalVertices = _vertices;
}

// Taking element 0 relies on a successful initWithSize, which allows no grid smaller than one
// tile.
void GXGrid3D::blit() {
    drawMesh(&_vertices[0].x, &_texCoordinates[0].u, _indices.data());
}

// The deformed shape becomes the original, so the next effect starts from where the last one left
// the mesh. Without a pending reuse nothing changes.
void GXGrid3D::reuse() {
    if (_reuseGrid < 1) return;
    _originalVertices = _vertices;
    --_reuseGrid;
}

// GXTiledGrid3D

base::Ref<GXTiledGrid3D> GXTiledGrid3D::gridWithSize(CGSize gridSize) { return madeGrid<GXTiledGrid3D>(gridSize); }

base::Ref<GXTiledGrid3D> GXTiledGrid3D::gridWithSize(CGSize gridSize, GXTexture2D* texture, bool flipped) {
    return madeGrid<GXTiledGrid3D>(gridSize, texture, flipped);
}

// Counts tiles, not corners, so w and h themselves are out of range: on a 4 by 3 grid (2, 1) is 2
// × 3 + 1 = 7.
int64_t GXTiledGrid3D::indexOf(CGPoint pos) const {
    const auto x = int64_t(pos.x), y = int64_t(pos.y);
    const auto w = int64_t(_gridSize.width), h = int64_t(_gridSize.height);
    if (x < 0 || y < 0 || x >= w || y >= h) return -1;
    return x * h + y;
}

gxQuad3 GXTiledGrid3D::tile(CGPoint pos) const {
    const int64_t i = indexOf(pos);
    return i < 0 || size_t(i) >= _vertices.size() ? gxQuad3{} : _vertices[size_t(i)];
}

gxQuad3 GXTiledGrid3D::originalTile(CGPoint pos) const {
    const int64_t i = indexOf(pos);
    return i < 0 || size_t(i) >= _originalVertices.size() ? gxQuad3{} : _originalVertices[size_t(i)];
}

void GXTiledGrid3D::setTile(CGPoint pos, const gxQuad3& coords) {
    const int64_t i = indexOf(pos);
    if (i >= 0 && size_t(i) < _vertices.size()) _vertices[size_t(i)] = coords;
}

// Each tile owns four vertices, so it can move away from its neighbours. Its texture coordinates
// are fixed here, so it carries its piece of the picture along.
void GXTiledGrid3D::calculateVertexPoints() {
    const Measures m = measures();
    const auto w = size_t(_gridSize.width), h = size_t(_gridSize.height);
    _vertices.assign(w * h, gxQuad3{});
    _texCoordinates.assign(w * h * 4, gxTex2F{0, 0});
    _indices.assign(w * h * 6, 0);
    auto s = [&](float x) { return m.width > 0 ? x / m.width : 0; };
    auto t = [&](float y) { return m.height > 0 ? (_isTextureFlipped ? m.imageH - y : y) / m.height : 0; };
    size_t tileIndex = 0;
    for (size_t x = 0; x < w; ++x) {
        // tileIndex advances in the same column order as indexOf; the accessors would reach the
        // wrong tile if the loops were swapped.
        for (size_t y = 0; y < h; ++y, ++tileIndex) {
            const float x1 = float(x) * _step.x, x2 = x1 + _step.x;
            const float y1 = float(y) * _step.y, y2 = y1 + _step.y;
            _vertices[tileIndex] = gxQuad3{{x1, y1, 0}, {x2, y1, 0}, {x1, y2, 0}, {x2, y2, 0}};
            gxTex2F* tc = &_texCoordinates[tileIndex * 4];
            // The corner order must match the quad above: bottom left, bottom right, top left, top
            // right.
            tc[0] = {s(x1), t(y1)}, tc[1] = {s(x2), t(y1)}, tc[2] = {s(x1), t(y2)}, tc[3] = {s(x2), t(y2)};
        }
    }
    for (size_t i = 0; i < w * h; ++i) {
        const auto base = uint16_t(i * 4);
        uint16_t* idx = &_indices[i * 6];
        // Tile 2 has base 8 and draws 8, 9, 10 and 9, 10, 11. With 16384 tiles the last base is
        // 65532 and its last index 65535, the most 16 bits hold.
        idx[0] = base, idx[1] = base + 1, idx[2] = base + 2, idx[3] = base + 1, idx[4] = base + 2, idx[5] = base + 3;
    }
    _originalVertices = _vertices;
}

void GXTiledGrid3D::blit() {
    // Passing the first corner's x treats the quads as one run of packed x, y, z floats, so
    // gxQuad3 must start with bl and hold nothing but its four corners.
    drawMesh(&_vertices[0].bl.x, &_texCoordinates[0].u, _indices.data());
}

void GXTiledGrid3D::reuse() {
    if (_reuseGrid < 1) return;
    _originalVertices = _vertices;
    --_reuseGrid;
}
