/*
 * Builds the built-in GL programs from their shader sources, and keeps them with any added later
 * in one map from key to program. The shared cache is made on first request. Building needs a
 * current GL context, so a cache made without one stays empty until sharedShaderCache is called
 * with a context current. Callers get borrowed pointers, while the map holds the references.
 */
#include "engine/gl/GXShaderCache.h"

#include <utility>

#include "base/text/Format.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaders.h"
#include "host/GLContext.h"

namespace {

// The slot is allocated once and never destroyed, so static destruction at exit releases no
// programs; emptying it is left to purgeSharedShaderCache.
base::Ref<GXShaderCache>& sharedSlot() {
    static auto& shared = *new base::Ref<GXShaderCache>;
    return shared;
}

struct Attribute {
    const char* name;
    uint32_t index;
};

struct BuiltinProgram {
    const char* key;
    const char* const* vertex;
    const char* const* fragment;
    // The list does not own its elements: they last only as long as the builtins array below, so a
    // copy of this struct must not outlive it.
    std::initializer_list<Attribute> attributes;
};

}  // namespace

GXShaderCache* GXShaderCache::sharedShaderCache() {
    base::Ref<GXShaderCache>& shared = sharedSlot();
    if (!shared) shared = base::make<GXShaderCache>();
    // Made before any context was current, it builds the built-in programs once one is.
    if (!shared->_defaultsLoaded && host::GLContext::current()) shared->loadDefaultShaders();
    return shared.get();
}

// Drops the slot's reference; the next sharedShaderCache call makes a fresh cache, so earlier
// pointers must not be kept across this.
void GXShaderCache::purgeSharedShaderCache() { sharedSlot().reset(); }

GXShaderCache::GXShaderCache() { loadDefaultShaders(); }

void GXShaderCache::loadDefaultShaders() {
    // Without a current context GL builds nothing.
    _defaultsLoaded = host::GLContext::current() != nullptr;
    // The flag stays false here, which makes sharedShaderCache try again. Once a context is
    // current it turns true even if some program fails below, so that call does not retry
    // failures.
    if (!_defaultsLoaded) return;
    const Attribute position{kGXAttributeNamePosition, kGXVertexAttrib_Position};
    const Attribute color{kGXAttributeNameColor, kGXVertexAttrib_Color};
    const Attribute texCoord{kGXAttributeNameTexCoord, kGXVertexAttrib_TexCoords};
    const BuiltinProgram builtins[] = {
        {kGXShader_PositionTextureColor, &gxPositionTextureColor_vert, &gxPositionTextureColor_frag,
         {position, color, texCoord}},
        {kGXShader_PositionTextureColorAlphaTest, &gxPositionTextureColor_vert, &gxPositionTextureColorAlphaTest_frag,
         {position, color, texCoord}},
        {kGXShader_PositionColor, &gxPositionColor_vert, &gxPositionColor_frag, {position, color}},
        {kGXShader_PositionTexture, &gxPositionTexture_vert, &gxPositionTexture_frag, {position, texCoord}},
        {kGXShader_PositionTexture_uColor, &gxPositionTexture_uColor_vert, &gxPositionTexture_uColor_frag,
         {position, texCoord}},
        {kGXShader_PositionTextureA8Color, &gxPositionTextureColor_vert, &gxPositionTextureA8Color_frag,
         {position, color, texCoord}},
        {kGXShader_Position_uColor, &gxPosition_uColor_vert, &gxPosition_uColor_frag, {position}},
        // This shader names its texture coordinates "a_texcoord".
        {kGXShader_PositionLengthTextureColor, &gxPositionColorLengthTexture_vert, &gxPositionColorLengthTexture_frag,
         {position, {"a_texcoord", kGXVertexAttrib_TexCoords}, color}},
    };
    for (const BuiltinProgram& builtin : builtins) {
        auto program = GXGLProgram::programWithVertexShaderByteArray(*builtin.vertex, *builtin.fragment);
        if (!program) continue;
        // GL applies attribute locations at link time, so they are named before link and match the
        // indices the state cache enables.
        for (const Attribute& attribute : builtin.attributes) program->addAttribute(attribute.name, attribute.index);
        if (!program->link()) continue;
        program->updateUniforms();
        // Every built-in vertex shader places its vertex by GX_MVPMatrix * a_position alone.
        program->setTakesEyeSpaceVertices(true);
        addProgram(std::move(program), builtin.key);
    }
}

GXGLProgram* GXShaderCache::programForKey(std::string_view key) const {
    auto it = _programs.find(key);
    return it == _programs.end() ? nullptr : it->second.get();
}

// A null program leaves the entry under key as it was. A repeated key replaces the old program and
// drops the cache's reference to it, so running loadDefaultShaders again overwrites whatever was
// added under a built-in key.
void GXShaderCache::addProgram(base::Ref<GXGLProgram> program, std::string_view key) {
    if (!program) return;
    _programs.insert_or_assign(std::string(key), std::move(program));
}

std::string GXShaderCache::description() const {
    return base::checkedFormat("<%s = %p | programs = %zu>", className().c_str(), static_cast<const void*>(this),
                               _programs.size());
}
