/*
 * Exercises a texture atlas on a live GL view, from its quad array in memory to the pixels drawn.
 * Edits change the array and, in most cases, mark the atlas dirty; the next draw sends the quads
 * to the vertex buffer and clears the mark. Tests of the array tell quads apart by a number kept
 * in one coordinate, so a whole layout compares as a list of floats. Tests of drawing read the
 * frame back and look at single pixels. Two further values are followed beside the dirty flag: the
 * layout stamp for changes of place and the upload count for data sent.
 */
#include "engine/textures/GXTextureAtlas.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/thread/testing/TurnUntil.h"
#include "engine/director/GXGlobals.h"
#include "engine/gl/GXShaderCache.h"
#include "engine/textures/testing/GXTextureTesting.h"

namespace {

// A quad told apart by the x of its top-left corner.
gxV3F_C4B_T2F_Quad quadNumbered(float n) {
    // Everything but the number is zero, so an empty quad reads as 0, the same as quadNumbered(0).
    // Tests that must tell a new quad from a gap therefore use 7, 8 or 9.
    gxV3F_C4B_T2F_Quad q{};
    q.tl.vertices.x = n;
    return q;
}

// Reads through quadsForReading() because quads() marks the atlas dirty and moves its layout
// stamp, which would spoil the checks of both that follow a call to this.
std::vector<float> numbers(const GXTextureAtlas& atlas) {
    std::vector<float> out;
    for (uint32_t i = 0; i < atlas.totalQuads(); ++i) out.push_back(atlas.quadsForReading()[i].tl.vertices.x);
    return out;
}

// A square of side 10 in one colour, its bottom left at (x, y).
gxV3F_C4B_T2F_Quad square(float x, float y, gxColor4B colour) {
    // The corners are given by name, so their order in memory does not matter here. The texture's
    // v runs downwards, 1 at the bottom and 0 at the top.
    gxV3F_C4B_T2F_Quad q{};
    q.bl = {{x, y, 0}, colour, {0, 1}};
    q.br = {{x + 10, y, 0}, colour, {1, 1}};
    q.tl = {{x, y + 10, 0}, colour, {0, 0}};
    q.tr = {{x + 10, y + 10, 0}, colour, {1, 0}};
    return q;
}

// The red, green and blue of pixel (x, y) of a 64-pixel square frame read bottom row first.
std::vector<uint8_t> pixelAt(const std::vector<uint8_t>& p, int x, int y) {
    // Here y counts up from the bottom, while row 0 of the buffer is the top one. Pixel (10, 10)
    // lies in row 53, at (53 * 64 + 10) * 4 = byte 13608. The frame must hold all 64 * 64 * 4
    // bytes, as the index is not checked.
    const size_t i = size_t((63 - y) * 64 + x) * 4;
    return std::vector<uint8_t>(p.begin() + long(i), p.begin() + long(i) + 3);
}

// Gives each test a view with its GL context and one texture, which the atlases of that test
// share.
class GXTextureAtlasTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        GLViewFixture::SetUp();
        // One opaque white texel: multiplied by it, a vertex colour stays as it is, so the frames
        // can be compared with the exact colours of the quads.
        const uint8_t pixels[4] = {255, 255, 255, 255};
        texture = base::make<GXTexture2D>();
        ASSERT_TRUE(texture->initWithData(pixels, kGXPixelFormatRGBA8888, 1, 1, CGSize{1, 1}));
    }
    // An atlas holding quads numbered 0 … count-1.
    base::Ref<GXTextureAtlas> atlasWith(uint32_t count, uint32_t capacity) {
        // Quads are added by updating the index just past those in use, which raises the count by
        // one each time. The count must not exceed the capacity, since an update beyond it is
        // ignored and the atlas would hold fewer quads than asked for.
        auto atlas = GXTextureAtlas::textureAtlasWithTexture(texture.get(), capacity);
        for (uint32_t i = 0; i < count; ++i) {
            const auto q = quadNumbered(float(i));
            atlas->updateQuad(&q, i);
        }
        return atlas;
    }
    // The 64-pixel square frame of the atlas's quads, drawn with the position-texture-colour program.
    std::vector<uint8_t> frameOf(GXTextureAtlas* atlas) {
        GXGLProgram* program = GXShaderCache::sharedShaderCache()->programForKey(kGXShader_PositionTextureColor);
        // An ASSERT cannot stand in a function that returns a value, so the failure is recorded
        // here and the next line leaves by hand.
        EXPECT_NE(program, nullptr);
        if (!program) return {};
        // Without the clear, a square left by an earlier frame could pass for one drawn now.
        glClear(GL_COLOR_BUFFER_BIT);
        // The program must be in use before its uniforms are set, as GL sets them on the current
        // program.
        program->use();
        program->setUniformsForBuiltins();
        atlas->drawQuads();
        return view->surface()->readPixels();
    }
    base::Ref<GXTexture2D> texture;
};

}  // namespace

