/*
 * Builds a GL program from two shader sources and sends its uniforms, skipping values the program
 * already holds. The steps have an order: an init method compiles and attaches the shaders,
 * addAttribute fixes attribute indices, link builds the program, and updateUniforms finds the
 * built-in uniforms and notes which of them the shader uses. After that, use and
 * setUniformsForBuiltins run before each draw. Every setter first asks updateUniformLocation,
 * which remembers the last bytes for each location and answers whether GL needs the call.
 */
#include "engine/gl/GXGLProgram.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "base/fs/FileManager.h"
#include "base/text/Format.h"
#include "base/text/Log.h"
#include "engine/director/GXDirector.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/math/MatrixStack.h"
#include "engine/support/GXFileUtils.h"

namespace {

constexpr std::string_view kDerivativesExtension = "#extension GL_OES_standard_derivatives : enable";
// Declared in front of every shader. Those a shader does not use are dropped by the GL compiler
// and report location -1, which updateUniforms relies on.
constexpr const char* kBuiltinHeader =
    "uniform mat4 GX_PMatrix;\n"
    "uniform mat4 GX_MVMatrix;\n"
    "uniform mat4 GX_MVPMatrix;\n"
    "uniform vec4 GX_Time;\n"
    "uniform vec4 GX_SinTime;\n"
    "uniform vec4 GX_CosTime;\n"
    "uniform vec4 GX_Random01;\n"
    "//GX INCLUDES END\n\n";

// Shaders and programs have query functions of the same shape, so the caller passes the pair that
// suits its object.
std::string infoLog(uint32_t object, void (*lengthQuery)(GLuint, GLenum, GLint*),
                    void (*logQuery)(GLuint, GLsizei, GLsizei*, GLchar*)) {
    if (!object) return "";
    GLint length = 0;
    lengthQuery(object, GL_INFO_LOG_LENGTH, &length);
    if (length < 1) return "";
    // The length GL reports includes the closing NUL while written does not, so the resize below
    // trims it off.
    std::string log(static_cast<size_t>(length), '\0');
    GLsizei written = 0;
    logQuery(object, length, &written, log.data());
    log.resize(static_cast<size_t>(std::max(written, 0)));
    return log;
}

std::optional<std::string> readShaderFile(std::string_view name) {
    const std::string path = GXFileUtils::sharedFileUtils()->fullPathForFilenameIgnoringResolutions(name);
    if (path.empty()) return std::nullopt;
    return base::FileManager::readTextFile(path);
}

}  // namespace

base::Ref<GXGLProgram> GXGLProgram::programWithVertexShaderByteArray(const char* vShaderSource,
                                                                     const char* fShaderSource) {
    auto program = base::make<GXGLProgram>();
    // On failure the reference goes away here, and the destructor deletes whatever GL objects were
    // made so far.
    return program->initWithVertexShaderByteArray(vShaderSource, fShaderSource) ? program : nullptr;
}

base::Ref<GXGLProgram> GXGLProgram::programWithVertexShaderFilename(std::string_view vShaderFilename,
                                                                    std::string_view fShaderFilename) {
    auto program = base::make<GXGLProgram>();
    return program->initWithVertexShaderFilename(vShaderFilename, fShaderFilename) ? program : nullptr;
}

GXGLProgram::~GXGLProgram() {
    // Shader names are left only when link never ran, since link deletes both and sets them to 0.
    if (_vertShader) glDeleteShader(_vertShader);
    if (_fragShader) glDeleteShader(_fragShader);
    if (_program) glStateDeleteProgram(_program);
    clearUniformCache();
}

bool GXGLProgram::initWithVertexShaderByteArray(const char* vShaderSource, const char* fShaderSource) {
    _program = glCreateProgram();
    if (!_program) return false;
    _vertShader = _fragShader = 0;
    // A failed compile is reported and makes no program; the engine carries on without it.
    if (vShaderSource && !compileShader(&_vertShader, GL_VERTEX_SHADER, vShaderSource)) {
        base::log("engine: ERROR: Failed to compile vertex shader: %s", vertexShaderLog().c_str());
        return false;
    }
    if (fShaderSource && !compileShader(&_fragShader, GL_FRAGMENT_SHADER, fShaderSource)) {
        base::log("engine: ERROR: Failed to compile fragment shader: %s", fragmentShaderLog().c_str());
        return false;
    }
    if (_vertShader) glAttachShader(_program, _vertShader);
    if (_fragShader) glAttachShader(_program, _fragShader);
    // A new program holds none of the values remembered for an earlier one.
    clearUniformCache();
    return true;
}

