/*
 * Tile effects that rewrite the target's tiled grid on each update. Positions are worked out from
 * the original tiles, so a frame depends on the time given and not on the frame before. Effects
 * with a random order draw it when they start, and the split effects take the window size then, so
 * startWithTarget has to come before update. The fade effects share one scheme in which a test
 * value per tile decides between hidden, shrunk and whole. Copies are built from the parameters,
 * not from the running state.
 */
#include "engine-extras/effects/GXShakyTiles3D.h"

#include <cmath>
#include <cstdlib>

#include "engine-extras/effects/GXWaves3D.h"
#include "engine/director/GXDirector.h"

namespace {

constexpr float kPi = 3.1415927f;

// Every tile of a W × H grid, column after column.
template <class F>
void forEachTile(CGSize size, F&& f) {
    // The visiting order equals the tile index x·H + y, and a side of 0 visits nothing.
    const auto w = int(size.width), h = int(size.height);
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y) f(CGPoint{float(x), float(y)});
}

// Moves all four corners alike, so the tile keeps its shape and its z.
void moveTile(gxQuad3& q, float dx, float dy) {
    for (gxVertex3F* v : {&q.bl, &q.br, &q.tl, &q.tr}) v->x += dx, v->y += dy;
}

// Line i of count (a row when rows, else a column) slides along itself by distance, the even lines
// backwards and the odd ones forwards.
void slideLinesApart(GXTiledGrid3DAction& action, uint32_t count, bool rows, float distance) {
    for (uint32_t i = 0; i < count; ++i) {
        // The split grids are one tile wide across the lines, so line i is a single tile: (0, i)
        // for rows, (i, 0) for columns.
        const CGPoint p = rows ? CGPoint{0, float(i)} : CGPoint{float(i), 0};
        gxQuad3 q = action.originalTile(p);
        const float d = (i % 2 == 0 ? -1.0f : 1.0f) * distance;
        moveTile(q, rows ? d : 0, rows ? 0 : d);
        action.setTile(p, q);
    }
}

void setTileZ(gxQuad3& q, float z) { q.bl.z = q.br.z = q.tl.z = q.tr.z = z; }

// Seeds the process-wide C generator, so other users of rand are affected too. With
// kGXTilesKeepSeed the current sequence simply continues.
void reseed(uint32_t seed) {
    if (seed != kGXTilesKeepSeed) srand(seed);
}

// 0, 1, …, count − 1 in an order drawn from the C generator.
std::vector<uint32_t> shuffledOrder(uint32_t count) {
    std::vector<uint32_t> order(count);
    for (uint32_t i = 0; i < count; ++i) order[i] = i;
    GXShuffleTiles::shuffle(order.data(), count);
    return order;
}

}  // namespace

// GXShakyTiles3D, GXShatteredTiles3D

base::Ref<GXShakyTiles3D> GXShakyTiles3D::actionWithDuration(float duration, CGSize size, int32_t range,
                                                             bool shakeZ) {
    return made<GXShakyTiles3D>(duration, size, range, shakeZ);
}

bool GXShakyTiles3D::initWithDuration(float duration, CGSize size, int32_t range, bool shakeZ) {
    if (!GXTiledGrid3DAction::initWithDuration(duration, size)) return false;
    _randrange = range;
    _shakeZ = shakeZ;
    return true;
}

base::Ref<GXAction> GXShakyTiles3D::copy() const {
    return actionWithDuration(_duration, _gridSize, _randrange, _shakeZ);
}

// Every corner gets its own offset on each axis, so tiles are distorted and not just moved.
// Neighbouring tiles share no vertices, so gaps and overlaps open between them.
void GXShakyTiles3D::shake(bool withZ) {
    forEachTile(_gridSize, [&](CGPoint p) {
        gxQuad3 q = originalTile(p);
        for (gxVertex3F* v : {&q.bl, &q.br, &q.tl, &q.tr}) v->x += float(gxShakeOffset(_randrange));
        for (gxVertex3F* v : {&q.bl, &q.br, &q.tl, &q.tr}) v->y += float(gxShakeOffset(_randrange));
        if (withZ)
            for (gxVertex3F* v : {&q.bl, &q.br, &q.tl, &q.tr}) v->z += float(gxShakeOffset(_randrange));
        setTile(p, q);
    });
}