TEST_F(GXTextureAtlasTest, IndicesAndCapacityLimit) {
    auto atlas = GXTextureAtlas::textureAtlasWithTexture(texture.get(), 2);
    ASSERT_TRUE(atlas);
    // Each quad has four vertices and two triangles: quad n takes 4n, 4n+1, 4n+2 and then 4n+3,
    // 4n+2, 4n+1. For n = 1 that is 4, 5, 6, 7, 6, 5.
    EXPECT_EQ(atlas->indices(), (std::vector<uint16_t>{0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5}));
    EXPECT_TRUE(atlas->isDirty());
    EXPECT_NE(atlas->VAOname(), 0u);

    // 16-bit indices reach 16384 quads and no further.
    EXPECT_TRUE(GXTextureAtlas::textureAtlasWithTexture(texture.get(), kGXTextureAtlasMaxCapacity));
    // 16384 quads have 65536 vertices, numbered 0 to 65535, the largest 16-bit value. One more
    // quad would need numbers that wrap round to the first vertices.
    EXPECT_FALSE(GXTextureAtlas::textureAtlasWithTexture(texture.get(), kGXTextureAtlasMaxCapacity + 1));
    auto full = atlasWith(3, 4);
    // A refused resize must leave the capacity and the quads as they were, so a caller can go on
    // using the atlas after false.
    EXPECT_FALSE(full->resizeCapacity(kGXTextureAtlasMaxCapacity + 1));
    EXPECT_EQ(full->capacity(), 4u);
    EXPECT_EQ(numbers(*full), (std::vector<float>{0, 1, 2}));

    // Shrinking cuts the quads in use; growing keeps them and extends the index pattern.
    EXPECT_TRUE(full->resizeCapacity(2));
    EXPECT_EQ(numbers(*full), (std::vector<float>{0, 1}));
    EXPECT_TRUE(full->resizeCapacity(5));
    EXPECT_EQ(full->indices().size(), 30u);
    // Five quads take 5 * 6 = 30 indices. Entry 24 is the first of quad 4, whose vertices start at
    // 4 * 4 = 16, so the pattern goes on past the old end rather than starting over.
    EXPECT_EQ(full->indices()[24], 16);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(atlas->description().find("<GXTextureAtlas = "), 0u);
    // Growing to 5 does not bring back the quad cut by the shrink to 2: the count in use stays 2.
    EXPECT_NE(full->description().find("| totalQuads =  2>"), std::string::npos);
}

