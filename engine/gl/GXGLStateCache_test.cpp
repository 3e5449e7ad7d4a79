#include "engine/gl/GXGLStateCache.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <utility>

#include "engine/gl/GXQuadDraw.h"
#include "engine/gl/testing/GLTestSurface.h"

namespace {

GLint integer(GLenum what) {
    GLint value = -1;
    glGetIntegerv(what, &value);
    return value;
}

GLint textureOnUnit(GLenum unit) {
    GLint active = integer(GL_ACTIVE_TEXTURE);
    glActiveTexture(GL_TEXTURE0 + unit);
    const GLint bound = integer(GL_TEXTURE_BINDING_2D);
    glActiveTexture(active);
    return bound;
}

GLint attribEnabled(GLuint index) {
    GLint enabled = -1;
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    return enabled;
}

// A program of the two sources, with the attributes at the locations given before linking.
GLuint linkProgram(const char* vs, const char* fs, std::initializer_list<std::pair<GLuint, const char*>> attributes = {}) {
    GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    for (auto [location, name] : attributes) glBindAttribLocation(program, location, name);
    glLinkProgram(program);
    return program;
}

GLuint makeProgram() {
    return linkProgram("attribute vec4 p; void main() { gl_Position = p; }",
                       "void main() { gl_FragColor = vec4(1.0); }");
}

// Colours each vertex by its colour attribute; positions in clip space.
GLuint makeColourProgram() {
    return linkProgram(
        "attribute vec4 p; attribute vec4 c; varying vec4 v; void main() { gl_Position = p; v = c; }",
        "precision mediump float; varying vec4 v; void main() { gl_FragColor = v; }",
        {{kGXVertexAttrib_Position, "p"}, {kGXVertexAttrib_Color, "c"}});
}

// A quad over the whole surface in one colour.
gxV3F_C4B_T2F_Quad wholeSurface(gxColor4B colour) {
    gxV3F_C4B_T2F_Quad quad{};
    quad.tl = {{-1, 1, 0}, colour, {0, 0}};
    quad.bl = {{-1, -1, 0}, colour, {0, 1}};
    quad.tr = {{1, 1, 0}, colour, {1, 0}};
    quad.br = {{1, -1, 0}, colour, {1, 1}};
    return quad;
}

std::array<int, 4> centrePixel(int size) {
    uint8_t rgba[4] = {};
    glReadPixels(size / 2, size / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return {rgba[0], rgba[1], rgba[2], rgba[3]};
}

const void* attribPointer(GLuint index) {
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    return pointer;
}

class GXGLStateCacheTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.ready()) << gl.error(); }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
    gxtesting::GLTestSurface gl;
};

TEST_F(GXGLStateCacheTest, ProgramsReachGLOnceAndAgainAfterInvalidation) {
    const GLuint program = makeProgram();
    glStateUseProgram(program);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), GLint(program));
    // A change behind the cache's back shows that a repeated request stays out of GL...
    glUseProgram(0);
    glStateUseProgram(program);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    // ...until the cache is told to forget.
    glStateInvalidateCache();
    glStateUseProgram(program);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), GLint(program));

    glStateDeleteProgram(program);
    const GLuint next = makeProgram();
    glStateUseProgram(next);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), GLint(next));
    glStateDeleteProgram(next);
}

TEST_F(GXGLStateCacheTest, BlendPairOneZeroSwitchesBlendingOff) {
    glStateBlendFunc(GL_ONE, GL_ZERO);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    glEnable(GL_BLEND);
    glStateBlendFunc(GL_ONE, GL_ZERO);
    EXPECT_TRUE(glIsEnabled(GL_BLEND)) << "a repeated pair must not reach GL";

    glStateBlendFunc(GL_SRC_ALPHA, GL_ONE);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE);
    glStateInvalidateCache();
    glDisable(GL_BLEND);
    glStateBlendFunc(GL_SRC_ALPHA, GL_ONE);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

TEST_F(GXGLStateCacheTest, ProgramBlendAndTextureTogetherShareTheRecordOfTheSingleCalls) {
    const GLuint program = makeProgram();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glStateUseProgramBlendAndTexture(program, GL_SRC_ALPHA, GL_ONE, texture);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), GLint(program));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE);
    EXPECT_EQ(textureOnUnit(0), GLint(texture));

    // Changed behind the cache, the single calls with the same values reach GL no more...
    glUseProgram(0);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glStateUseProgram(program);
    glStateBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glStateBindTexture(texture);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(textureOnUnit(0), 0);
    // ...and what they set is known to the call of all three; a new blend pair reaches GL.
    glStateUseProgram(program);
    glStateBlendFunc(GL_ONE, GL_ZERO);
    glStateUseProgramBlendAndTexture(program, GL_SRC_ALPHA, GL_ONE, texture);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(textureOnUnit(0), 0);

    glStateDeleteTexture(texture);
    glStateDeleteProgram(program);
}