// The time is ignored: each update draws fresh offsets around the original tiles, which is what
// makes them tremble.
void GXShakyTiles3D::update(float) { shake(_shakeZ); }

base::Ref<GXShatteredTiles3D> GXShatteredTiles3D::actionWithDuration(float duration, CGSize size, int32_t range,
                                                                     bool shatterZ) {
    return made<GXShatteredTiles3D>(duration, size, range, shatterZ);
}

bool GXShatteredTiles3D::initWithDuration(float duration, CGSize size, int32_t range, bool shatterZ) {
    if (!GXShakyTiles3D::initWithDuration(duration, size, range, shatterZ)) return false;
    // Cleared so that the first update after initialising breaks the tiles.
    _once = false;
    return true;
}

base::Ref<GXAction> GXShatteredTiles3D::copy() const {
    return actionWithDuration(_duration, _gridSize, _randrange, _shakeZ);
}

void GXShatteredTiles3D::update(float) {
    // Later updates leave the grid alone, which freezes the offsets drawn the first time.
    if (_once) return;
    shake(_shakeZ);
    _once = true;
}

// GXShuffleTiles

base::Ref<GXShuffleTiles> GXShuffleTiles::actionWithDuration(float duration, CGSize size, uint32_t seed) {
    return made<GXShuffleTiles>(duration, size, seed);
}

bool GXShuffleTiles::initWithDuration(float duration, CGSize size, uint32_t seed) {
    if (!GXTiledGrid3DAction::initWithDuration(duration, size)) return false;
    _seed = seed;
    return true;
}

// The seed is copied, not the drawn order. With a real seed the copy shuffles alike; with
// kGXTilesKeepSeed it draws an order of its own.
base::Ref<GXAction> GXShuffleTiles::copy() const { return actionWithDuration(_duration, _gridSize, _seed); }

void GXShuffleTiles::shuffle(uint32_t* array, uint32_t count) {
    // Fisher-Yates from the end. The counter is signed and 64 bits wide so that it can pass below
    // 0 and stop, and a count of 0 never enters the loop.
    for (int64_t i = int64_t(count) - 1; i >= 0; --i) {
        // j may equal i, leaving the element in place. For count 3 the picks are from 0..2, then
        // 0..1, then 0 alone.
        const auto j = int64_t(uint32_t(rand()) % uint32_t(i + 1));
        std::swap(array[i], array[j]);
    }
}

// The way from a tile to its shuffled place, in tiles. On a 3 × 2 grid, tile (1, 0) has index 2;
// if the order holds 5 there, the destination is column 5 / 2 = 2 and row 5 % 2 = 1, a delta of
// (1, 1).
CGSize GXShuffleTiles::getDelta(CGSize pos) const {
    const auto h = uint32_t(_gridSize.height);
    const size_t index = size_t(pos.width) * h + size_t(pos.height);
    // The height test also guards the division below. Tiles without an entry in the order stay
    // where they are.
    if (h == 0 || index >= _tilesOrder.size()) return CGSize{0, 0};
    const uint32_t k = _tilesOrder[index];
    return CGSize{float(k / h) - pos.width, float(k % h) - pos.height};
}

void GXShuffleTiles::startWithTarget(base::Object* target) {
    // The steps depend on each other: the base class starts first, the seed must precede the draw,
    // and the order must exist before getDelta reads it, or every delta would be zero.
    GXTiledGrid3DAction::startWithTarget(target);
    reseed(_seed);
    _tilesOrder = shuffledOrder(uint32_t(_gridSize.width) * uint32_t(_gridSize.height));
    _tiles.clear();
    forEachTile(_gridSize, [&](CGPoint p) { _tiles.push_back(Tile{p, p, getDelta(CGSize{p.x, p.y})}); });
}