TEST_F(GXTextureAtlasTest, QuadEditing) {
    using Numbers = std::vector<float>;
    const auto q9 = quadNumbered(9);
    const gxV3F_C4B_T2F_Quad two[] = {quadNumbered(7), quadNumbered(8)};
    // The edits are lambdas without captures, which convert to plain function pointers; that is
    // why the quads they insert are passed in as arguments.
    const struct {
        const char* what;
        void (*edit)(GXTextureAtlas&, const gxV3F_C4B_T2F_Quad&, const gxV3F_C4B_T2F_Quad*);
        Numbers after;
    } cases[] = {
        {"insert at 0", [](GXTextureAtlas& a, const auto& q, const auto*) { a.insertQuad(&q, 0); }, {9, 0, 1, 2}},
        {"insert at the end", [](GXTextureAtlas& a, const auto& q, const auto*) { a.insertQuad(&q, 3); }, {0, 1, 2, 9}},
        {"insert two", [](GXTextureAtlas& a, const auto&, const auto* t) { a.insertQuads(t, 1, 2); }, {0, 7, 8, 1, 2}},
        {"from 0 to 2", [](GXTextureAtlas& a, const auto&, const auto*) { a.insertQuadFromIndex(0, 2); }, {1, 2, 0}},
        {"from 2 to 0", [](GXTextureAtlas& a, const auto&, const auto*) { a.insertQuadFromIndex(2, 0); }, {2, 0, 1}},
        {"block forward", [](GXTextureAtlas& a, const auto&, const auto*) { a.moveQuadsFromIndex(0, 2, 1); }, {2, 0, 1}},
        {"block back", [](GXTextureAtlas& a, const auto&, const auto*) { a.moveQuadsFromIndex(1, 2, 0); }, {1, 2, 0}},
        {"remove 1", [](GXTextureAtlas& a, const auto&, const auto*) { a.removeQuadAtIndex(1); }, {0, 2}},
        {"remove 2 at 0", [](GXTextureAtlas& a, const auto&, const auto*) { a.removeQuadsAtIndex(0, 2); }, {2}},
        {"update past the end", [](GXTextureAtlas& a, const auto& q, const auto*) { a.updateQuad(&q, 4); }, {0, 1, 2, 0, 9}},
        // Out of range: nothing changes instead of writing outside the quads.
        {"insert past use", [](GXTextureAtlas& a, const auto& q, const auto*) { a.insertQuad(&q, 4); }, {0, 1, 2}},
        {"update past capacity", [](GXTextureAtlas& a, const auto& q, const auto*) { a.updateQuad(&q, 6); }, {0, 1, 2}},
        {"remove past use", [](GXTextureAtlas& a, const auto&, const auto*) { a.removeQuadsAtIndex(2, 2); }, {0, 1, 2}},
        {"grow past capacity", [](GXTextureAtlas& a, const auto&, const auto*) { a.increaseTotalQuadsWith(4); }, {0, 1, 2}},
        // New storage keeps the count in use and the capacity.
        {"set fewer quads", [](GXTextureAtlas& a, const auto& q, const auto*) { a.setQuads({q, q}); }, {9, 9, 0}},
        {"set more quads", [](GXTextureAtlas& a, const auto& q, const auto*) { a.setQuads(std::vector(9, q)); }, {9, 9, 9}},
    };
    for (const auto& c : cases) {
        // A fresh atlas for each case, with 0, 1, 2 in use and room for 6, so no edit builds on
        // another. Updating index 4 raises the count to 5 and leaves an empty quad at 3. Growing
        // by 4 would need 7 places and is refused. Nine new quads are cut to the capacity, of
        // which the three in use are seen.
        auto atlas = atlasWith(3, 6);
        c.edit(*atlas, q9, two);
        EXPECT_EQ(numbers(*atlas), c.after) << c.what;
    }

    // Equal indices change nothing, not even the dirty flag.
    auto atlas = atlasWith(3, 3);
    atlas->drawQuads();
    // A new atlas is dirty, so the draw has to clean it first; otherwise the checks below could
    // not tell an untouched flag from one set again.
    ASSERT_FALSE(atlas->isDirty());
    atlas->insertQuadFromIndex(1, 1);
    atlas->moveQuadsFromIndex(1, 1, 1);
    EXPECT_FALSE(atlas->isDirty());
    // The tail move leaves the count and the flag alone.
    atlas->moveQuadsFromIndex(1, 0);
    // Quads 1 and 2 go to places 0 and 1. Place 2 is not cleared and still shows its old quad, so
    // 2 appears twice.
    EXPECT_EQ(numbers(*atlas), (Numbers{1, 2, 2}));
    EXPECT_FALSE(atlas->isDirty());
    atlas->fillWithEmptyQuadsFromIndex(0, 3);
    EXPECT_EQ(numbers(*atlas), (Numbers{0, 0, 0}));
}