bool GXGLProgram::initWithVertexShaderFilename(std::string_view vShaderFilename, std::string_view fShaderFilename) {
    const std::optional<std::string> vertex = readShaderFile(vShaderFilename);
    const std::optional<std::string> fragment = readShaderFile(fShaderFilename);
    // Only the loss of both files fails here. If one is missing, its source is passed on as null
    // and that stage is skipped.
    if (!vertex && !fragment) return false;
    return initWithVertexShaderByteArray(vertex ? vertex->c_str() : nullptr, fragment ? fragment->c_str() : nullptr);
}

bool GXGLProgram::compileShader(uint32_t* shader, uint32_t type, const char* source) {
    if (!source) return false;
    const std::string_view text(source);
    std::string body;
    std::string extension;
    if (const size_t at = text.find(kDerivativesExtension); at != std::string_view::npos) {
        // The extension line must come before anything else, so it moves in front of the preamble.
        body.append(text.substr(0, at)).append("\n").append(text.substr(at + kDerivativesExtension.size()));
        extension = std::string(kDerivativesExtension) + "\n";
    } else {
        body = text;
    }
    // GLSL ES gives fragment shaders no default float precision, so one has to be stated before
    // the float uniforms of the header.
    const std::string full = extension +
                             (type == GL_VERTEX_SHADER ? "precision highp float;\n" : "precision mediump float;\n") +
                             kBuiltinHeader + body;
    *shader = glCreateShader(type);
    const GLchar* fullText = full.c_str();
    glShaderSource(*shader, 1, &fullText, nullptr);
    glCompileShader(*shader);
    GLint status = 0;
    glGetShaderiv(*shader, GL_COMPILE_STATUS, &status);
    // A failed shader's name stays in *shader, so the caller can still read its log.
    return status == GL_TRUE;
}

void GXGLProgram::addAttribute(const char* attributeName, uint32_t index) {
    // GL applies these bindings at the next link, so this has to be called before link().
    glBindAttribLocation(_program, index, attributeName);
}

bool GXGLProgram::link() {
    glLinkProgram(_program);
    // Once linked, the program no longer needs its shaders. GL frees a deleted shader when it is
    // detached or its program goes, and zeroing the names keeps the destructor from deleting them
    // again.
    if (_vertShader) glDeleteShader(_vertShader);
    if (_fragShader) glDeleteShader(_fragShader);
    _vertShader = _fragShader = 0;
    GLint status = 0;
    glGetProgramiv(_program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        base::log("engine: ERROR: Failed to link program %u: %s", _program, programLog().c_str());
        return false;
    }
    return true;
}

void GXGLProgram::updateUniforms() {
    // The order must match the kGXUniform indices, because _uniforms is filled by position and
    // read by those names.
    static constexpr const char* names[kGXUniform_MAX] = {
        kGXUniformPMatrix_s, kGXUniformMVMatrix_s, kGXUniformMVPMatrix_s, kGXUniformTime_s,
        kGXUniformSinTime_s, kGXUniformCosTime_s,  kGXUniformRandom01_s,  kGXUniformSampler_s};
    for (uint32_t i = 0; i < kGXUniform_MAX; ++i) _uniforms[i] = glGetUniformLocation(_program, names[i]);
    _flags.usesTime = _uniforms[kGXUniformTime] != -1 || _uniforms[kGXUniformSinTime] != -1 ||
                      _uniforms[kGXUniformCosTime] != -1;
    _flags.usesMVP = _uniforms[kGXUniformMVPMatrix] != -1;
    // The two matrices are sent as a pair, so the flag needs both to be present.
    _flags.usesMV = _uniforms[kGXUniformPMatrix] != -1 && _uniforms[kGXUniformMVMatrix] != -1;
    _flags.usesRandom = _uniforms[kGXUniformRandom01] != -1;
    // glUniform1i acts on the program in use, so this one is made current first. The sampler then
    // reads texture unit 0.
    use();
    setUniformLocationWithI1(_uniforms[kGXUniformSampler], 0);
}

