// The engine's GL programs by key, with the eight built-in ones made at start.
// Thread of the director's GL context. One process-wide instance, created on first use, dropped by
// purgeSharedShaderCache; it owns the programs it holds.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/core/Object.h"
#include "base/core/Ref.h"
#include "engine/gl/GXGLProgram.h"

inline constexpr const char* kGXShader_PositionTextureColor = "ShaderPositionTextureColor";
inline constexpr const char* kGXShader_PositionTextureColorAlphaTest = "ShaderPositionTextureColorAlphaTest";
inline constexpr const char* kGXShader_PositionColor = "ShaderPositionColor";
inline constexpr const char* kGXShader_PositionTexture = "ShaderPositionTexture";
inline constexpr const char* kGXShader_PositionTexture_uColor = "ShaderPositionTexture_uColor";
inline constexpr const char* kGXShader_PositionTextureA8Color = "ShaderPositionTextureA8Color";
inline constexpr const char* kGXShader_Position_uColor = "ShaderPosition_uColor";
inline constexpr const char* kGXShader_PositionLengthTextureColor = "ShaderPositionLengthTextureColor";

class GXShaderCache : public base::Object {
public:
    // The built-in programs are compiled on the first call with a current GL context.
    static GXShaderCache* sharedShaderCache();
    static void purgeSharedShaderCache();
    static void purgeSharedTextureCache() { purgeSharedShaderCache(); }

    GXShaderCache();

    // Builds the built-in programs; one that GL refuses is logged and left out. Builds nothing
    // without a current GL context.
    void loadDefaultShaders();
    [[nodiscard]] GXGLProgram* programForKey(std::string_view key) const;
    void addProgram(base::Ref<GXGLProgram> program, std::string_view key);

    [[nodiscard]] std::string description() const override;

private:
    std::map<std::string, base::Ref<GXGLProgram>, std::less<>> _programs;
    // Whether loadDefaultShaders last ran with a context current.
    bool _defaultsLoaded = false;
};