void GXShuffleTiles::placeTile(CGPoint pos, const Tile& tile) {
    gxQuad3 q = originalTile(pos);
    GXGridBase* grid = targetGrid();
    const CGPoint step = grid ? grid->step() : CGPoint{0, 0};
    // The offset in tiles becomes points here, cut to whole ones towards zero: half a tile at step
    // 65 is 32.5 and moves the tile by 32. Without a grid the step is zero and nothing moves.
    moveTile(q, truncf(tile.position.x * step.x), truncf(tile.position.y * step.y));
    setTile(pos, q);
}

void GXShuffleTiles::update(float time) {
    for (Tile& tile : _tiles) {
        // Moves in a straight line at even speed. At time 1 each tile stands on its destination,
        // and since the order is a permutation no two tiles end in the same place.
        tile.position = CGPoint{tile.delta.width * time, tile.delta.height * time};
        placeTile(tile.startPosition, tile);
    }
}

// Fade group

base::Ref<GXFadeOutTRTiles> GXFadeOutTRTiles::actionWithDuration(float duration, CGSize size) {
    return made<GXFadeOutTRTiles>(duration, size);
}

base::Ref<GXAction> GXFadeOutTRTiles::copy() const { return actionWithDuration(_duration, _gridSize); }

float GXFadeOutTRTiles::testFunc(CGSize pos, float time) const {
    const float nx = _gridSize.width * time, ny = _gridSize.height * time;
    // At time 0 the whole page shows, and the division by zero is avoided.
    if (nx + ny == 0) return 1;
    return powf((pos.width + pos.height) / (nx + ny), 6);
}

void GXFadeOutTRTiles::turnOnTile(CGPoint pos) { setTile(pos, originalTile(pos)); }

// All corners collapse onto one point, so the tile has no area and nothing of it is drawn.
void GXFadeOutTRTiles::turnOffTile(CGPoint pos) { setTile(pos, gxQuad3{}); }

void GXFadeOutTRTiles::transformTile(CGPoint pos, float distance) {
    gxQuad3 q = originalTile(pos);
    GXGridBase* grid = targetGrid();
    const CGPoint step = grid ? grid->step() : CGPoint{0, 0};
    // Pulls each side towards the tile's centre. With a step of 32 and distance 0.5 each side
    // moves in by 8, leaving a tile 16 wide; distance 1 changes nothing and 0 closes it
    // completely.
    const float hx = step.x / 2 * (1 - distance), hy = step.y / 2 * (1 - distance);
    q.bl.x += hx, q.bl.y += hy;
    q.br.x -= hx, q.br.y += hy;
    q.tl.x += hx, q.tl.y -= hy;
    q.tr.x -= hx, q.tr.y -= hy;
    setTile(pos, q);
}

void GXFadeOutTRTiles::update(float time) {
    forEachTile(_gridSize, [&](CGPoint p) {
        const float d = testFunc(CGSize{p.x, p.y}, time);
        if (d == 0) {
            turnOffTile(p);
        } else if (d < 1) {
            transformTile(p, d);
        } else {
            // Whole tiles are written back as well, so one shrunk at another time recovers if the
            // time runs backwards.
            turnOnTile(p);
        }
    });
}

base::Ref<GXFadeOutBLTiles> GXFadeOutBLTiles::actionWithDuration(float duration, CGSize size) {
    return made<GXFadeOutBLTiles>(duration, size);
}

base::Ref<GXAction> GXFadeOutBLTiles::copy() const { return actionWithDuration(_duration, _gridSize); }

// The mirrored front, which starts at the far corner. On a 4 × 4 grid at time 0.5, tile (3, 3)
// gives (4 / 6)^6 ≈ 0.088 and tile (1, 1) gives 64, which counts as whole.
float GXFadeOutBLTiles::testFunc(CGSize pos, float time) const {
    // The tile at the origin would divide by zero, so it counts as whole.
    if (pos.width + pos.height == 0) return 1;
    return powf(((1 - time) * _gridSize.width + (1 - time) * _gridSize.height) / (pos.width + pos.height), 6);
}

base::Ref<GXFadeOutUpTiles> GXFadeOutUpTiles::actionWithDuration(float duration, CGSize size) {
    return made<GXFadeOutUpTiles>(duration, size);
}

base::Ref<GXAction> GXFadeOutUpTiles::copy() const { return actionWithDuration(_duration, _gridSize); }