void GXGLProgram::use() { glStateUseProgram(_program); }

int32_t GXGLProgram::uniformLocationForName(const char* name) const { return glGetUniformLocation(_program, name); }

// Tells the setter whether to call GL, and records the value as sent before that call is made. A
// setter that gets true must therefore send it, with this program in use.
bool GXGLProgram::updateUniformLocation(int32_t location, const void* data, size_t bytes) {
    if (location < 0) return false;
    // The model-view-projection has a record of its own, so the general matrix setter and
    // sendModelViewProjection compare against the same last value.
    if (location == _uniforms[kGXUniformMVPMatrix]) {
        if (bytes == sizeof(_sentModelViewProjection)) return updateModelViewProjection(static_cast<const float*>(data));
        _sentModelViewProjectionKnown = false;  // not one matrix: sent, and nothing known
        return true;
    }
    const auto* begin = static_cast<const uint8_t*>(data);
    // A program has a handful of uniforms: searching them in a row costs less than hashing.
    for (UniformEntry& entry : _uniformValues) {
        if (entry.location != location) continue;
        // Compared as bytes, not as numbers: 0.0 and -0.0 count as different and are sent again,
        // while a NaN with the same bits is skipped. A change of size also counts as a change.
        if (entry.value.size() == bytes && std::memcmp(entry.value.data(), data, bytes) == 0) return false;
        entry.value.assign(begin, begin + bytes);
        return true;
    }
    _uniformValues.push_back(UniformEntry{location, std::vector<uint8_t>(begin, begin + bytes)});
    return true;
}

bool GXGLProgram::updateModelViewProjection(const float* matrix) {
    // The flag is needed because the stored matrix means nothing before the first send or after
    // clearUniformCache, even if its bytes happen to match.
    if (_sentModelViewProjectionKnown &&
        std::memcmp(_sentModelViewProjection, matrix, sizeof(_sentModelViewProjection)) == 0) {
        return false;
    }
    std::memcpy(_sentModelViewProjection, matrix, sizeof(_sentModelViewProjection));
    _sentModelViewProjectionKnown = true;
    return true;
}

void GXGLProgram::sendModelViewProjection(const float* matrix) {
    if (updateModelViewProjection(matrix)) glUniformMatrix4fv(_uniforms[kGXUniformMVPMatrix], 1, GL_FALSE, matrix);
}

// After this the next value for each location is sent whatever it is, which is needed whenever the
// record may differ from what GL holds.
void GXGLProgram::clearUniformCache() {
    _uniformValues.clear();
    _sentModelViewProjectionKnown = false;
}

void GXGLProgram::setUniformLocationWithI1(int32_t location, int32_t i1) {
    if (updateUniformLocation(location, &i1, sizeof(i1))) glUniform1i(location, i1);
}

void GXGLProgram::setUniformLocationWithF1(int32_t location, float f1) {
    if (updateUniformLocation(location, &f1, sizeof(f1))) glUniform1f(location, f1);
}

void GXGLProgram::setUniformLocationWithF2(int32_t location, float f1, float f2) {
    const float v[2] = {f1, f2};
    if (updateUniformLocation(location, v, sizeof(v))) glUniform2f(location, f1, f2);
}

void GXGLProgram::setUniformLocationWithF3(int32_t location, float f1, float f2, float f3) {
    const float v[3] = {f1, f2, f3};
    if (updateUniformLocation(location, v, sizeof(v))) glUniform3f(location, f1, f2, f3);
}

void GXGLProgram::setUniformLocationWithF4(int32_t location, float f1, float f2, float f3, float f4) {
    const float v[4] = {f1, f2, f3, f4};
    if (updateUniformLocation(location, v, sizeof(v))) glUniform4f(location, f1, f2, f3, f4);
}

void GXGLProgram::setUniformLocationWith2fv(int32_t location, const float* floats, uint32_t count) {
    // The whole array is compared as one value, so two pairs are 16 bytes and a change in any
    // float sends them all.
    if (updateUniformLocation(location, floats, sizeof(float) * 2 * count)) glUniform2fv(location, count, floats);
}

void GXGLProgram::setUniformLocationWith3fv(int32_t location, const float* floats, uint32_t count) {
    if (updateUniformLocation(location, floats, sizeof(float) * 3 * count)) glUniform3fv(location, count, floats);
}

