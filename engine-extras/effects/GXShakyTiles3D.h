// Effects that move, hide or shrink the tiles of a GXTiledGrid3D: shaking and shattering, shuffling,
// fading out towards a corner or an edge, turning tiles off at random, tile waves and jumps, and
// splitting rows or columns apart. Each update reads the flat tiles and writes the moved ones.
// Main thread only; the node is borrowed.
#pragma once

#include <cstdint>
#include <vector>

#include "engine-extras/effects/GXGridAction.h"

// A seed that leaves the C random generator as it is.
inline constexpr uint32_t kGXTilesKeepSeed = 4294967295u;

// Every tile shaken by whole offsets each update.
class GXShakyTiles3D : public GXTiledGrid3DAction {
public:
    static base::Ref<GXShakyTiles3D> actionWithDuration(float duration, CGSize size, int32_t range, bool shakeZ);
    using GXTiledGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, int32_t range, bool shakeZ);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;

    // Older names.
    static base::Ref<GXShakyTiles3D> actionWithRange(int32_t range, bool shakeZ, CGSize grid, float duration) {
        return actionWithDuration(duration, grid, range, shakeZ);
    }
    bool initWithRange(int32_t range, bool shakeZ, CGSize grid, float duration) {
        return initWithDuration(duration, grid, range, shakeZ);
    }

protected:
    // Shakes every tile once.
    void shake(bool withZ);
    int32_t _randrange = 0;
    bool _shakeZ = false;
};

// The tiles shaken once, on the first update, and left there.
class GXShatteredTiles3D : public GXShakyTiles3D {
public:
    static base::Ref<GXShatteredTiles3D> actionWithDuration(float duration, CGSize size, int32_t range,
                                                            bool shatterZ);
    bool initWithDuration(float duration, CGSize size, int32_t range, bool shatterZ) override;
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;

    // Older names.
    static base::Ref<GXShatteredTiles3D> actionWithRange(int32_t range, bool shatterZ, CGSize grid, float duration) {
        return actionWithDuration(duration, grid, range, shatterZ);
    }

private:
    bool _once = false;
};

// Every tile slides to another tile's place, in an order drawn at start.
class GXShuffleTiles : public GXTiledGrid3DAction {
public:
    static base::Ref<GXShuffleTiles> actionWithDuration(float duration, CGSize size, uint32_t seed);
    using GXTiledGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, uint32_t seed);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void startWithTarget(base::Object* target) override;
    void update(float time) override;

    // Shuffles in place with the C generator.
    static void shuffle(uint32_t* array, uint32_t count);
    // Whole tiles from tile pos to its destination.
    [[nodiscard]] CGSize getDelta(CGSize pos) const;

    // Older names.
    static base::Ref<GXShuffleTiles> actionWithSeed(uint32_t seed, CGSize grid, float duration) {
        return actionWithDuration(duration, grid, seed);
    }
    bool initWithSeed(uint32_t seed, CGSize grid, float duration) { return initWithDuration(duration, grid, seed); }

private:
    struct Tile {
        CGPoint position;
        CGPoint startPosition;
        CGSize delta;
    };
    void placeTile(CGPoint pos, const Tile& tile);

    uint32_t _seed = kGXTilesKeepSeed;
    std::vector<uint32_t> _tilesOrder;
    std::vector<Tile> _tiles;
};

// Tiles shrink to nothing, starting from the bottom-left and sweeping to the top-right.
class GXFadeOutTRTiles : public GXTiledGrid3DAction {
public:
    static base::Ref<GXFadeOutTRTiles> actionWithDuration(float duration, CGSize size);
    // Older name.
    static base::Ref<GXFadeOutTRTiles> actionWithSize(CGSize size, float duration) {
        return actionWithDuration(duration, size);
    }
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;

    // 0 turns the tile off, below 1 shrinks it, 1 or more leaves it whole.
    [[nodiscard]] virtual float testFunc(CGSize pos, float time) const;
    void turnOnTile(CGPoint pos);
    void turnOffTile(CGPoint pos);
    virtual void transformTile(CGPoint pos, float distance);
};

// The same sweep from the top-right to the bottom-left.
class GXFadeOutBLTiles : public GXFadeOutTRTiles {
public:
    static base::Ref<GXFadeOutBLTiles> actionWithDuration(float duration, CGSize size);
    // Older name.
    static base::Ref<GXFadeOutBLTiles> actionWithSize(CGSize size, float duration) {
        return actionWithDuration(duration, size);
    }
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    [[nodiscard]] float testFunc(CGSize pos, float time) const override;
};