// Whoever keeps an index into the atlas learns from the layout stamp whether its quad may have moved.
TEST_F(GXTextureAtlasTest, LayoutStampMarksEveryChangeOfPlace) {
    const auto q9 = quadNumbered(9);
    const struct {
        const char* what;
        void (*edit)(GXTextureAtlas&, const gxV3F_C4B_T2F_Quad&);
        // True where an index kept from before the edit may now name another quad or none. Writing
        // new values into a quad at its place does not count, nor does appending, as the older
        // indices still hold. Raw access counts even if nothing is written, since the caller could
        // reorder the quads through the pointer.
        bool moves;
    } cases[] = {
        {"insert at 0", [](GXTextureAtlas& a, const auto& q) { a.insertQuad(&q, 0); }, true},
        {"insert at the end", [](GXTextureAtlas& a, const auto& q) { a.insertQuad(&q, 3); }, false},
        {"insert past use", [](GXTextureAtlas& a, const auto& q) { a.insertQuad(&q, 4); }, false},
        {"remove 1", [](GXTextureAtlas& a, const auto&) { a.removeQuadAtIndex(1); }, true},
        // The next quad appended there is not the one removed.
        {"remove the last", [](GXTextureAtlas& a, const auto&) { a.removeQuadAtIndex(2); }, true},
        {"remove none", [](GXTextureAtlas& a, const auto&) { a.removeQuadsAtIndex(1, 0); }, false},
        {"remove all", [](GXTextureAtlas& a, const auto&) { a.removeAllQuads(); }, true},
        {"from 0 to 2", [](GXTextureAtlas& a, const auto&) { a.insertQuadFromIndex(0, 2); }, true},
        {"block forward", [](GXTextureAtlas& a, const auto&) { a.moveQuadsFromIndex(0, 2, 1); }, true},
        {"tail move", [](GXTextureAtlas& a, const auto&) { a.moveQuadsFromIndex(1, 0); }, true},
        {"swap", [](GXTextureAtlas& a, const auto&) { a.swapQuads(0, 2); }, true},
        {"swap with itself", [](GXTextureAtlas& a, const auto&) { a.swapQuads(1, 1); }, false},
        {"fill with empty quads", [](GXTextureAtlas& a, const auto&) { a.fillWithEmptyQuadsFromIndex(0, 1); }, true},
        {"new storage", [](GXTextureAtlas& a, const auto& q) { a.setQuads({q}); }, true},
        {"raw quads", [](GXTextureAtlas& a, const auto&) { (void)a.quads(); }, true},
        {"update", [](GXTextureAtlas& a, const auto& q) { a.updateQuad(&q, 1); }, false},
        {"grow", [](GXTextureAtlas& a, const auto&) { ASSERT_TRUE(a.resizeCapacity(12)); }, false},
        {"shrink within use", [](GXTextureAtlas& a, const auto&) { ASSERT_TRUE(a.resizeCapacity(4)); }, false},
        {"shrink past use", [](GXTextureAtlas& a, const auto&) { ASSERT_TRUE(a.resizeCapacity(2)); }, true},
        {"write in place", [](GXTextureAtlas& a, const auto&) { a.quadInUseForWriting(1).tl.vertices.x = 4; }, false},
    };
    for (const auto& c : cases) {
        auto atlas = atlasWith(3, 6);
        const uint32_t before = atlas->layoutStamp();
        c.edit(*atlas, q9);
        // Compared only for being different: a keeper of an index needs to know that the stamp
        // changed, not by how much.
        EXPECT_EQ(atlas->layoutStamp() != before, c.moves) << c.what;
    }

    // The upload count moves once per draw that sent changed quads.
    auto atlas = atlasWith(2, 4);
    atlas->drawQuads();
    // Taken after the first draw, which sends the quads of the new atlas, so the count of later
    // uploads starts from a clean state.
    const uint32_t uploads = atlas->uploadCount();
    atlas->drawQuads();
    EXPECT_EQ(atlas->uploadCount(), uploads);
    atlas->quadInUseForWriting(0).tl.vertices.x = 3;
    EXPECT_TRUE(atlas->isDirty());
    atlas->drawQuads();
    EXPECT_EQ(atlas->uploadCount(), uploads + 1);
}