// Depends on the row alone, so a row fades as one. With 4 rows at time 0.5, row 1 gives (1 / 2)^6
// ≈ 0.016 while rows 2 and 3 are whole.
float GXFadeOutUpTiles::testFunc(CGSize pos, float time) const {
    const float n = _gridSize.height * time;
    if (n == 0) return 1;
    return powf(pos.height / n, 6);
}

// Only the height closes and the width stays full, so a row narrows to a line like the slat of a
// blind.
void GXFadeOutUpTiles::transformTile(CGPoint pos, float distance) {
    gxQuad3 q = originalTile(pos);
    GXGridBase* grid = targetGrid();
    const float hy = (grid ? grid->step().y : 0) / 2 * (1 - distance);
    q.bl.y += hy, q.br.y += hy;
    q.tl.y -= hy, q.tr.y -= hy;
    setTile(pos, q);
}

base::Ref<GXFadeOutDownTiles> GXFadeOutDownTiles::actionWithDuration(float duration, CGSize size) {
    return made<GXFadeOutDownTiles>(duration, size);
}

base::Ref<GXAction> GXFadeOutDownTiles::copy() const { return actionWithDuration(_duration, _gridSize); }

// Begins at the highest row. With 4 rows at time 0.5, row 3 gives (2 / 3)^6 ≈ 0.088 and row 1 is
// whole; row 0 counts as whole because it would divide by zero.
float GXFadeOutDownTiles::testFunc(CGSize pos, float time) const {
    if (pos.height == 0) return 1;
    return powf((1 - time) * _gridSize.height / pos.height, 6);
}

// GXTurnOffTiles

base::Ref<GXTurnOffTiles> GXTurnOffTiles::actionWithDuration(float duration, CGSize size, uint32_t seed) {
    return made<GXTurnOffTiles>(duration, size, seed);
}

bool GXTurnOffTiles::initWithDuration(float duration, CGSize size, uint32_t seed) {
    if (!GXTiledGrid3DAction::initWithDuration(duration, size)) return false;
    _seed = seed;
    return true;
}

base::Ref<GXAction> GXTurnOffTiles::copy() const { return actionWithDuration(_duration, _gridSize, _seed); }

void GXTurnOffTiles::startWithTarget(base::Object* target) {
    GXTiledGrid3DAction::startWithTarget(target);
    // Seeding has to come directly before the draw for a given seed to repeat the same order.
    reseed(_seed);
    _tilesOrder = shuffledOrder(uint32_t(_gridSize.width) * uint32_t(_gridSize.height));
}

void GXTurnOffTiles::turnOnTile(CGPoint pos) { setTile(pos, originalTile(pos)); }

void GXTurnOffTiles::turnOffTile(CGPoint pos) { setTile(pos, gxQuad3{}); }