// Rows flatten from the bottom upwards.
class GXFadeOutUpTiles : public GXFadeOutTRTiles {
public:
    static base::Ref<GXFadeOutUpTiles> actionWithDuration(float duration, CGSize size);
    // Older name.
    static base::Ref<GXFadeOutUpTiles> actionWithSize(CGSize size, float duration) {
        return actionWithDuration(duration, size);
    }
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    [[nodiscard]] float testFunc(CGSize pos, float time) const override;
    void transformTile(CGPoint pos, float distance) override;
};

// Rows flatten from the top downwards.
class GXFadeOutDownTiles : public GXFadeOutUpTiles {
public:
    static base::Ref<GXFadeOutDownTiles> actionWithDuration(float duration, CGSize size);
    // Older name.
    static base::Ref<GXFadeOutDownTiles> actionWithSize(CGSize size, float duration) {
        return actionWithDuration(duration, size);
    }
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    [[nodiscard]] float testFunc(CGSize pos, float time) const override;
};

// Tiles switch off one by one in an order drawn at start.
class GXTurnOffTiles : public GXTiledGrid3DAction {
public:
    static base::Ref<GXTurnOffTiles> actionWithDuration(float duration, CGSize size, uint32_t seed);
    using GXTiledGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, uint32_t seed);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void startWithTarget(base::Object* target) override;
    void update(float time) override;

    void turnOnTile(CGPoint pos);
    void turnOffTile(CGPoint pos);

    // Older names.
    static base::Ref<GXTurnOffTiles> actionWithSeed(uint32_t seed, CGSize grid, float duration) {
        return actionWithDuration(duration, grid, seed);
    }
    bool initWithSeed(uint32_t seed, CGSize grid, float duration) { return initWithDuration(duration, grid, seed); }

private:
    uint32_t _seed = kGXTilesKeepSeed;
    std::vector<uint32_t> _tilesOrder;
};

// Whole tiles rise and fall in a diagonal wave.
class GXWavesTiles3D : public GXAmplitudeAction<GXTiledGrid3DAction> {
public:
    static base::Ref<GXWavesTiles3D> actionWithDuration(float duration, CGSize size, uint32_t waves, float amplitude);
    using GXTiledGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, uint32_t waves, float amplitude);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;

    // Older names.
    static base::Ref<GXWavesTiles3D> actionWithWaves(uint32_t waves, float amplitude, CGSize grid, float duration) {
        return actionWithDuration(duration, grid, waves, amplitude);
    }
    bool initWithWaves(uint32_t waves, float amplitude, CGSize grid, float duration) {
        return initWithDuration(duration, grid, waves, amplitude);
    }

private:
    uint32_t _waves = 0;
};

// Tiles jump in a checkerboard, the two colours in opposite phase.
class GXJumpTiles3D : public GXAmplitudeAction<GXTiledGrid3DAction> {
public:
    static base::Ref<GXJumpTiles3D> actionWithDuration(float duration, CGSize size, uint32_t jumps, float amplitude);
    using GXTiledGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, CGSize size, uint32_t jumps, float amplitude);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void update(float time) override;

    // Older names.
    static base::Ref<GXJumpTiles3D> actionWithJumps(uint32_t jumps, float amplitude, CGSize grid, float duration) {
        return actionWithDuration(duration, grid, jumps, amplitude);
    }
    bool initWithJumps(uint32_t jumps, float amplitude, CGSize grid, float duration) {
        return initWithDuration(duration, grid, jumps, amplitude);
    }

private:
    uint32_t _jumps = 0;
};

// Rows slide out sideways, alternately left and right, by the screen width.
class GXSplitRows : public GXTiledGrid3DAction {
public:
    static base::Ref<GXSplitRows> actionWithDuration(float duration, uint32_t rows);
    using GXTiledGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, uint32_t rows);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void startWithTarget(base::Object* target) override;
    void update(float time) override;

    // Older names.
    static base::Ref<GXSplitRows> actionWithRows(uint32_t rows, float duration) {
        return actionWithDuration(duration, rows);
    }
    bool initWithRows(uint32_t rows, float duration) { return initWithDuration(duration, rows); }

private:
    uint32_t _rows = 0;
    CGSize _winSize{0, 0};
};

// Columns slide out vertically, alternately down and up, by the screen height.
class GXSplitCols : public GXTiledGrid3DAction {
public:
    static base::Ref<GXSplitCols> actionWithDuration(float duration, uint32_t cols);
    using GXTiledGrid3DAction::initWithDuration;
    virtual bool initWithDuration(float duration, uint32_t cols);
    [[nodiscard]] base::Ref<GXAction> copy() const override;
    void startWithTarget(base::Object* target) override;
    void update(float time) override;

    // Older names.
    static base::Ref<GXSplitCols> actionWithCols(uint32_t cols, float duration) {
        return actionWithDuration(duration, cols);
    }
    bool initWithCols(uint32_t cols, float duration) { return initWithDuration(duration, cols); }

private:
    uint32_t _cols = 0;
    CGSize _winSize{0, 0};
};
