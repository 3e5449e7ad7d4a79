/*
 * Simulates a particle emitter on a pool whose first _particleCount records are the live
 * particles. Initialisation, from a count or from a property list, allocates the pool and
 * schedules update(), which then drives everything: it births the particles due, ages and moves
 * the live ones, passes each to updateQuadWithParticle() and fills the gap a dead one leaves with
 * the last live record. Inside a batch node each record also owns a quad slot in the batch's
 * atlas, and births, deaths and hiding must keep those slots distinct. Loading a file sets the
 * blend function before the texture, because setting the texture may adjust it.
 */
#include "engine-extras/particles/GXParticleSystem.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "base/text/Format.h"
#include "base/text/Log.h"
#include "engine-extras/particles/GXParticleBatchNode.h"
#include "engine/math/PointMath.h"
#include "engine/support/GXBase64.h"
#include "engine/support/GXFileUtils.h"
#include "engine/support/GXPath.h"
#include "engine/support/GXPropertyList.h"
#include "engine/support/GXZipUtils.h"
#include "engine/textures/GXTextureCache.h"

namespace {

// Pi / 180: 90 degrees become about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

// A factor in [-1, 1): one fresh draw of the C library's generator per variance.
float randomMinus1To1() { return -1 + float(random()) * 9.3132257e-10f; }

float clamp01(float v) { return clampBetween(v, 0, 1); }

// Every channel has its own random draw, so a variance shifts the hue as well as the brightness.
// The sum is clamped: 0.9 with a variance of 0.3 and a draw of 0.5 would be 1.05 and becomes 1.
gxColor4F randomColor(gxColor4F value, gxColor4F variance) {
    gxColor4F c;
    c.r = clamp01(value.r + variance.r * randomMinus1To1());
    c.g = clamp01(value.g + variance.g * randomMinus1To1());
    c.b = clamp01(value.b + variance.b * randomMinus1To1());
    c.a = clamp01(value.a + variance.a * randomMinus1To1());
    return c;
}

// Logs before moving the reason out, since the move may leave it empty. It returns false so that
// callers can refuse in one statement; error may be null.
bool fail(std::string* error, std::string reason) {
    base::checkedLog("engine: particle file refused: %s", reason.c_str());
    if (error) *error = std::move(reason);
    return false;
}

}  // namespace

// Makes the plain simulating class, whose renderer hooks are empty, so its particles are computed
// but not drawn.
base::Ref<GXParticleSystem> GXParticleSystem::particleWithFile(const std::string& plistFile) {
    auto system = base::make<GXParticleSystem>();
    return system->initWithFile(plistFile) ? system : nullptr;
}

base::Ref<GXParticleSystem> GXParticleSystem::particleWithTotalParticles(uint32_t count) {
    auto system = base::make<GXParticleSystem>();
    return system->initWithTotalParticles(count) ? system : nullptr;
}

GXParticleSystem::~GXParticleSystem() = default;

bool GXParticleSystem::init() { return initWithTotalParticles(150); }

bool GXParticleSystem::initWithTotalParticles(uint32_t count) {
    // Checked before any state changes, so a refused count leaves the emitter as it was.
    if (count > kGXParticleMaxCount) {
        base::checkedLog("engine: a particle system of %u particles refused (at most %u)", count, kGXParticleMaxCount);
        return false;
    }
    // Not the virtual init: presets override it to come back here.
    if (!GXNode::init()) return false;
    _totalParticles = count;
    if (!reallocateParticles(count)) return false;
    _allocatedParticles = count;
    // Fresh records all carry slot 0; an emitter already in a batch needs distinct slots again.
    if (_batchNode) numberAtlasIndices();
    _active = true;
    _blendFunc = gxBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    _positionType = kGXPositionTypeFree;
    _emitterMode = kGXParticleModeGravity;
    _autoRemoveOnFinish = false;
    // Comes after the steps that can fail, so that a failed initialisation leaves nothing
    // scheduled, and so nothing retained, by this call.
    scheduleUpdateWithPriority(1);
    return true;
}

