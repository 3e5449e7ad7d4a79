#include "engine/gl/GXGLProgram.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/fs/FileManager.h"
#include "base/fs/testing/TemporaryDirectory.h"
#include "base/text/Log.h"
#include "engine/gl/GXGLStateCache.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/gl/testing/GLTestSurface.h"
#include "engine/math/MatrixStack.h"
#include "engine/support/GXFileUtils.h"
#include "host/GLContext.h"

namespace {

const char* kVertex = "attribute vec4 a_position;\nvoid main() { gl_Position = GX_MVPMatrix * a_position; }\n";
const char* kFragment = "uniform vec4 u_color;\nvoid main() { gl_FragColor = u_color; }\n";

class GXGLProgramTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.ready()) << gl.error(); }
    void TearDown() override {
        GXShaderCache::purgeSharedShaderCache();
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    gxtesting::GLTestSurface gl;
};

// A program of kVertex and the fragment shader, linked, its built-in uniforms looked up and in use;
// null when it does not compile or link.
base::Ref<GXGLProgram> linkedProgram(const char* fragment = kFragment) {
    auto program = GXGLProgram::programWithVertexShaderByteArray(kVertex, fragment);
    if (!program) return nullptr;
    program->addAttribute(kGXAttributeNamePosition, kGXVertexAttrib_Position);
    if (!program->link()) return nullptr;
    program->updateUniforms();
    return program;
}

// The projection the identity, the model-view a translation (the built-ins' MVP is that translation).
void loadTranslationOnly(float x, float y, float z) {
    matrixMode(MX_PROJECTION);
    matrixLoadIdentity();
    matrixMode(MX_MODELVIEW);
    matrixLoadIdentity();
    matrixTranslate(x, y, z);
}

std::vector<float> uniformValue(GLuint program, GLint location, int count) {
    std::vector<float> values(16, NAN);
    glGetUniformfv(program, location, values.data());
    values.resize(count);
    return values;
}

