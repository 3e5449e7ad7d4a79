// The particle emitter: a fixed pool of particles born at a steady rate while the emitter is active,
// moved each frame in gravity mode (speed, gravity, radial and tangential acceleration) or radius
// mode (circling in or out), their colour, size and spin interpolated over each particle's life.
// This class only simulates; each live particle is handed with its final position to
// updateQuadWithParticle, which a renderer (GXParticleSystemQuad) fills in. Emitters are set up in
// code (the presets) or from a particle file: a property list of the keys listed in the .cpp.
// Main (director's) thread only; the texture is retained, the batch node is borrowed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/value/Value.h"
#include "engine/math/CGGeometry.h"
#include "engine/math/GXTypes.h"
#include "engine/scene/GXBlendProtocol.h"
#include "engine/scene/GXNode.h"
#include "engine/textures/GXTexture2D.h"
#include "host/Image.h"

class GXParticleBatchNode;

// No emitter holds more particles than one draw call addresses (16-bit indices, four per quad).
inline constexpr uint32_t kGXParticleMaxCount = 65536 / 4;
// The largest image a particle file may embed, inflated.
inline constexpr uint32_t kGXParticleMaxEmbeddedImageBytes = 4u << 20;

// Sentinels: emit forever; the end size (radius) equals the start size (radius).
inline constexpr float kGXParticleDurationInfinity = -1;
inline constexpr float kGXParticleStartSizeEqualToEndSize = -1;
inline constexpr float kGXParticleStartRadiusEqualToEndRadius = -1;

enum : int32_t { kGXParticleModeGravity = 0, kGXParticleModeRadius = 1 };

// Where live particles go when the emitter moves: free (they stay in the world where they were
// born), relative (they follow the emitter's position, not its parents'), grouped (they move with it).
enum : int32_t { kGXPositionTypeFree = 0, kGXPositionTypeRelative = 1, kGXPositionTypeGrouped = 2 };

struct sGXParticle {
    CGPoint position{0, 0};       // relative to the emitter's origin
    CGPoint startPosition{0, 0};  // the emitter's origin at birth
    gxColor4F color;
    gxColor4F deltaColor;  // per second
    float size = 0;
    float deltaSize = 0;
    float rotation = 0;  // degrees
    float deltaRotation = 0;
    float lifeLeft = 0;  // seconds
    uint32_t atlasIndex = 0;  // the quad slot inside the emitter's range of a batch atlas
    // Gravity mode.
    CGPoint direction{0, 0};  // points per second
    float radialAccel = 0;
    float tangentialAccel = 0;
    // Radius mode.
    float angle = 0;         // radians
    float angularSpeed = 0;  // radians per second
    float radius = 0;
    float deltaRadius = 0;
};

class GXParticleSystem : public GXNode, public GXBlendProtocol {
public:
    // Null when the file cannot be read or is refused (the reason goes to the log).
    static base::Ref<GXParticleSystem> particleWithFile(const std::string& plistFile);
    static base::Ref<GXParticleSystem> particleWithTotalParticles(uint32_t count);
    ~GXParticleSystem() override;

    // 150 particles.
    bool init() override;
    // False above kGXParticleMaxCount or when memory runs out.
    virtual bool initWithTotalParticles(uint32_t count);
    // A particle file; the texture is looked for beside it. False with a one-line reason in *error
    // when the file is missing or refused.
    virtual bool initWithFile(const std::string& plistFile, std::string* error = nullptr);
    virtual bool initWithDictionary(const base::Value& dictionary, std::string* error = nullptr);
    // path: the directory the texture's name is relative to.
    virtual bool initWithDictionary(const base::Value& dictionary, std::string_view path, std::string* error = nullptr);

    // Births one particle; false when the pool is full.
    bool addParticle();
    void initParticle(sGXParticle* particle);
    // Stops emitting; live particles finish their lives.
    void stopSystem();
    // Emits again from the start; every live particle dies on the next update.
    void resetSystem();
    // Also when the capacity was lowered below the live count.
    [[nodiscard]] bool isFull() const { return _particleCount >= _totalParticles; }

    void update(float dt) override;
    void updateWithNoTime() { update(0); }
    // The renderer's hooks: one call per live particle with its final position, then one per frame
    // (not while in a batch node). Empty here.
    virtual void updateQuadWithParticle(sGXParticle* particle, CGPoint newPosition) {}
    virtual void postStep() {}