TEST_F(GXTextureAtlasTest, DrawUploadsOnceAndCountsOneDraw) {
    auto atlas = atlasWith(2, 4);
    // The draw count is global and may hold draws from before; from zero, the totals below can be
    // stated outright.
    gxResetDrawCount();
    atlas->drawNumberOfQuads(0);
    EXPECT_EQ(gxDrawCount(), 1u) << "a draw of no quads still counts";
    // Even a draw of no quads sends the changed data and clears the flag.
    EXPECT_FALSE(atlas->isDirty());
    atlas->quads()[0].tl.vertices.x = 5;
    EXPECT_TRUE(atlas->isDirty()) << "handing out the quads marks them changed";
    atlas->drawQuads();
    EXPECT_FALSE(atlas->isDirty());
    EXPECT_EQ(gxDrawCount(), 2u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // An atlas of no quads (a character-map label of empty text) has nothing to send: its draws
    // reach GL without an error, and it is clean after the first.
    auto empty = GXTextureAtlas::textureAtlasWithTexture(texture.get(), 0);
    ASSERT_TRUE(empty);
    // Two rounds, as the first draw finds the atlas dirty and the second finds it clean, and both
    // have to stay silent on standard output.
    for (int frame = 0; frame < 2; ++frame) {
        ::testing::internal::CaptureStdout();
        empty->drawQuads();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << frame;
        EXPECT_FALSE(empty->isDirty()) << frame;
    }
    // The two draws counted above and the two of the empty atlas.
    EXPECT_EQ(gxDrawCount(), 4u);
}

TEST_F(GXTextureAtlasTest, GLObjectsOfAnotherThreadAreMadeOnTheDirectorsThread) {
    // Contexts that share objects have textures and buffers in common, but not vertex array
    // objects. An array object made in the loader's context would be unknown to the director's.
    base::Ref<host::GLContext> shared = view->context()->createSharedContext();
    ASSERT_TRUE(shared);
    base::Ref<GXTextureAtlas> made;
    std::atomic<bool> done{false};
    std::thread loader([&] {
        ASSERT_TRUE(shared->makeCurrent());
        made = GXTextureAtlas::textureAtlasWithTexture(texture.get(), 8);
        // The context is released from this thread before the thread ends, so it is not left
        // current there.
        host::GLContext::clearCurrent();
        done = true;
    });
    // The loader waits for this thread, which must keep turning its run loop.
    EXPECT_TRUE(base::testing::turnUntil([&] { return done.load(); }));
    // After the join, made can be read without a lock, and the locals the thread uses by reference
    // are sure to outlive it.
    loader.join();
    ASSERT_TRUE(made);
    // Vertex array objects are an extension in OpenGL ES 2, so the function is looked up at run
    // time.
    auto isVertexArray =
        reinterpret_cast<PFNGLISVERTEXARRAYOESPROC>(eglGetProcAddress("glIsVertexArrayOES"));
    ASSERT_TRUE(isVertexArray);
    // The query answers for the context that is current, so the director's must be current for the
    // result to say whose object it is.
    ASSERT_TRUE(view->context()->makeCurrent());
    EXPECT_TRUE(isVertexArray(made->VAOname())) << "the vertex array object belongs to the director's context";
}

TEST_F(GXTextureAtlasTest, DrawnQuadsShowTheirLatestColours) {
    // With the 2D projection the coordinates of the quads match the pixels of the frame, so a
    // square at (5, 5) covers 5 to 15 and (10, 10) is its middle, well away from the edges.
    GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    auto atlas = GXTextureAtlas::textureAtlasWithTexture(texture.get(), 2);
    const auto red = square(5, 5, {255, 0, 0, 255});
    const auto green = square(30, 30, {0, 255, 0, 255});
    atlas->updateQuad(&red, 0);
    atlas->updateQuad(&green, 1);
    auto frame = [&] { return frameOf(atlas.get()); };
    const auto at = pixelAt;
    auto first = frame();
    EXPECT_EQ(at(first, 10, 10), (std::vector<uint8_t>{255, 0, 0}));
    EXPECT_EQ(at(first, 35, 35), (std::vector<uint8_t>{0, 255, 0}));

    // A change after a draw reaches the vertex buffer on the next draw.
    const auto blue = square(5, 5, {0, 0, 255, 255});
    atlas->updateQuad(&blue, 0);
    auto second = frame();
    EXPECT_EQ(at(second, 10, 10), (std::vector<uint8_t>{0, 0, 255}));
    atlas->drawNumberOfQuads(1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GXTextureAtlasTest, AVertexBufferThatWillNotMapIsFilledAnywayAndFilledAgainNextTime) {
    GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    auto atlas = GXTextureAtlas::textureAtlasWithTexture(texture.get(), 1);
    auto frame = [&] { return frameOf(atlas.get()); };
    // Static, so that the lambda below can reach it without a capture and still be a plain
    // function pointer. It stands in for mapped memory and has ample room for the single quad of
    // this atlas.
    static std::vector<uint8_t> scratch(4096);
    // The two ways a mapping can fail: no pointer is given, or the unmap returns 0, by which GL
    // says that the contents written were lost. In the second case the quad is written to scratch
    // and never reaches GL, so a right pixel shows that it was sent by other means.
    const struct {
        const char* what;
        void* (*map)(unsigned, unsigned);
        unsigned char (*unmap)(unsigned);
    } failures[] = {
        {"no mapping", [](unsigned, unsigned) -> void* { return nullptr; }, [](unsigned) -> unsigned char { return 1; }},
        {"store lost", [](unsigned, unsigned) -> void* { return scratch.data(); },
         [](unsigned) -> unsigned char { return 0; }},
    };
    const gxColor4B colours[] = {{255, 0, 0, 255}, {0, 0, 255, 255}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.what);
        // The colours alternate through both failures, red, blue, red, blue, so data left in the
        // vertex buffer from the step before would show the wrong colour.
        for (const gxColor4B& colour : colours) {
            const auto q = square(5, 5, colour);
            atlas->updateQuad(&q, 0);
            GXTextureAtlas::setBufferMappingForTesting(failure.map, failure.unmap);
            const auto failed = frame();
            EXPECT_EQ(pixelAt(failed, 10, 10), (std::vector<uint8_t>{colour.r, colour.g, colour.b}));
            EXPECT_TRUE(atlas->isDirty()) << "the next draw tries again";
            // The replacement functions are set for the whole class, not for one atlas, so they
            // are put back before the next frame, which has to map the buffer in the usual way and
            // end clean.
            GXTextureAtlas::setBufferMappingForTesting(nullptr, nullptr);
            const auto next = frame();
            EXPECT_EQ(pixelAt(next, 10, 10), (std::vector<uint8_t>{colour.r, colour.g, colour.b}));
            EXPECT_FALSE(atlas->isDirty());
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