TEST_F(GXGLProgramTest, BuiltInProgramsLinkWithFixedAttributesAndUniforms) {
    struct Expected {
        const char* key;
        std::vector<std::pair<const char*, GLint>> attributes;
        std::vector<const char*> uniforms;
    };
    const Expected table[] = {
        {"ShaderPositionTextureColor", {{"a_position", 0}, {"a_color", 1}, {"a_texCoord", 2}}, {"GX_Texture0"}},
        {"ShaderPositionTextureColorAlphaTest",
         {{"a_position", 0}, {"a_color", 1}, {"a_texCoord", 2}},
         {"GX_Texture0", "GX_AlphaValue"}},
        {"ShaderPositionColor", {{"a_position", 0}, {"a_color", 1}}, {}},
        {"ShaderPositionTexture", {{"a_position", 0}, {"a_texCoord", 2}}, {"GX_Texture0"}},
        {"ShaderPositionTexture_uColor", {{"a_position", 0}, {"a_texCoord", 2}}, {"GX_Texture0", "u_color"}},
        {"ShaderPositionTextureA8Color", {{"a_position", 0}, {"a_color", 1}, {"a_texCoord", 2}}, {"GX_Texture0"}},
        {"ShaderPosition_uColor", {{"a_position", 0}}, {"u_color", "u_pointSize"}},
        {"ShaderPositionLengthTextureColor", {{"a_position", 0}, {"a_texcoord", 2}, {"a_color", 1}}, {}},
    };
    GXShaderCache* cache = GXShaderCache::sharedShaderCache();
    for (const Expected& e : table) {
        GXGLProgram* program = cache->programForKey(e.key);
        ASSERT_NE(program, nullptr) << e.key;
        GLint linked = 0;
        glGetProgramiv(program->program(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << e.key;
        GLint attributeCount = 0;
        glGetProgramiv(program->program(), GL_ACTIVE_ATTRIBUTES, &attributeCount);
        EXPECT_EQ(attributeCount, GLint(e.attributes.size())) << e.key;
        for (auto [name, index] : e.attributes) {
            EXPECT_EQ(glGetAttribLocation(program->program(), name), index) << e.key << " " << name;
        }
        for (const char* name : e.uniforms) EXPECT_GE(program->uniformLocationForName(name), 0) << e.key << " " << name;
        EXPECT_GE(program->uniform(kGXUniformMVPMatrix), 0) << e.key;
        EXPECT_TRUE(program->flags().usesMVP) << e.key;
        EXPECT_FALSE(program->flags().usesTime) << e.key;
    }
    EXPECT_EQ(cache->programForKey("NoSuchShader"), nullptr);
}

// Asked for before any context is current (a node made before the GL view), the cache has nothing
// to build with; once a context is current it builds the built-in programs.
TEST(GXShaderCacheTest, MadeWithoutAContextBuildsTheBuiltInProgramsOnceOneIsCurrent) {
    host::GLContext::clearCurrent();
    GXShaderCache::purgeSharedShaderCache();
    EXPECT_EQ(GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor), nullptr);

    gxtesting::GLTestSurface gl;
    ASSERT_TRUE(gl.ready()) << gl.error();
    GXShaderCache* cache = GXShaderCache::sharedShaderCache();
    for (const char* key : {kGXShader_PositionTextureColor, kGXShader_PositionTextureColorAlphaTest,
                            kGXShader_PositionColor, kGXShader_PositionTexture, kGXShader_PositionTexture_uColor,
                            kGXShader_PositionTextureA8Color, kGXShader_Position_uColor,
                            kGXShader_PositionLengthTextureColor}) {
        EXPECT_NE(cache->programForKey(key), nullptr) << key;
    }
    GXShaderCache::purgeSharedShaderCache();
}

TEST_F(GXGLProgramTest, UniformCacheSendsOnlyChangedValues) {
    auto program = linkedProgram();
    ASSERT_TRUE(program);
    const GLint color = program->uniformLocationForName("u_color");
    ASSERT_GE(color, 0);

    const float a[4] = {1, 2, 3, 4};
    const float b[4] = {1, 2, 3, 5};
    EXPECT_TRUE(program->updateUniformLocation(color, a, sizeof a));  // the first value is cached too
    EXPECT_FALSE(program->updateUniformLocation(color, a, sizeof a));
    EXPECT_TRUE(program->updateUniformLocation(color, b, sizeof b));
    EXPECT_FALSE(program->updateUniformLocation(-1, a, sizeof a));

    program->setUniformLocationWithF4(color, 0.25f, 0.5f, 0.75f, 1);
    EXPECT_EQ(uniformValue(program->program(), color, 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    // Changed behind the cache, the same value is not sent again; a new one is.
    glUniform4f(color, 0, 0, 0, 0);
    program->setUniformLocationWithF4(color, 0.25f, 0.5f, 0.75f, 1);
    EXPECT_EQ(uniformValue(program->program(), color, 4), (std::vector<float>{0, 0, 0, 0}));
    program->setUniformLocationWith4fv(color, a, 1);
    EXPECT_EQ(uniformValue(program->program(), color, 4), (std::vector<float>{1, 2, 3, 4}));
}

// GX_MVPMatrix's value is kept apart from the other uniforms; the built-ins and calls by location
// must still find one record of what GL holds.
TEST_F(GXGLProgramTest, ModelViewProjectionSentByAnyPathIsKnownToTheOthers) {
    auto program = linkedProgram();
    ASSERT_TRUE(program);
    const GLint mvp = program->uniform(kGXUniformMVPMatrix);
    ASSERT_GE(mvp, 0);
    const float zeros[16] = {};
    auto translationX = [&] { return uniformValue(program->program(), mvp, 16)[12]; };

    loadTranslationOnly(3, 4, 5);
    program->setUniformsForBuiltins();
    EXPECT_FLOAT_EQ(translationX(), 3);
    // The value the built-ins sent, sent again by location, stays out of GL (changed behind the cache).
    const mxMat4 translation = *matrixTop(MX_MODELVIEW);
    glUniformMatrix4fv(mvp, 1, GL_FALSE, zeros);
    program->setUniformLocationWithMatrix4fv(mvp, translation.mat, 1);
    EXPECT_FLOAT_EQ(translationX(), 0);
    // The projection alone is another value and reaches GL.
    program->setUniformsForEyeSpaceVertices();
    EXPECT_FLOAT_EQ(uniformValue(program->program(), mvp, 16)[0], 1);
    EXPECT_FLOAT_EQ(translationX(), 0);
    // Sent by location, the built-ins' value is known too.
    program->setUniformLocationWithMatrix4fv(mvp, translation.mat, 1);
    EXPECT_FLOAT_EQ(translationX(), 3);
    glUniformMatrix4fv(mvp, 1, GL_FALSE, zeros);
    program->setUniformsForBuiltins();
    EXPECT_FLOAT_EQ(translationX(), 0);

    // Bytes of another size leave nothing known: the next matrix is sent even if it repeats.
    EXPECT_TRUE(program->updateUniformLocation(mvp, zeros, 4 * sizeof(float)));
    EXPECT_TRUE(program->updateUniformLocation(mvp, translation.mat, sizeof translation.mat));
    EXPECT_FALSE(program->updateUniformLocation(mvp, translation.mat, sizeof translation.mat));
    matrixFreeAll();
}

TEST_F(GXGLProgramTest, RandomBuiltinsStayBelowOne) {
    auto program = linkedProgram("uniform vec4 u_color;\nvoid main() { gl_FragColor = u_color * GX_Random01; }\n");
    ASSERT_TRUE(program);
    ASSERT_TRUE(program->flags().usesRandom);
    // This seed's first random() is 2^31 - 12, which as a float times 2^-31 rounds up to 1.
    srandom(22100322);
    program->setUniformsForBuiltins();
    const std::vector<float> values = uniformValue(program->program(), program->uniform(kGXUniformRandom01), 4);
    for (const float value : values) {
        EXPECT_GE(value, 0.0f);
        EXPECT_LT(value, 1.0f);
    }
    EXPECT_GT(values[0], 0.99999f);
    srandom(1);
}

TEST_F(GXGLProgramTest, BuiltinsFollowTheMatrixStacksAndTime) {
    const char* fragment =
        "uniform vec4 u_color;\nvoid main() { gl_FragColor = u_color * GX_SinTime; }\n";
    auto program = linkedProgram(fragment);
    ASSERT_TRUE(program);
    // Only GX_SinTime is used, yet the program counts as using time and gets it.
    EXPECT_TRUE(program->flags().usesTime);
    EXPECT_FALSE(program->flags().usesMV);
    EXPECT_FALSE(program->flags().usesRandom);
    EXPECT_EQ(program->uniform(kGXUniformTime), -1);
    const GLint sinTime = program->uniform(kGXUniformSinTime);
    ASSERT_GE(sinTime, 0);

    loadTranslationOnly(3, 4, 5);
    program->setUniformsForBuiltins();
    const std::vector<float> mvp = uniformValue(program->program(), program->uniform(kGXUniformMVPMatrix), 16);
    EXPECT_FLOAT_EQ(mvp[12], 3);
    EXPECT_FLOAT_EQ(mvp[13], 4);
    EXPECT_FLOAT_EQ(mvp[14], 5);
    EXPECT_FALSE(std::isnan(uniformValue(program->program(), sinTime, 4)[3]));
    matrixFreeAll();
}

TEST_F(GXGLProgramTest, CompileAndLinkFailuresGiveNoProgram) {
    base::LogCapture log;
    EXPECT_FALSE(GXGLProgram::programWithVertexShaderByteArray("void main() { nonsense }", kFragment));
    EXPECT_TRUE(log.contains("Failed to compile vertex shader"));
    EXPECT_FALSE(GXGLProgram::programWithVertexShaderByteArray(kVertex, "void main() { gl_FragColor = ; }"));
    EXPECT_TRUE(log.contains("Failed to compile fragment shader"));

    // The fragment shader reads a varying that the vertex shader never declares.
    auto unlinked = GXGLProgram::programWithVertexShaderByteArray(
        kVertex, "varying lowp vec4 v_missing;\nvoid main() { gl_FragColor = v_missing; }\n");
    ASSERT_TRUE(unlinked);
    EXPECT_FALSE(unlinked->link());
    EXPECT_TRUE(log.contains("Failed to link program"));
}

TEST_F(GXGLProgramTest, SourcesFromFilesGoThroughTheFileLookup) {
    base::testing::TemporaryDirectory dir;
    ASSERT_TRUE(base::FileManager::writeAtomically(dir / "plain.vsh", std::string(kVertex)));
    ASSERT_TRUE(base::FileManager::writeAtomically(dir / "plain.fsh", std::string(kFragment)));
    GXFileUtils* files = GXFileUtils::sharedFileUtils();
    files->setBundle(base::Bundle::bundleWithPath(dir.path()));

    auto program = GXGLProgram::programWithVertexShaderFilename("plain.vsh", "plain.fsh");
    ASSERT_TRUE(program);
    EXPECT_TRUE(program->link());
    EXPECT_FALSE(GXGLProgram::programWithVertexShaderFilename("none.vsh", "none.fsh"));
    EXPECT_NE(program->description().find("| Program = "), std::string::npos);

    files->setBundle(nullptr);
    files->purgeCachedEntries();
}

}  // namespace