TEST_F(GXGLStateCacheTest, TexturesPerUnitAgreeWithGLAcrossDeletes) {
    GLuint textures[2];
    glGenTextures(2, textures);
    glStateBindTextureOnUnit(3, textures[0]);
    glStateBindTexture(textures[1]);
    EXPECT_EQ(textureOnUnit(3), GLint(textures[0]));
    EXPECT_EQ(textureOnUnit(0), GLint(textures[1]));

    // Deleting unbinds the texture from every unit, so binding that name on unit 3 again (a name
    // GL may hand out anew) must reach GL.
    glStateDeleteTexture(textures[0]);
    EXPECT_EQ(textureOnUnit(3), 0);
    const GLuint reused = textures[0];
    glStateBindTextureOnUnit(3, reused);
    EXPECT_EQ(textureOnUnit(3), GLint(reused));

    glStateDeleteTexture(reused);
    glStateDeleteTexture(textures[1]);
    EXPECT_EQ(textureOnUnit(0), 0);
}

// A texture's parameters are set after binding it: a bind on unit 0 that GL already holds, after a bind on
// another unit, must still make unit 0 active, or the parameters reach the other unit's texture.
TEST_F(GXGLStateCacheTest, ABindMakesItsUnitActiveEvenWhenGLHoldsItAlready) {
    GLuint textures[2];
    glGenTextures(2, textures);
    auto minFilter = [](GLuint texture) {
        glStateBindTexture(texture);
        GLint filter = -1;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        return filter;
    };
    glStateBindTexture(textures[0]);
    glStateBindTextureOnUnit(2, textures[1]);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
    glStateBindTexture(textures[0]);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glStateBindTextureOnUnit(2, textures[1]);
    EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    EXPECT_EQ(textureOnUnit(2), GLint(textures[1]));
    EXPECT_EQ(minFilter(textures[0]), GL_NEAREST);
    EXPECT_EQ(minFilter(textures[1]), GL_LINEAR);
    glStateDeleteTexture(textures[0]);
    glStateDeleteTexture(textures[1]);
}

TEST_F(GXGLStateCacheTest, VertexArraysAndAttributeArraysAgreeWithGL) {
    GLuint arrays[2];
    glStateGenVertexArrays(2, arrays);
    ASSERT_NE(arrays[0], 0u);
    glStateBindVertexArray(arrays[0]);
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING_OES), GLint(arrays[0]));

    // Client-side arrays need object 0: enabling attributes unbinds first.
    glStateEnableVertexAttribs(kGXVertexAttribFlag_PosColorTex);
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING_OES), 0);
    EXPECT_EQ(glStateBoundVertexArray(), 0u);
    for (GLuint i = 0; i < 3; ++i) EXPECT_EQ(attribEnabled(i), 1) << i;
    static const float vertices[8] = {};
    glVertexAttribPointer(kGXVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    glStateEnableVertexAttribs(kGXVertexAttribFlag_Position | kGXVertexAttribFlag_TexCoords);
    EXPECT_EQ(attribEnabled(0), 1);
    EXPECT_EQ(attribEnabled(1), 0);
    EXPECT_EQ(attribEnabled(2), 1);

    // Deleting the bound object leaves GL on object 0, and the record with it.
    glStateBindVertexArray(arrays[1]);
    glStateDeleteVertexArrays(1, &arrays[1]);
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING_OES), 0);
    EXPECT_EQ(glStateBoundVertexArray(), 0u);
    glStateBindVertexArray(arrays[0]);
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING_OES), GLint(arrays[0]));
    // Invalidation keeps the bound object known.
    glStateInvalidateCache();
    EXPECT_EQ(glStateBoundVertexArray(), arrays[0]);
    glStateDeleteVertexArrays(1, &arrays[0]);
    glStateEnableVertexAttribs(kGXVertexAttribFlag_None);
}

TEST_F(GXGLStateCacheTest, AnotherContextStartsWithNothingKnown) {
    const GLuint program = makeProgram();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glStateUseProgram(program);
    glStateBindTexture(texture);

    base::Ref<host::GLContext> shared = gl.surface()->context()->createSharedContext();
    ASSERT_TRUE(shared);
    ASSERT_TRUE(shared->makeCurrent());
    // The same names in a context that has bound nothing yet must reach GL there.
    glStateUseProgram(program);
    glStateBindTexture(texture);
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), GLint(program));
    EXPECT_EQ(textureOnUnit(0), GLint(texture));
    glStateUseProgram(0);

    ASSERT_TRUE(gl.surface()->makeCurrent());
    glStateDeleteProgram(program);
    glStateDeleteTexture(texture);
}