// Lowering the capacity neither shrinks the pool nor kills particles. Going from 200 to 50 with
// 120 alive makes isFull() true, and births resume once fewer than 50 are left.
void GXParticleSystem::setTotalParticles(uint32_t count) {
    if (count > kGXParticleMaxCount) {
        base::checkedLog("engine: particle system cannot grow to %u particles", count);
        return;
    }
    // Emission fills the pool up to the capacity: it must hold that many records.
    if (count > _particles.size()) {
        // A resize that runs out of memory leaves the vector as it was, so the old capacity and
        // the live particles stay valid.
        try {
            _particles.resize(count);
        } catch (const std::bad_alloc&) {
            base::checkedLog("engine: particle system cannot grow to %u particles (out of memory)", count);
            return;
        }
        _allocatedParticles = count;
    }
    // Raised only once the pool holds this many records, because addParticle() checks its index
    // against _totalParticles alone.
    _totalParticles = count;
}

bool GXParticleSystem::reallocateParticles(uint32_t count) {
    try {
        // Built aside and swapped in, so an allocation failure cannot cost the existing pool; the
        // old records are freed when this block ends.
        std::vector<sGXParticle> pool(count);
        _particles.swap(pool);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Gives record i slot i, the starting permutation that update() later shuffles as particles die.
void GXParticleSystem::numberAtlasIndices() {
    for (uint32_t i = 0; i < _totalParticles && i < _particles.size(); ++i) _particles[i].atlasIndex = i;
}

bool GXParticleSystem::initWithFile(const std::string& plistFile, std::string* error) {
    const std::string full = GXFileUtils::sharedFileUtils()->fullPathForFilename(plistFile);
    // A name that resolves to nothing yields an empty Value, so a missing file and a malformed one
    // end in the same refusal below.
    const base::Value dictionary = full.empty() ? base::Value() : gxDictionaryWithContentsOfFile(full);
    if (!dictionary.isDictionary()) {
        return fail(error, base::checkedFormat("\"%s\" is missing or not a property-list dictionary", plistFile.c_str()));
    }
    // The texture is relative to the directory of the name as given, not of the resolved path.
    return initWithDictionary(dictionary, gxDeletingLastPathComponent(plistFile), error);
}

// With no directory to prefix, the texture name is looked up relative to nothing.
bool GXParticleSystem::initWithDictionary(const base::Value& dictionary, std::string* error) {
    return initWithDictionary(dictionary, "", error);
}

bool GXParticleSystem::initWithDictionary(const base::Value& dictionary, std::string_view path, std::string* error) {
    if (!dictionary.isDictionary()) return fail(error, "not a property-list dictionary");
    // Read as 64 bits and range-checked before narrowing: 4294967297 would otherwise turn into 1.
    // 16384 is the largest count accepted, and 0 passes but leaves a pool that is always full.
    const int64_t count = dictionary["maxParticles"].integerValue();
    if (count < 0 || count > int64_t(kGXParticleMaxCount)) {
        return fail(error, base::checkedFormat("\"maxParticles\" %lld is outside 0 to %u", (long long)count,
                                               kGXParticleMaxCount));
    }
    // Must run before readDictionary(), since it resets the blend function and the emitter mode
    // that the dictionary then sets. The call is virtual, so a renderer's override takes part.
    if (!initWithTotalParticles(uint32_t(count))) return fail(error, "out of memory for the particles");
    readDictionary(dictionary);
    // One full pool per mean life: 250 particles living 2.5 seconds are born at 100 a second. It
    // needs _life, so it follows the reading.
    _emissionRate = float(_totalParticles) / _life;
    // In a batch node the batch's texture is drawn.
    if (_batchNode || loadTexture(dictionary, path, error)) return true;
    // The scheduler retains the emitter from its start: a refused one would be kept and updated for good.
    unscheduleUpdate();
    return false;
}

// The keys of a particle file; numbers may also be written as strings, a missing key reads 0.
void GXParticleSystem::readDictionary(const base::Value& d) {
    auto f = [&d](const char* key) { return d[key].floatValue(); };
    _angle = f("angle");
    _angleVar = f("angleVariance");
    // A value of -1 is the sentinel for emitting without end.
    _duration = f("duration");
    // The file stores the numeric OpenGL constants: 770 and 1 mean GL_SRC_ALPHA and GL_ONE. The
    // pair is written directly; loadTexture() fits it to the texture later through setTexture().
    _blendFunc = gxBlendFunc{uint32_t(d["blendFuncSource"].intValue()), uint32_t(d["blendFuncDestination"].intValue())};
    _startColor = gxColor4F{f("startColorRed"), f("startColorGreen"), f("startColorBlue"), f("startColorAlpha")};
    _startColorVar = gxColor4F{f("startColorVarianceRed"), f("startColorVarianceGreen"), f("startColorVarianceBlue"),
                               f("startColorVarianceAlpha")};
    _endColor = gxColor4F{f("finishColorRed"), f("finishColorGreen"), f("finishColorBlue"), f("finishColorAlpha")};
    _endColorVar = gxColor4F{f("finishColorVarianceRed"), f("finishColorVarianceGreen"), f("finishColorVarianceBlue"),
                             f("finishColorVarianceAlpha")};
    _startSize = f("startParticleSize");
    _startSizeVar = f("startParticleSizeVariance");
    _endSize = f("finishParticleSize");
    _endSizeVar = f("finishParticleSizeVariance");
    // The file's source position places the node itself. _sourcePosition, the birth offset inside
    // the node, is left alone.
    setPosition(CGPoint{f("sourcePositionx"), f("sourcePositiony")});
    _posVar = CGPoint{f("sourcePositionVariancex"), f("sourcePositionVariancey")};
    _startSpin = f("rotationStart");
    _startSpinVar = f("rotationStartVariance");
    _endSpin = f("rotationEnd");
    _endSpinVar = f("rotationEndVariance");
    _emitterMode = d["emitterType"].intValue();
    // Just the chosen mode's parameters are read; the other mode's keep whatever they held.
    if (_emitterMode == kGXParticleModeGravity) {
        _gravity.gravity = CGPoint{f("gravityx"), f("gravityy")};
        _gravity.speed = f("speed");
        _gravity.speedVar = f("speedVariance");
        _gravity.radialAccel = f("radialAcceleration");
        // The variance keys shorten "Acceleration" to "Accel". The spelling is part of the file
        // format, and a key that does not match reads 0 without an error.
        _gravity.radialAccelVar = f("radialAccelVariance");
        _gravity.tangentialAccel = f("tangentialAcceleration");
        _gravity.tangentialAccelVar = f("tangentialAccelVariance");
    } else if (_emitterMode == kGXParticleModeRadius) {
        // Particles start at the file's maximum radius and end at its minimum, so they normally
        // spiral inwards.
        _radius.startRadius = f("maxRadius");
        _radius.startRadiusVar = f("maxRadiusVariance");
        _radius.endRadius = f("minRadius");
        _radius.endRadiusVar = 0;
        _radius.rotatePerSecond = f("rotatePerSecond");
        _radius.rotatePerSecondVar = f("rotatePerSecondVariance");
    }
    _life = f("particleLifespan");
    _lifeVar = f("particleLifespanVariance");
}

// Tries the named image first and falls back to the embedded one. For a file in "fx", "smoke.png"
// becomes "fx/smoke.png", while "fx/smoke.png" stays as it is. On failure the emitter's texture is
// unchanged.
bool GXParticleSystem::loadTexture(const base::Value& d, std::string_view path, std::string* error) {
    _opacityModifyRGB = false;
    std::string name = d["textureFileName"].stringValue();
    // A name that already carries the file's directory is not prefixed twice. Without a name the
    // embedded image is kept under none: under the directory's name another file would find it.
    if (!name.empty() && gxDeletingLastPathComponent(name) != path) name = gxAppendingPathComponent(path, name);
    GXTextureCache* cache = GXTextureCache::sharedTextureCache();
    base::Ref<GXTexture2D> texture = name.empty() ? nullptr : cache->addImage(name);
    if (!texture) {
        const std::string embedded = d["textureImageData"].stringValue();
        if (embedded.empty()) {
            return fail(error, base::checkedFormat("the texture \"%s\" cannot be loaded and none is embedded", name.c_str()));
        }
        std::string reason;
        base::Ref<host::Image> image = gxParticleEmbeddedImage(embedded, &reason);
        if (!image) return fail(error, reason);
        // Cached under the resolved name, so that another emitter naming the same texture can find
        // it there.
        texture = cache->addCGImage(image.get(), name);
        if (!texture) return fail(error, "the embedded image cannot be made a texture");
    }
    // Also runs updateBlendFunc() for a new texture, which is why the file's blend pair must
    // already be in place.
    setTexture(texture.get());
    return true;
}

// Undoes the layers in turn, Base64, then compression, then the image format, and stops at the
// first that fails with a reason naming it.
base::Ref<host::Image> gxParticleEmbeddedImage(std::string_view base64, std::string* error) {
    auto refuse = [error](const char* reason) {
        if (error) *error = reason;
        return base::Ref<host::Image>();
    };
    std::vector<uint8_t> compressed;
    // A result of zero bytes is refused like a decoding error.
    if (base64DecodeAlloc(base64, compressed) <= 0) return refuse("\"textureImageData\" is not Base64");
    std::vector<uint8_t> inflated;
    // The first guess at the output size, held to the limit so that the guess alone cannot exceed
    // it.
    const uint32_t hint = std::min<uint32_t>(kGXInflateDefaultHint, kGXParticleMaxEmbeddedImageBytes);
    // The length is tested first because the inflater takes it narrowed to 32 bits. The output
    // limit stops a small input from expanding without bound.
    if (compressed.size() > kGXInflateMaxLength ||
        inflateMemoryWithHint(compressed.data(), uint32_t(compressed.size()), inflated, hint,
                              kGXParticleMaxEmbeddedImageBytes) <= 0) {
        return refuse("\"textureImageData\" does not inflate as gzip or zlib data within 4 MiB");
    }
    compressed = {};
    std::string reason;
    base::Ref<host::Image> image = host::Image::imageWithData(inflated, &reason);
    if (!image) {
        if (error) *error = "\"textureImageData\" holds no image: " + reason;
        return nullptr;
    }
    return image;
}

bool GXParticleSystem::addParticle() {
    if (isFull()) return false;
    // The record just past the live range. Its atlasIndex still holds a free quad slot, left there
    // by numberAtlasIndices() or by an earlier death, so initParticle() must not touch that field.
    initParticle(&_particles[_particleCount]);
    ++_particleCount;
    return true;
}

void GXParticleSystem::initParticle(sGXParticle* p) {
    // Drawn first because every per-second change below divides by it. A life of 0 makes those
    // changes infinite or NaN, but update() discards such a particle before applying them.
    p->lifeLeft = std::max(0.0f, _life + _lifeVar * randomMinus1To1());
    p->position.x = _sourcePosition.x + _posVar.x * randomMinus1To1();
    p->position.y = _sourcePosition.y + _posVar.y * randomMinus1To1();

    const gxColor4F start = randomColor(_startColor, _startColorVar);
    const gxColor4F end = randomColor(_endColor, _endColorVar);
    p->color = start;
    // The change per second that reaches the end colour as life runs out: red from 0.8 to 0 over 4
    // seconds is -0.2.
    p->deltaColor = gxColor4F{(end.r - start.r) / p->lifeLeft, (end.g - start.g) / p->lifeLeft,
                              (end.b - start.b) / p->lifeLeft, (end.a - start.a) / p->lifeLeft};

    const float startSize = std::max(0.0f, _startSize + _startSizeVar * randomMinus1To1());
    p->size = startSize;
    // Compares the setting itself, before any variance, so the sentinel must be stored exactly.
    if (_endSize == kGXParticleStartSizeEqualToEndSize) {
        p->deltaSize = 0;
    } else {
        const float endSize = std::max(0.0f, _endSize + _endSizeVar * randomMinus1To1());
        p->deltaSize = (endSize - startSize) / p->lifeLeft;
    }

    const float startSpin = _startSpin + _startSpinVar * randomMinus1To1();
    const float endSpin = _endSpin + _endSpinVar * randomMinus1To1();
    p->rotation = startSpin;
    p->deltaRotation = (endSpin - startSpin) / p->lifeLeft;

    // Records where the emitter was at birth, for update() to compare with currentOrigin().
    // Grouped particles skip it, as update() never reads it for them.
    if (_positionType == kGXPositionTypeFree) {
        p->startPosition = convertToWorldSpace(CGPoint{0, 0});
    } else if (_positionType == kGXPositionTypeRelative) {
        p->startPosition = position();
    }

    // The heading of flight in gravity mode, but the starting place on the circle in radius mode.
    const float a = (_angle + _angleVar * randomMinus1To1()) * kDegreesToRadians;
    if (_emitterMode == kGXParticleModeGravity) {
        const float speed = _gravity.speed + _gravity.speedVar * randomMinus1To1();
        // A speed of 60 at 90 degrees gives (0, 60), up to rounding.
        p->direction = CGPoint{std::cos(a) * speed, std::sin(a) * speed};
        p->radialAccel = _gravity.radialAccel + _gravity.radialAccelVar * randomMinus1To1();
        p->tangentialAccel = _gravity.tangentialAccel + _gravity.tangentialAccelVar * randomMinus1To1();
    } else {
        const float startRadius = _radius.startRadius + _radius.startRadiusVar * randomMinus1To1();
        const float endRadius = _radius.endRadius + _radius.endRadiusVar * randomMinus1To1();
        p->radius = startRadius;
        p->deltaRadius =
            _radius.endRadius == kGXParticleStartRadiusEqualToEndRadius ? 0 : (endRadius - startRadius) / p->lifeLeft;
        p->angle = a;
        p->angularSpeed = (_radius.rotatePerSecond + _radius.rotatePerSecondVar * randomMinus1To1()) * kDegreesToRadians;
    }
}

// Clearing the counter drops the time owed towards the next birth, so a later restart does not
// begin with it.
void GXParticleSystem::stopSystem() {
    _active = false;
    _elapsed = _duration;
    _emitCounter = 0;
}

void GXParticleSystem::resetSystem() {
    _active = true;
    _elapsed = 0;
    // Zeroed lives send the particles through update()'s normal death path, which also frees their
    // quad slots in a batch; setting the count to 0 here would leave those quads on screen.
    for (uint32_t i = 0; i < _particleCount; ++i) _particles[i].lifeLeft = 0;
}

// Must use the same rule as initParticle() does for startPosition, since update() shifts particles
// by the difference of the two.
CGPoint GXParticleSystem::currentOrigin() {
    if (_positionType == kGXPositionTypeFree) return convertToWorldSpace(CGPoint{0, 0});
    if (_positionType == kGXPositionTypeRelative) return position();
    return CGPoint{0, 0};
}

void GXParticleSystem::update(float dt) {
    // Guards the division below. With a rate of 0 the elapsed time stands still too, so the
    // duration does not run out.
    if (_active && _emissionRate != 0) {
        // Seconds between births. At 50 a second this is 0.02, so a frame of 0.05 births two
        // particles and carries 0.01 over to the next frame.
        const float rate = 1.0f / _emissionRate;
        // A full pool owes nothing: no burst when room frees up.
        if (_particleCount < _totalParticles) _emitCounter += dt;
        while (_particleCount < _totalParticles && _emitCounter > rate) {
            addParticle();
            _emitCounter -= rate;
        }
        _elapsed += dt;
        if (_duration != kGXParticleDurationInfinity && _duration < _elapsed) stopSystem();
    }

    // A member rather than a local, because the renderer reads it through particleIdx() to know
    // which quad to write.
    _particleIdx = 0;
    const CGPoint origin = currentOrigin();
    // A hidden emitter goes on birthing and counting its elapsed time, but its particles neither
    // age nor move, and _particleIdx stays 0: no quads written.
    if (visible()) {
        while (_particleIdx < _particleCount) {
            sGXParticle* p = &_particles[_particleIdx];
            p->lifeLeft -= dt;
            if (p->lifeLeft > 0) {
                if (_emitterMode == kGXParticleModeGravity) {
                    // The zero vector has no direction to normalise, so at the origin only gravity
                    // acts.
                    const bool atOrigin = p->position.x == 0 && p->position.y == 0;
                    const CGPoint radial = atOrigin ? CGPoint{0, 0} : normalizedPoint(p->position);
                    const CGPoint tangential{-radial.y, radial.x};
                    // At (3, 4) the radial direction is (0.6, 0.8) and the tangential one (-0.8,
                    // 0.6). A radial acceleration of -80 then adds (-48, -64), a pull towards the
                    // origin.
                    const CGPoint accel{radial.x * p->radialAccel + tangential.x * p->tangentialAccel + _gravity.gravity.x,
                                        radial.y * p->radialAccel + tangential.y * p->tangentialAccel + _gravity.gravity.y};
                    p->direction.x += accel.x * dt;
                    p->direction.y += accel.y * dt;
                    // Uses the velocity just updated, so this frame's acceleration already moves
                    // the particle.
                    p->position.x += p->direction.x * dt;
                    p->position.y += p->direction.y * dt;
                } else {
                    p->angle += p->angularSpeed * dt;
                    p->radius += p->deltaRadius * dt;
                    // The negative signs put the particle opposite its angle: angle 0 with radius
                    // 10 is (-10, 0).
                    p->position = CGPoint{-std::cos(p->angle) * p->radius, -std::sin(p->angle) * p->radius};
                }
                p->color.r += p->deltaColor.r * dt;
                p->color.g += p->deltaColor.g * dt;
                p->color.b += p->deltaColor.b * dt;
                p->color.a += p->deltaColor.a * dt;
                p->size = std::max(0.0f, p->size + p->deltaSize * dt);
                p->rotation += p->deltaRotation * dt;

                // The shifts go into a copy. Stored in the particle they would add up frame after
                // frame and bend the radial direction.
                CGPoint newPosition = p->position;
                if (_positionType != kGXPositionTypeGrouped) {
                    // Undoes the emitter's own movement since the birth: born with the origin at x
                    // 100 and now at 130, the particle is drawn 30 to the left and so stays in
                    // place.
                    newPosition.x -= origin.x - p->startPosition.x;
                    newPosition.y -= origin.y - p->startPosition.y;
                }
                // A batch draws every emitter in its own space.
                if (_batchNode) {
                    newPosition.x += position().x;
                    newPosition.y += position().y;
                }
                updateQuadWithParticle(p, newPosition);
                // Advances only for a survivor. After a death the same index holds the moved
                // particle, which has yet to be updated this frame.
                ++_particleIdx;
                continue;
            }
            // Dead: the last live particle moves into its record, keeping its own quad slot; the
            // freed slot goes to the end of the live range, so the slots stay a permutation.
            const uint32_t freedSlot = p->atlasIndex;
            const uint32_t last = _particleCount - 1;
            if (_particleIdx != last) _particles[_particleIdx] = _particles[last];
            if (_batchNode) {
                _batchNode->disableParticle(_atlasIndex + freedSlot);
                // With slots 0, 1, 2 and record 0 dying, record 0 takes over slot 2 and the
                // vacated record 2 receives slot 0, ready for the next birth. It must follow the
                // copy above, which still needs the old slot number.
                _particles[last].atlasIndex = freedSlot;
            }
            --_particleCount;
        }
    } else if (_batchNode) {
        // The batch draws every quad of its atlas, its children unvisited: a hidden emitter's
        // particles, kept unaged, draw nothing until it is shown again and writes them anew.
        for (uint32_t i = 0; i < _particleCount; ++i) {
            _batchNode->disableParticle(_atlasIndex + _particles[i].atlasIndex);
        }
    }
    // Finished: it emits no more and no particle is left (the last died, or none was alive when it
    // stopped). One still emitting stays while its particles die out between births.
    if (_autoRemoveOnFinish && !_active && _particleCount == 0) {
        base::Ref<GXParticleSystem> self(this);  // the parent may hold the last reference
        // Gives up the scheduler's reference before the parent's, leaving self to keep the object
        // alive until the return.
        unscheduleUpdate();
        if (GXNode* owner = parent()) owner->removeChild(this, true);
        return;
    }
    if (!_batchNode) postStep();
}

// Setting the texture already in use returns early and leaves the blend function unexamined.
void GXParticleSystem::setTexture(GXTexture2D* texture) {
    if (_texture.get() == texture) return;
    _texture = texture;
    updateBlendFunc();
}

// The pair may not be kept as given: updateBlendFunc() replaces the premultiplied pair when the
// texture has straight alpha.
void GXParticleSystem::setBlendFunc(gxBlendFunc blendFunc) {
    if (_blendFunc == blendFunc) return;
    _blendFunc = blendFunc;
    updateBlendFunc();
}

bool GXParticleSystem::blendAdditive() const { return _blendFunc == gxBlendFunc{GL_SRC_ALPHA, GL_ONE}; }

// Writes the pair without calling updateBlendFunc(), so doesOpacityModifyRGB() keeps its value.
// Turning additive off chooses by the current texture; without one the premultiplied pair is used.
void GXParticleSystem::setBlendAdditive(bool additive) {
    if (additive) {
        _blendFunc = gxBlendFunc{GL_SRC_ALPHA, GL_ONE};
    } else if (_texture && !_texture->hasPremultipliedAlpha()) {
        _blendFunc = gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
    } else {
        _blendFunc = gxBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    }
}

// Matches the default pair to the texture's alpha; other pairs are respected. With GL_ONE as
// source factor the colour is added unscaled, so fading a premultiplied texture must dim its RGB
// as well, which the flag signals. Straight alpha needs GL_SRC_ALPHA to do that scaling.
void GXParticleSystem::updateBlendFunc() {
    _opacityModifyRGB = false;
    if (_texture && _blendFunc == gxBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}) {
        if (_texture->hasPremultipliedAlpha()) {
            _opacityModifyRGB = true;
        } else {
            _blendFunc = gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA};
        }
    }
}

void GXParticleSystem::setBatchNode(GXParticleBatchNode* batchNode) {
    // Renumbering while in the same batch would reassign the slots of live particles, so a
    // repeated call changes nothing.
    if (_batchNode == batchNode) return;
    _batchNode = batchNode;
    if (batchNode) numberAtlasIndices();
}