    [[nodiscard]] bool isActive() const { return _active; }
    [[nodiscard]] uint32_t particleCount() const { return _particleCount; }
    [[nodiscard]] const sGXParticle* particles() const { return _particles.data(); }
    [[nodiscard]] float duration() const { return _duration; }
    void setDuration(float duration) { _duration = duration; }
    [[nodiscard]] float elapsed() const { return _elapsed; }
    [[nodiscard]] CGPoint sourcePosition() const { return _sourcePosition; }
    void setSourcePosition(CGPoint p) { _sourcePosition = p; }
    [[nodiscard]] CGPoint posVar() const { return _posVar; }
    void setPosVar(CGPoint v) { _posVar = v; }
    [[nodiscard]] float life() const { return _life; }
    void setLife(float life) { _life = life; }
    [[nodiscard]] float lifeVar() const { return _lifeVar; }
    void setLifeVar(float v) { _lifeVar = v; }
    [[nodiscard]] float angle() const { return _angle; }
    void setAngle(float degrees) { _angle = degrees; }
    [[nodiscard]] float angleVar() const { return _angleVar; }
    void setAngleVar(float degrees) { _angleVar = degrees; }

    // Gravity mode.
    [[nodiscard]] CGPoint gravity() const { return _gravity.gravity; }
    void setGravity(CGPoint g) { _gravity.gravity = g; }
    [[nodiscard]] float speed() const { return _gravity.speed; }
    void setSpeed(float v) { _gravity.speed = v; }
    [[nodiscard]] float speedVar() const { return _gravity.speedVar; }
    void setSpeedVar(float v) { _gravity.speedVar = v; }
    [[nodiscard]] float tangentialAccel() const { return _gravity.tangentialAccel; }
    void setTangentialAccel(float v) { _gravity.tangentialAccel = v; }
    [[nodiscard]] float tangentialAccelVar() const { return _gravity.tangentialAccelVar; }
    void setTangentialAccelVar(float v) { _gravity.tangentialAccelVar = v; }
    [[nodiscard]] float radialAccel() const { return _gravity.radialAccel; }
    void setRadialAccel(float v) { _gravity.radialAccel = v; }
    [[nodiscard]] float radialAccelVar() const { return _gravity.radialAccelVar; }
    void setRadialAccelVar(float v) { _gravity.radialAccelVar = v; }
    // Radius mode.
    [[nodiscard]] float startRadius() const { return _radius.startRadius; }
    void setStartRadius(float v) { _radius.startRadius = v; }
    [[nodiscard]] float startRadiusVar() const { return _radius.startRadiusVar; }
    void setStartRadiusVar(float v) { _radius.startRadiusVar = v; }
    [[nodiscard]] float endRadius() const { return _radius.endRadius; }
    void setEndRadius(float v) { _radius.endRadius = v; }
    [[nodiscard]] float endRadiusVar() const { return _radius.endRadiusVar; }
    void setEndRadiusVar(float v) { _radius.endRadiusVar = v; }
    [[nodiscard]] float rotatePerSecond() const { return _radius.rotatePerSecond; }
    void setRotatePerSecond(float degrees) { _radius.rotatePerSecond = degrees; }
    [[nodiscard]] float rotatePerSecondVar() const { return _radius.rotatePerSecondVar; }
    void setRotatePerSecondVar(float degrees) { _radius.rotatePerSecondVar = degrees; }

    [[nodiscard]] float startSize() const { return _startSize; }
    void setStartSize(float v) { _startSize = v; }
    [[nodiscard]] float startSizeVar() const { return _startSizeVar; }
    void setStartSizeVar(float v) { _startSizeVar = v; }
    [[nodiscard]] float endSize() const { return _endSize; }
    void setEndSize(float v) { _endSize = v; }
    [[nodiscard]] float endSizeVar() const { return _endSizeVar; }
    void setEndSizeVar(float v) { _endSizeVar = v; }
    [[nodiscard]] gxColor4F startColor() const { return _startColor; }
    void setStartColor(gxColor4F c) { _startColor = c; }
    [[nodiscard]] gxColor4F startColorVar() const { return _startColorVar; }
    void setStartColorVar(gxColor4F c) { _startColorVar = c; }
    [[nodiscard]] gxColor4F endColor() const { return _endColor; }
    void setEndColor(gxColor4F c) { _endColor = c; }
    [[nodiscard]] gxColor4F endColorVar() const { return _endColorVar; }
    void setEndColorVar(gxColor4F c) { _endColorVar = c; }
    [[nodiscard]] float startSpin() const { return _startSpin; }
    void setStartSpin(float degrees) { _startSpin = degrees; }
    [[nodiscard]] float startSpinVar() const { return _startSpinVar; }
    void setStartSpinVar(float degrees) { _startSpinVar = degrees; }
    [[nodiscard]] float endSpin() const { return _endSpin; }
    void setEndSpin(float degrees) { _endSpin = degrees; }
    [[nodiscard]] float endSpinVar() const { return _endSpinVar; }
    void setEndSpinVar(float degrees) { _endSpinVar = degrees; }
    [[nodiscard]] float emissionRate() const { return _emissionRate; }
    void setEmissionRate(float perSecond) { _emissionRate = perSecond; }