TEST_F(GXGLStateCacheTest, KeptClientArraysStayPointedUntilAnotherDrawPathPointsThem) {
    static const float mine[12] = {}, theirs[12] = {};
    ASSERT_FALSE(glStateKeepClientArrays(mine, kGXVertexAttribFlag_PosColorTex)) << "nothing pointed yet";
    glVertexAttribPointer(kGXVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, 0, mine);
    for (GLuint i = 0; i < 3; ++i) EXPECT_EQ(attribEnabled(i), 1) << i;
    EXPECT_TRUE(glStateKeepClientArrays(mine, kGXVertexAttribFlag_PosColorTex));

    // A vertex array object in between leaves object 0's pointers alone; keeping unbinds it.
    GLuint array = 0;
    glStateGenVertexArrays(1, &array);
    glStateBindVertexArray(array);
    EXPECT_TRUE(glStateKeepClientArrays(mine, kGXVertexAttribFlag_PosColorTex));
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING_OES), 0);
    EXPECT_EQ(attribPointer(kGXVertexAttrib_Position), mine);
    glStateDeleteVertexArrays(1, &array);

    // Another path that points the arrays goes through glStateEnableVertexAttribs first.
    glStateEnableVertexAttribs(kGXVertexAttribFlag_Position);
    glVertexAttribPointer(kGXVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, 0, theirs);
    EXPECT_FALSE(glStateKeepClientArrays(mine, kGXVertexAttribFlag_PosColorTex));
    EXPECT_EQ(attribEnabled(kGXVertexAttrib_Color), 1) << "the owner's arrays are enabled again";
    glVertexAttribPointer(kGXVertexAttrib_Position, 3, GL_FLOAT, GL_FALSE, 0, mine);

    // Code outside the engine says so itself; invalidation forgets the owner too.
    glStateForgetClientArrays();
    EXPECT_FALSE(glStateKeepClientArrays(mine, kGXVertexAttribFlag_PosColorTex));
    glStateInvalidateCache();
    EXPECT_FALSE(glStateKeepClientArrays(mine, kGXVertexAttribFlag_PosColorTex));
    glStateEnableVertexAttribs(kGXVertexAttribFlag_None);
}

// A new context made current on the thread (a view replaced by another) has its own attribute arrays,
// program and blending: a quad drawn there must reach its pixels, and so must one drawn after going
// back to the first context, whose record the second one replaced.
TEST(GXGLStateCacheContextTest, QuadsReachThePixelsOfEachContextTheyAreDrawnIn) {
    constexpr int kSize = 16;
    const gxColor4B red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    auto drawIn = [&](const gxtesting::GLTestSurface& surface, GLuint program, gxColor4B colour) {
        EXPECT_TRUE(surface.surface()->makeCurrent());
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glStateUseProgram(program);
        glStateBlendFunc(GL_ONE, GL_ZERO);
        gxDrawQuad(wholeSurface(colour));
        return centrePixel(kSize);
    };
    gxtesting::GLTestSurface first(kSize);
    ASSERT_TRUE(first.ready()) << first.error();
    const GLuint firstProgram = makeColourProgram();
    EXPECT_EQ(drawIn(first, firstProgram, red), (std::array<int, 4>{255, 0, 0, 255}));

    gxtesting::GLTestSurface second(kSize);
    ASSERT_TRUE(second.ready()) << second.error();
    const GLuint secondProgram = makeColourProgram();
    EXPECT_EQ(drawIn(second, secondProgram, green), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), GLint(secondProgram));
    EXPECT_EQ(attribEnabled(kGXVertexAttrib_Position), 1);

    EXPECT_EQ(drawIn(first, firstProgram, blue), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(integer(GL_CURRENT_PROGRAM), GLint(firstProgram));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glStateDeleteProgram(firstProgram);
    ASSERT_TRUE(second.surface()->makeCurrent());
    glStateDeleteProgram(secondProgram);
}

// Contexts come and go (a view closed and another opened); a new context may even take a dead one's
// address, and names restart in its share group, so the same program and texture names must reach
// GL again there.
TEST(GXGLStateCacheContextTest, ANewContextAfterADeadOneStartsWithNothingKnown) {
    for (int round = 0; round < 3; ++round) {
        gxtesting::GLTestSurface gl;
        ASSERT_TRUE(gl.ready()) << gl.error();
        const GLuint program = makeProgram();
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glStateUseProgram(program);
        glStateBindTexture(texture);
        glStateBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glStateEnableVertexAttribs(kGXVertexAttribFlag_PosColorTex);
        EXPECT_EQ(integer(GL_CURRENT_PROGRAM), GLint(program)) << round;
        EXPECT_EQ(textureOnUnit(0), GLint(texture)) << round;
        EXPECT_TRUE(glIsEnabled(GL_BLEND)) << round;
        EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ONE) << round;
        for (GLuint i = 0; i < 3; ++i) EXPECT_EQ(attribEnabled(i), 1) << round << " " << i;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The surface and its context go without the cache being told.
    }
}

}  // namespace
