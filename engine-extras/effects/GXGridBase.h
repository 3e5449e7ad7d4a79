// A grid effect's drawing: the node and its children are drawn into an off-screen texture through a
// frame grabber, then that texture is drawn as a mesh whose vertices the grid actions move.
// GXGrid3D shares one vertex per grid corner (a bendable surface); GXTiledGrid3D gives every tile
// four vertices of its own (tiles that move apart). Main (GL) thread only; a node's grid slot owns it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/core/Ref.h"
#include "engine-extras/effects/GXGrabber.h"
#include "engine/gl/GXGLProgram.h"
#include "engine/math/CGGeometry.h"
#include "engine/math/GXTypes.h"
#include "engine/scene/GXNodeGrid.h"
#include "engine/textures/GXTexture2D.h"

// The four corners of one tile: bottom-left, bottom-right, top-left, top-right.
struct gxQuad3 {
    gxVertex3F bl;
    gxVertex3F br;
    gxVertex3F tl;
    gxVertex3F tr;
};

class GXGridBase : public GXNodeGrid {
public:
    // The mesh over the texture (content size split into size tiles); flipped: texture rows run
    // top-down. False when the texture cannot be drawn into (see GXGrabber::grab, which raises).
    virtual bool initWithSize(CGSize gridSize, GXTexture2D* texture, bool flipped);
    // Over a new screen-sized texture (sides raised to powers of two); false when none can be made.
    virtual bool initWithSize(CGSize gridSize);

    [[nodiscard]] bool active() const override { return _active; }
    // Switching off makes the director apply its projection again.
    void setActive(bool active) override;
    [[nodiscard]] bool isTextureFlipped() const { return _isTextureFlipped; }
    // A change rebuilds the mesh.
    void setIsTextureFlipped(bool flipped);
    [[nodiscard]] int32_t reuseGrid() const { return _reuseGrid; }
    void setReuseGrid(int32_t times) { _reuseGrid = times; }
    [[nodiscard]] CGSize gridSize() const { return _gridSize; }
    [[nodiscard]] CGPoint step() const { return _step; }
    void setStep(CGPoint step) { _step = step; }
    [[nodiscard]] GXTexture2D* texture() const { return _texture.get(); }
    void setTexture(GXTexture2D* texture) { _texture = texture; }
    [[nodiscard]] GXGrabber* grabber() const { return _grabber.get(); }
    void setGrabber(GXGrabber* grabber) { _grabber = grabber; }
    // Borrowed from the shader cache.
    [[nodiscard]] GXGLProgram* shaderProgram() const { return _shaderProgram; }
    void setShaderProgram(GXGLProgram* program) { _shaderProgram = program; }

    // A 2D projection over the whole texture in pixels.
    void set2DProjection();
    void beforeDraw() override;
    void afterDraw(GXNode* target) override;

    // Each mesh draws, reuses and builds itself; here they raise base::Exception "GridBase".
    virtual void blit();
    virtual void reuse();
    virtual void calculateVertexPoints();

    // "<Class = 0x… | Dimensions = WxH>"
    [[nodiscard]] std::string description() const override;

protected:
    // The texture's storage width and height and its image height, in points like the mesh.
    struct Measures {
        float width = 0, height = 0, imageH = 0;
    };
    [[nodiscard]] Measures measures() const;
    // Vertices of a mesh of across × up tiles: four per tile unless the mesh shares them.
    [[nodiscard]] virtual int64_t meshVertexCount(int64_t across, int64_t up) const { return across * up * 4; }
    // One indexed draw of the mesh with the grid's program.
    void drawMesh(const float* vertices, const float* texCoords, const uint16_t* indices);

    bool _active = false;
    int32_t _reuseGrid = 0;
    CGSize _gridSize{0, 0};
    base::Ref<GXTexture2D> _texture;
    CGPoint _step{0, 0};
    base::Ref<GXGrabber> _grabber;
    bool _isTextureFlipped = false;
    GXGLProgram* _shaderProgram = nullptr;
    int32_t _directorProjection = 0;
};

// One shared vertex per grid point; the vertex of (x, y) is element x·(H+1) + y.
class GXGrid3D : public GXGridBase {
public:
    static base::Ref<GXGrid3D> gridWithSize(CGSize gridSize);
    static base::Ref<GXGrid3D> gridWithSize(CGSize gridSize, GXTexture2D* texture, bool flipped);

    // Grid points in 0..W, 0..H (whole numbers); points outside answer zeros and are not written.
    [[nodiscard]] gxVertex3F vertex(CGPoint pos) const;
    [[nodiscard]] gxVertex3F originalVertex(CGPoint pos) const;
    void setVertex(CGPoint pos, gxVertex3F vertex);

    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    [[nodiscard]] const std::vector<gxVertex3F>& vertices() const { return _vertices; }
    [[nodiscard]] const std::vector<gxTex2F>& texCoordinates() const { return _texCoordinates; }
    [[nodiscard]] const std::vector<uint16_t>& indices() const { return _indices; }

protected:
    [[nodiscard]] int64_t meshVertexCount(int64_t across, int64_t up) const override {
        return (across + 1) * (up + 1);
    }

private:
    [[nodiscard]] int64_t indexOf(CGPoint pos) const;

    std::vector<gxTex2F> _texCoordinates;
    std::vector<gxVertex3F> _vertices;
    std::vector<gxVertex3F> _originalVertices;
    std::vector<uint16_t> _indices;
};

// Four vertices per tile; tile (x, y) is element x·H + y.
class GXTiledGrid3D : public GXGridBase {
public:
    static base::Ref<GXTiledGrid3D> gridWithSize(CGSize gridSize);
    static base::Ref<GXTiledGrid3D> gridWithSize(CGSize gridSize, GXTexture2D* texture, bool flipped);

    // Tiles in 0..W-1, 0..H-1 (whole numbers); tiles outside answer zeros and are not written.
    [[nodiscard]] gxQuad3 tile(CGPoint pos) const;
    [[nodiscard]] gxQuad3 originalTile(CGPoint pos) const;
    void setTile(CGPoint pos, const gxQuad3& coords);

    void blit() override;
    void reuse() override;
    void calculateVertexPoints() override;

    [[nodiscard]] const std::vector<gxQuad3>& tiles() const { return _vertices; }
    [[nodiscard]] const std::vector<gxTex2F>& texCoordinates() const { return _texCoordinates; }
    [[nodiscard]] const std::vector<uint16_t>& indices() const { return _indices; }

private:
    [[nodiscard]] int64_t indexOf(CGPoint pos) const;

    std::vector<gxTex2F> _texCoordinates;
    std::vector<gxQuad3> _vertices;
    std::vector<gxQuad3> _originalVertices;
    std::vector<uint16_t> _indices;
};
