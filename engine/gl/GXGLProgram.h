// A GL program: shaders compiled behind the engine's built-in uniform declarations, attributes bound
// to fixed indices, and a cache of uniform values that skips GL calls repeating the last value.
// Thread of the GL context it was made in. Shared by reference (shader cache, nodes); owns its GL names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/core/Object.h"
#include "base/core/Ref.h"

// Attribute names bound to kGXVertexAttrib_Position, _Color and _TexCoords.
inline constexpr const char* kGXAttributeNamePosition = "a_position";
inline constexpr const char* kGXAttributeNameColor = "a_color";
inline constexpr const char* kGXAttributeNameTexCoord = "a_texCoord";

// Built-in uniforms, in the order of GXGLProgram's location table.
enum : uint32_t {
    kGXUniformPMatrix,
    kGXUniformMVMatrix,
    kGXUniformMVPMatrix,
    kGXUniformTime,
    kGXUniformSinTime,
    kGXUniformCosTime,
    kGXUniformRandom01,
    kGXUniformSampler,
    kGXUniform_MAX,
};
inline constexpr const char* kGXUniformPMatrix_s = "GX_PMatrix";
inline constexpr const char* kGXUniformMVMatrix_s = "GX_MVMatrix";
inline constexpr const char* kGXUniformMVPMatrix_s = "GX_MVPMatrix";
inline constexpr const char* kGXUniformTime_s = "GX_Time";
inline constexpr const char* kGXUniformSinTime_s = "GX_SinTime";
inline constexpr const char* kGXUniformCosTime_s = "GX_CosTime";
inline constexpr const char* kGXUniformRandom01_s = "GX_Random01";
inline constexpr const char* kGXUniformSampler_s = "GX_Texture0";
inline constexpr const char* kGXUniformAlphaTestValue = "GX_AlphaValue";

struct mxMat4;

class GXGLProgram : public base::Object {
public:
    // Which built-ins the linked program uses (bits 1, 2, 4, 8).
    struct Flags {
        bool usesTime : 1 = false;
        bool usesMVP : 1 = false;
        bool usesMV : 1 = false;
        bool usesRandom : 1 = false;
    };

    // Null when a shader does not compile; the reason is logged.
    static base::Ref<GXGLProgram> programWithVertexShaderByteArray(const char* vShaderSource, const char* fShaderSource);
    // Names go through the file lookup; null when neither file is found or a shader does not compile.
    static base::Ref<GXGLProgram> programWithVertexShaderFilename(std::string_view vShaderFilename,
                                                                  std::string_view fShaderFilename);

    GXGLProgram() = default;
    ~GXGLProgram() override;

    // Either source may be null. Linking is a separate step.
    virtual bool initWithVertexShaderByteArray(const char* vShaderSource, const char* fShaderSource);
    virtual bool initWithVertexShaderFilename(std::string_view vShaderFilename, std::string_view fShaderFilename);

    // Binds an attribute name to an index; before link().
    void addAttribute(const char* attributeName, uint32_t index);
    // False (with the log written) when GL refuses to link. The shaders are deleted either way.
    bool link();
    // Looks the built-in uniforms up, uses the program and points GX_Texture0 at unit 0.
    void updateUniforms();
    void use();

    [[nodiscard]] int32_t uniformLocationForName(const char* name) const;
    // Whether GL must be told: false for a negative location or bytes equal to the cached ones; the
    // cache keeps a copy of the new bytes, also of the first value sent to a location (GX_MVPMatrix's
    // location keeps one matrix only: bytes of another size are kept nowhere and always sent).
    bool updateUniformLocation(int32_t location, const void* data, size_t bytes);

    void setUniformLocationWithI1(int32_t location, int32_t i1);
    void setUniformLocationWithF1(int32_t location, float f1);
    void setUniformLocationWithF2(int32_t location, float f1, float f2);
    void setUniformLocationWithF3(int32_t location, float f1, float f2, float f3);
    void setUniformLocationWithF4(int32_t location, float f1, float f2, float f3, float f4);
    void setUniformLocationWith2fv(int32_t location, const float* floats, uint32_t count);
    void setUniformLocationWith3fv(int32_t location, const float* floats, uint32_t count);
    void setUniformLocationWith4fv(int32_t location, const float* floats, uint32_t count);
    void setUniformLocationWithMatrix4fv(int32_t location, const float* matrices, uint32_t count);

    // Sends the matrices, time and random values that the program uses (before each draw).
    void setUniformsForBuiltins();
    // The same for vertices already moved by the model-view matrix on the CPU: the model-view sent
    // is the identity, so the matrices are the projection's alone and stay the same from draw to draw
    // (no upload). Only for programs that take eye-space vertices (below).
    void setUniformsForEyeSpaceVertices();
    // Whether the program reads positions only through the built-in matrices (gl_Position =
    // GX_MVPMatrix * a_position and nothing else), so that vertices moved beforehand by the model-view
    // with an identity model-view sent give the same pixels. The shader cache marks its own programs.
    [[nodiscard]] bool takesEyeSpaceVertices() const { return _takesEyeSpaceVertices; }
    void setTakesEyeSpaceVertices(bool takes) { _takesEyeSpaceVertices = takes; }
    void setUniformForModelViewProjectionMatrix() { setUniformsForBuiltins(); }

    // GL info logs; "" when empty.
    [[nodiscard]] std::string vertexShaderLog() const;
    [[nodiscard]] std::string fragmentShaderLog() const;
    [[nodiscard]] std::string programLog() const;

    [[nodiscard]] uint32_t program() const { return _program; }
    [[nodiscard]] int32_t uniform(uint32_t which) const { return which < kGXUniform_MAX ? _uniforms[which] : -1; }
    [[nodiscard]] Flags flags() const { return _flags; }
    [[nodiscard]] std::string description() const override;

private:
    // The value last sent to a uniform location.
    struct UniformEntry {
        int32_t location = -1;
        std::vector<uint8_t> value;
    };

    bool compileShader(uint32_t* shader, uint32_t type, const char* source);
    void setUniformsForBuiltins(const mxMat4* modelView);
    // updateUniformLocation for GX_MVPMatrix's one matrix.
    bool updateModelViewProjection(const float* matrix);
    void sendModelViewProjection(const float* matrix);
    void clearUniformCache();

    std::vector<UniformEntry> _uniformValues;
    // The matrix last sent to GX_MVPMatrix, kept apart from the other uniforms: an unbatched sprite
    // sends the projection before every draw, and comparing it here costs no search.
    float _sentModelViewProjection[16] = {};
    bool _sentModelViewProjectionKnown = false;
    uint32_t _program = 0;
    uint32_t _vertShader = 0;
    uint32_t _fragShader = 0;
    int32_t _uniforms[kGXUniform_MAX] = {-1, -1, -1, -1, -1, -1, -1, -1};
    Flags _flags;
    bool _takesEyeSpaceVertices = false;
};