    [[nodiscard]] uint32_t totalParticles() const { return _totalParticles; }
    // The pool grows to a larger capacity, keeping the live particles; more than
    // kGXParticleMaxCount is refused. The quad renderer grows its quads as well.
    virtual void setTotalParticles(uint32_t count);
    [[nodiscard]] uint32_t allocatedParticles() const { return _allocatedParticles; }

    [[nodiscard]] GXTexture2D* texture() const { return _texture.get(); }
    virtual void setTexture(GXTexture2D* texture);
    [[nodiscard]] gxBlendFunc blendFunc() const override { return _blendFunc; }
    void setBlendFunc(gxBlendFunc blendFunc) override;
    [[nodiscard]] bool doesOpacityModifyRGB() const { return _opacityModifyRGB; }
    void setOpacityModifyRGB(bool modify) { _opacityModifyRGB = modify; }
    // Additive is (GL_SRC_ALPHA, GL_ONE).
    [[nodiscard]] bool blendAdditive() const;
    void setBlendAdditive(bool additive);
    void updateBlendFunc();

    [[nodiscard]] int32_t positionType() const { return _positionType; }
    void setPositionType(int32_t type) { _positionType = type; }
    // When set, the emitter leaves its parent (cleaned up) at the update that finds it stopped with
    // no particle left.
    [[nodiscard]] bool autoRemoveOnFinish() const { return _autoRemoveOnFinish; }
    void setAutoRemoveOnFinish(bool remove) { _autoRemoveOnFinish = remove; }
    [[nodiscard]] int32_t emitterMode() const { return _emitterMode; }
    void setEmitterMode(int32_t mode) { _emitterMode = mode; }

    [[nodiscard]] GXParticleBatchNode* batchNode() const { return _batchNode; }
    // Numbers the records' quad slots when joining a batch.
    virtual void setBatchNode(GXParticleBatchNode* batchNode);
    [[nodiscard]] uint32_t atlasIndex() const { return _atlasIndex; }
    void setAtlasIndex(uint32_t index) { _atlasIndex = index; }

protected:
    // Replaces the pool with count zeroed records; false (pool unchanged) when memory runs out.
    bool reallocateParticles(uint32_t count);
    void numberAtlasIndices();
    void setAllocatedParticles(uint32_t count) { _allocatedParticles = count; }
    void setTotalParticlesValue(uint32_t count) { _totalParticles = count; }
    // The index of the particle being written; after update, the number of quads written.
    [[nodiscard]] uint32_t particleIdx() const { return _particleIdx; }

private:
    struct GravityMode {
        CGPoint gravity{0, 0};
        float speed = 0, speedVar = 0;
        float tangentialAccel = 0, tangentialAccelVar = 0;
        float radialAccel = 0, radialAccelVar = 0;
    };
    struct RadiusMode {
        float startRadius = 0, startRadiusVar = 0;
        float endRadius = 0, endRadiusVar = 0;
        float rotatePerSecond = 0, rotatePerSecondVar = 0;
    };

    void readDictionary(const base::Value& dictionary);
    bool loadTexture(const base::Value& dictionary, std::string_view path, std::string* error);
    // The origin new positions are measured from, by position type.
    CGPoint currentOrigin();

    bool _active = false;
    float _duration = 0;
    float _elapsed = 0;
    CGPoint _sourcePosition{0, 0};
    CGPoint _posVar{0, 0};
    float _angle = 0, _angleVar = 0;
    int32_t _emitterMode = kGXParticleModeGravity;
    GravityMode _gravity;
    RadiusMode _radius;
    float _startSize = 0, _startSizeVar = 0, _endSize = 0, _endSizeVar = 0;
    float _life = 0, _lifeVar = 0;
    gxColor4F _startColor, _startColorVar, _endColor, _endColorVar;
    float _startSpin = 0, _startSpinVar = 0, _endSpin = 0, _endSpinVar = 0;
    std::vector<sGXParticle> _particles;
    uint32_t _totalParticles = 0;
    uint32_t _particleCount = 0;
    uint32_t _allocatedParticles = 0;
    float _emissionRate = 0;
    float _emitCounter = 0;
    base::Ref<GXTexture2D> _texture;
    gxBlendFunc _blendFunc{1, 0x0303};  // GL_ONE, GL_ONE_MINUS_SRC_ALPHA
    bool _opacityModifyRGB = false;
    int32_t _positionType = kGXPositionTypeFree;
    bool _autoRemoveOnFinish = false;
    uint32_t _particleIdx = 0;
    GXParticleBatchNode* _batchNode = nullptr;
    uint32_t _atlasIndex = 0;
};

// The image a particle file embeds: Base64 of gzip- or zlib-compressed image file bytes, at most
// kGXParticleMaxEmbeddedImageBytes once inflated. Null with a one-line reason in *error. Any thread.
base::Ref<host::Image> gxParticleEmbeddedImage(std::string_view base64, std::string* error = nullptr);