void GXGLProgram::setUniformLocationWith4fv(int32_t location, const float* floats, uint32_t count) {
    if (updateUniformLocation(location, floats, sizeof(float) * 4 * count)) glUniform4fv(location, count, floats);
}

void GXGLProgram::setUniformLocationWithMatrix4fv(int32_t location, const float* matrices, uint32_t count) {
    // ES 2 accepts only GL_FALSE for transpose, so the matrices must already be in column order.
    if (updateUniformLocation(location, matrices, sizeof(float) * 16 * count)) {
        glUniformMatrix4fv(location, count, GL_FALSE, matrices);
    }
}

void GXGLProgram::setUniformsForBuiltins() { setUniformsForBuiltins(matrixTop(MX_MODELVIEW)); }

// For vertices already transformed on the CPU: only the projection is left to apply.
void GXGLProgram::setUniformsForEyeSpaceVertices() { setUniformsForBuiltins(nullptr); }

// A null model-view stands for the identity.
void GXGLProgram::setUniformsForBuiltins(const mxMat4* modelView) {
    // The stacks' tops are read in place: nothing here changes them.
    const mxMat4* projection = matrixTop(MX_PROJECTION);
    if (_flags.usesMVP) {
        if (modelView) {
            mxMat4 mvp;
            mat4Multiply(&mvp, projection, modelView);
            sendModelViewProjection(mvp.mat);
        } else {
            // With an identity model-view the product is the projection itself, so the
            // multiplication is skipped.
            sendModelViewProjection(projection->mat);
        }
    }
    if (_flags.usesMV) {
        setUniformLocationWithMatrix4fv(_uniforms[kGXUniformPMatrix], projection->mat, 1);
        // identity lives only in this block, so modelView must not be read after it.
        mxMat4 identity;
        if (!modelView) modelView = mat4Identity(&identity);
        setUniformLocationWithMatrix4fv(_uniforms[kGXUniformMVMatrix], modelView->mat, 1);
    }
    if (_flags.usesTime) {
        const GXDirector* director = GXDirector::sharedDirector();
        // Time advances with counted frames, not with a clock. After 120 frames at an interval of
        // 1/60, t is 2 and GX_Time gets (0.2, 2, 4, 8).
        const double t = director->totalFrames() * director->animationInterval();
        setUniformLocationWithF4(_uniforms[kGXUniformTime], float(t / 10.0), float(t), float(t * 2), float(t * 4));
        setUniformLocationWithF4(_uniforms[kGXUniformSinTime], float(std::sin(t / 8.0)), float(std::sin(t / 4.0)),
                                 float(std::sin(t / 2.0)), float(std::sin(t)));
        setUniformLocationWithF4(_uniforms[kGXUniformCosTime], float(std::cos(t / 8.0)), float(std::cos(t / 4.0)),
                                 float(std::cos(t / 2.0)), float(std::cos(t)));
    }
    if (_flags.usesRandom) {
        // random() / 2^31 is below 1, but one within 2^-25 of 1 rounds to 1 as a float: those take the
        // largest float below 1.
        auto r = [] { return std::min(float(double(random()) / 2147483648.0), std::nextafter(1.0f, 0.0f)); };
        // Named one by one to fix the order of the random() calls, which function arguments would
        // leave open. New values come with each call, so the cache rarely spares this uniform.
        const float a = r(), b = r(), c = r(), d = r();
        setUniformLocationWithF4(_uniforms[kGXUniformRandom01], a, b, c, d);
    }
}

// Empty once link has run, because the shader's name is 0 by then; this holds for the fragment log
// too.
std::string GXGLProgram::vertexShaderLog() const { return infoLog(_vertShader, glGetShaderiv, glGetShaderInfoLog); }
std::string GXGLProgram::fragmentShaderLog() const { return infoLog(_fragShader, glGetShaderiv, glGetShaderInfoLog); }
std::string GXGLProgram::programLog() const { return infoLog(_program, glGetProgramiv, glGetProgramInfoLog); }

std::string GXGLProgram::description() const {
    return base::checkedFormat("<%s = %p | Program = %u, VertexShader = %u, FragmentShader = %u>", className().c_str(),
                               static_cast<const void*>(this), _program, _vertShader, _fragShader);
}