void GXTurnOffTiles::update(float time) {
    const auto count = uint32_t(_tilesOrder.size());
    const auto h = uint32_t(_gridSize.height);
    if (h == 0) return;
    // The number of tiles hidden so far, rounded down: 8 tiles at time 0.3 give 2.4, so the first
    // 2 in the drawn order are off.
    const auto l = uint32_t(time * float(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t k = _tilesOrder[i];
        // The inverse of x·H + y, which is why a height of 0 returns early above.
        const CGPoint pos{float(k / h), float(k % h)};
        if (i < l) {
            turnOffTile(pos);
        } else {
            turnOnTile(pos);
        }
    }
}

// GXWavesTiles3D, GXJumpTiles3D

base::Ref<GXWavesTiles3D> GXWavesTiles3D::actionWithDuration(float duration, CGSize size, uint32_t waves,
                                                             float amplitude) {
    return made<GXWavesTiles3D>(duration, size, waves, amplitude);
}

bool GXWavesTiles3D::initWithDuration(float duration, CGSize size, uint32_t waves, float amplitude) {
    if (!GXTiledGrid3DAction::initWithDuration(duration, size)) return false;
    _waves = waves;
    initAmplitude(amplitude);
    return true;
}

base::Ref<GXAction> GXWavesTiles3D::copy() const {
    return actionWithDuration(_duration, _gridSize, _waves, _amplitude);
}

void GXWavesTiles3D::update(float time) {
    forEachTile(_gridSize, [&](CGPoint p) {
        gxQuad3 q = originalTile(p);
        // One z for all four corners keeps the tile flat, and it replaces the original z. Time 0
        // to 1 runs through _waves full cycles; the corner's x + y shifts the phase, one cycle per
        // about 628 points, so the wave travels diagonally.
        setTileZ(q, sinf(time * kPi * float(_waves) * 2 + (q.bl.y + q.bl.x) * 0.01f) * strength());
        setTile(p, q);
    });
}

base::Ref<GXJumpTiles3D> GXJumpTiles3D::actionWithDuration(float duration, CGSize size, uint32_t jumps,
                                                           float amplitude) {
    return made<GXJumpTiles3D>(duration, size, jumps, amplitude);
}

bool GXJumpTiles3D::initWithDuration(float duration, CGSize size, uint32_t jumps, float amplitude) {
    if (!GXTiledGrid3DAction::initWithDuration(duration, size)) return false;
    _jumps = jumps;
    initAmplitude(amplitude);
    return true;
}

base::Ref<GXAction> GXJumpTiles3D::copy() const {
    return actionWithDuration(_duration, _gridSize, _jumps, _amplitude);
}

void GXJumpTiles3D::update(float time) {
    const float s1 = sinf(kPi * time * float(_jumps) * 2) * strength();
    // Half a cycle away from s1, so the two are opposite: with one jump at time 0.25, s1 is
    // +strength and s2 is -strength.
    const float s2 = sinf(kPi * (time * float(_jumps) * 2 + 1)) * strength();
    forEachTile(_gridSize, [&](CGPoint p) {
        gxQuad3 q = originalTile(p);
        // A chequerboard: tiles whose x + y is even rise while their neighbours sink.
        const float dz = (int(p.x) + int(p.y)) % 2 == 0 ? s1 : s2;
        for (gxVertex3F* v : {&q.bl, &q.br, &q.tl, &q.tr}) v->z += dz;
        setTile(p, q);
    });
}

// GXSplitRows, GXSplitCols

base::Ref<GXSplitRows> GXSplitRows::actionWithDuration(float duration, uint32_t rows) {
    return made<GXSplitRows>(duration, rows);
}

bool GXSplitRows::initWithDuration(float duration, uint32_t rows) {
    // One tile per row, as wide as the whole mesh, so a row slides in one piece.
    if (!GXTiledGrid3DAction::initWithDuration(duration, CGSize{1, float(rows)})) return false;
    _rows = rows;
    return true;
}

base::Ref<GXAction> GXSplitRows::copy() const { return actionWithDuration(_duration, _rows); }

void GXSplitRows::startWithTarget(base::Object* target) {
    GXTiledGrid3DAction::startWithTarget(target);
    // The mesh is laid out in points (its step comes from the texture's size in points): the
    // window's size in pixels would carry the lines two windows away at content scale 2.
    _winSize = GXDirector::sharedDirector()->winSize();
}

// At time 1 each row has moved a full window width; at 0.5 in a 480-point window the rows stand
// 240 points to the left or right.
void GXSplitRows::update(float time) { slideLinesApart(*this, _rows, true, _winSize.width * time); }

base::Ref<GXSplitCols> GXSplitCols::actionWithDuration(float duration, uint32_t cols) {
    return made<GXSplitCols>(duration, cols);
}

bool GXSplitCols::initWithDuration(float duration, uint32_t cols) {
    // The transposed layout: one tile per column, as high as the mesh.
    if (!GXTiledGrid3DAction::initWithDuration(duration, CGSize{float(cols), 1})) return false;
    _cols = cols;
    return true;
}

base::Ref<GXAction> GXSplitCols::copy() const { return actionWithDuration(_duration, _cols); }

void GXSplitCols::startWithTarget(base::Object* target) {
    GXTiledGrid3DAction::startWithTarget(target);
    _winSize = GXDirector::sharedDirector()->winSize();  // points, as the rows'
}

// Columns travel vertically, so the window's height is the distance that clears them.
void GXSplitCols::update(float time) { slideLinesApart(*this, _cols, false, _winSize.height * time); }
