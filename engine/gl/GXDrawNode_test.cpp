// Draw node buffers and frames, the outline primitive and polyline widening.
#include "engine/gl/GXDrawNode.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/director/GXDirector.h"
#include "engine/gl/GXDrawingPrimitives.h"
#include "engine/gl/GXVertex.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Screenshot.h"

namespace {

using Pixels = std::vector<uint8_t>;
constexpr gxColor4F kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kWhite{1, 1, 1, 1};
constexpr gxColor4F kClear{0, 0, 0, 0};

class GXDrawNodeTest : public gxtest::GLViewFixture {
protected:
    // The size is set before the base's SetUp runs, so the fixture starts with a 96 × 64 view. The
    // projection is chosen after it, and at() relies on one point covering one pixel.
    void SetUp() override {
        width = 96;
        height = 64;
        GLViewFixture::SetUp();
        GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    }

    // The frame of a scene holding `node`, top row first.
    Pixels frameWith(GXNode* node) {
        auto scene = GXScene::node();
        scene->addChild(node);
        GXDirector::sharedDirector()->runWithScene(scene.get());
        GXDirector::sharedDirector()->drawScene();
        auto image = host::Screenshot::imageOfSurface(*view->surface());
        // An empty result means the surface could not be read; tests check for it before calling
        // at(), which indexes without a bounds check.
        return image ? image->pixels() : Pixels{};
    }
    // Pixel (x, y) in points from the bottom left, as GL places it.
    std::array<int, 4> at(const Pixels& frame, int x, int y) const {
        // Rows are stored from the top, so y is flipped: at(0, 0) reads row 63, byte (63 × 96 + 0)
        // × 4 = 24192.
        const size_t i = (size_t(int(height) - 1 - y) * size_t(width) + size_t(x)) * 4;
        return {frame[i], frame[i + 1], frame[i + 2], frame[i + 3]};
    }
};

// The counts follow from the triangles each shape needs: 3 × (3 × 3 - 2) = 21 for a triangle, 3 ×
// (3 × 2 - 2) = 12 for a pair of points, which has bands but no fill.
TEST_F(GXDrawNodeTest, ShapesTakeTheirVertexCountsAndTheBufferGrowsByTheLargerStep) {
    auto node = GXDrawNode::node();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->bufferCapacity(), 512u);
    const CGPoint triangle[] = {{0, 0}, {10, 0}, {5, 8}};
    const CGPoint quad[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const CGPoint pair[] = {{0, 0}, {10, 0}};
    const struct {
        const char* name;
        std::function<void(GXDrawNode*)> draw;
        int vertices;
    } shapes[] = {
        {"dot", [](GXDrawNode* n) { n->drawDot({5, 5}, 2, kRed); }, 6},
        {"segment", [](GXDrawNode* n) { n->drawSegment({0, 0}, {9, 3}, 1, kRed); }, 18},
        {"triangle with border", [&](GXDrawNode* n) { n->drawPoly(triangle, 3, kRed, 1, kBlue); }, 21},
        {"quad without border", [&](GXDrawNode* n) { n->drawPoly(quad, 4, kRed, 0, kBlue); }, 30},
        {"two vertices: edge bands only", [&](GXDrawNode* n) { n->drawPoly(pair, 2, kRed, 1, kBlue); }, 12},
        {"one vertex: nothing", [&](GXDrawNode* n) { n->drawPoly(quad, 1, kRed, 1, kBlue); }, 0},
    };
    // Shapes pile up in one node, so each is measured by how far it moves the count. Together they
    // take 87 vertices, well within the first 512.
    for (const auto& s : shapes) {
        const int before = node->bufferCount();
        s.draw(node.get());
        EXPECT_EQ(node->bufferCount() - before, s.vertices) << s.name;
    }

    auto fresh = GXDrawNode::node();
    ASSERT_TRUE(fresh->ensureCapacity(600));
    EXPECT_EQ(fresh->bufferCapacity(), 1112u);  // 512 + max(512, 600)
    // 1000 / 6 is 166 dots, or 996 vertices, which still fit in 1112.
    for (int i = 0; i < 1000 / 6; ++i) fresh->drawDot({1, 1}, 1, kRed);
    // Asks for 304 more, a total of 1300. That passes 1112, and since the capacity is larger than
    // the request, it doubles to 2224.
    ASSERT_TRUE(fresh->ensureCapacity(300 + 1000 - uint32_t(fresh->bufferCount())));
    EXPECT_EQ(fresh->bufferCapacity(), 2224u);
    const gxV2F_C4B_T2F* buffer = fresh->buffer();
    // The 300 dots after this need 1800 vertices, under 2224, so an unchanged pointer shows that
    // clearing and refilling allocate nothing.
    fresh->clear();
    EXPECT_EQ(fresh->bufferCount(), 0);
    for (int i = 0; i < 300; ++i) fresh->drawDot({1, 1}, 1, kRed);
    EXPECT_EQ(fresh->buffer(), buffer) << "clear keeps the buffer";
    EXPECT_EQ(fresh->bufferCapacity(), 2224u);
}

TEST_F(GXDrawNodeTest, PolygonEdgesAreABorderOrAHalfPointFringe) {
    const CGPoint square[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};  // clockwise: normals face out
    auto node = GXDrawNode::node();
    const gxColor4F fill{0.5f, 0.25f, 1, 1};
    const gxColor4B fillBytes{127, 63, 255, 255};  // channels × 255, truncated
    // Two ways to have no border: a visible colour of width 0, and a width of 2 in a transparent
    // colour. Both must give the same fringe.
    for (const auto& [width, border] : {std::pair{0.0f, kBlue}, std::pair{2.0f, kClear}}) {
        node->clear();
        node->drawPoly(square, 4, fill, width, border);
        const gxV2F_C4B_T2F* v = node->buffer();
        // The fan's first corner is pulled in by half a point along the miter.
        EXPECT_FLOAT_EQ(v[0].vertices.x, 0.5f);
        // At (0, 0) the normals are (0, -1) for the edge coming in and (-1, 0) for the one going
        // out. Their dot is 0, so the offset is (-1, -1), and taking away half of it gives (0.5,
        // 0.5).
        EXPECT_FLOAT_EQ(v[0].vertices.y, 0.5f);
        // Edge bands start after the 6 fill vertices: fill colour, inner side at (0, 0).
        const gxV2F_C4B_T2F& inner = v[6];
        EXPECT_EQ(inner.colors, fillBytes);
        EXPECT_EQ(inner.texCoords, (gxTex2F{0, 0}));
        // Vertex 8 is the third of the first band, the outer side of point 1. That point is (0,
        // 10) with offset (-1, 1), so half a point out lands on (-0.5, 10.5).
        EXPECT_FLOAT_EQ(v[8].vertices.x, -0.5f);  // outer corner half a point out
        EXPECT_FLOAT_EQ(v[8].vertices.y, 10.5f);
    }
    node->clear();
    node->drawPoly(square, 4, fill, 2, kBlue);
    const gxV2F_C4B_T2F* v = node->buffer();
    EXPECT_FLOAT_EQ(v[0].vertices.x, 0);  // with a border the fill reaches the corners
    EXPECT_EQ(v[6].colors, (gxColor4B{0, 0, 255, 255}));
    EXPECT_FLOAT_EQ(v[6].vertices.x, 2);  // inner corner: width along the miter
    // On a border the inner side carries the negated unit normal, not the fringe's (0, 0), so it
    // fades as well.
    EXPECT_FLOAT_EQ(std::hypot(v[6].texCoords.u, v[6].texCoords.v), 1);
}

// Runs out-of-range and NaN channels through each kind of shape and checks every vertex, so a path
// that converted colours differently would show.
TEST_F(GXDrawNodeTest, ColoursOutsideZeroToOneAreHeldAtTheByteEnds) {
    const float nan = std::nanf("");
    const struct {
        gxColor4F color;
        gxColor4B bytes;
    } cases[] = {
        {{2, -0.5f, 1.5f, 1}, {255, 0, 255, 255}},
        {{-3, 0.5f, 40, -0.01f}, {0, 127, 255, 0}},
        {{nan, 1, 0, nan}, {0, 255, 0, 0}},
    };
    const CGPoint square[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
    auto node = GXDrawNode::node();
    for (const auto& c : cases) {
        node->clear();
        node->drawDot({5, 5}, 2, c.color);
        node->drawSegment({0, 0}, {9, 3}, 1, c.color);
        // With an alpha of -0.01 or NaN the test borderColor.a > 0 fails and the bands fall back
        // to the fill colour. It is the same colour here, so the expected bytes hold either way.
        node->drawPoly(square, 4, c.color, 1, c.color);
        node->drawPoly(square, 4, c.color, 0, kClear);
        for (int i = 0; i < node->bufferCount(); ++i) {
            const gxColor4B got = node->buffer()[i].colors;
            ASSERT_EQ(got, c.bytes) << "vertex " << i << ": " << int(got.r) << " " << int(got.g) << " " << int(got.b)
                                    << " " << int(got.a);
        }
    }
}

TEST_F(GXDrawNodeTest, APolygonThatTurnsStraightBackStaysFinite) {
    // At (20, 0) the path reverses: the normals are (0, 1) and (0, -1), their dot is -1 and the
    // miter's divisor is 0. Without the guard in drawPoly that corner would be infinite.
    const CGPoint spike[] = {{0, 0}, {20, 0}, {10, 0}, {10, 10}};
    auto node = GXDrawNode::node();
    node->drawPoly(spike, 4, kRed, 1, kBlue);
    for (int i = 0; i < node->bufferCount(); ++i) {
        EXPECT_TRUE(std::isfinite(node->buffer()[i].vertices.x) && std::isfinite(node->buffer()[i].vertices.y)) << i;
    }
}

TEST_F(GXDrawNodeTest, APolygonWithAPointGivenTwiceIsFilledWhole) {
    // The corners (50, 10) and (10, 50) each come twice, giving two edges of no length, one in the
    // middle of the list and one at its end.
    const CGPoint square[] = {{10, 10}, {50, 10}, {50, 10}, {50, 50}, {10, 50}, {10, 50}};
    auto node = GXDrawNode::node();
    node->drawPoly(square, 6, kRed, 0, kBlue);
    for (int i = 0; i < node->bufferCount(); ++i) {
        const gxV2F_C4B_T2F& v = node->buffer()[i];
        ASSERT_TRUE(std::isfinite(v.vertices.x) && std::isfinite(v.vertices.y) && std::isfinite(v.texCoords.u) &&
                    std::isfinite(v.texCoords.v))
            << i;
    }
    const Pixels frame = frameWith(node.get());
    ASSERT_FALSE(frame.empty());
    // The centre and a point near three of the corners, both doubled ones among them. The fan's
    // triangles meet at these corners, so a bad vertex there would leave a hole at a sample.
    for (const auto& [x, y] : {std::pair{30, 30}, {45, 15}, {45, 45}, {15, 45}}) {
        EXPECT_EQ(at(frame, x, y), (std::array<int, 4>{255, 0, 0, 255})) << x << "," << y;
    }
}

TEST_F(GXDrawNodeTest, ASegmentFromAPointToItselfIsADotOfItsRadius) {
    auto node = GXDrawNode::node();
    const CGPoint centre{30, 30};
    // With no direction to follow, the normal falls back to (0, 1). The body then has no length
    // and the two caps, 8 × 16 each, make up a square of side 16.
    node->drawSegment(centre, centre, 8, kRed);
    ASSERT_EQ(node->bufferCount(), 18);
    for (int i = 0; i < node->bufferCount(); ++i) {
        const gxV2F_C4B_T2F& v = node->buffer()[i];
        ASSERT_TRUE(std::isfinite(v.vertices.x) && std::isfinite(v.vertices.y) && std::isfinite(v.texCoords.u) &&
                    std::isfinite(v.texCoords.v))
            << i;
        EXPECT_LE(std::fabs(v.vertices.x - centre.x), 8) << i;
        EXPECT_LE(std::fabs(v.vertices.y - centre.y), 8) << i;
    }
    const Pixels frame = frameWith(node.get());
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(at(frame, 30, 30), (std::array<int, 4>{255, 0, 0, 255})) << "the centre";
    // The centre of this pixel is about 6.5 above the segment's point, within the radius of 8.
    EXPECT_EQ(at(frame, 30, 36), (std::array<int, 4>{255, 0, 0, 255})) << "inside the radius";
    // This pixel's centre lies 6.5 away on both axes, inside the square but about 9.2 from the
    // middle, so only the rounding of the caps can leave it empty.
    EXPECT_EQ(at(frame, 23, 23)[0], 0) << "round: the square's corner stays empty";
}

TEST_F(GXDrawNodeTest, GoldenFrameOfDotsSegmentsAndPolygons) {
    auto node = GXDrawNode::node();
    node->drawDot({14, 48}, 10, kRed);
    // Half-transparent, so the golden picture also covers the blend function.
    node->drawDot({40, 50}, 5, {1, 1, 0, 0.5f});
    node->drawSegment({6, 6}, {40, 30}, 3, kGreen);
    node->drawSegment({52, 58}, {90, 58}, 1.5f, kWhite);
    const CGPoint hexagon[] = {{60, 10}, {80, 10}, {90, 28}, {80, 46}, {60, 46}, {50, 28}};
    node->drawPoly(hexagon, 6, {0, 0, 1, 1}, 2, kWhite);
    const CGPoint triangle[] = {{20, 36}, {30, 20}, {36, 40}};
    node->drawPoly(triangle, 3, {1, 0, 1, 1}, 0, kClear);
    const Pixels frame = frameWith(node.get());
    ASSERT_EQ(frame.size(), size_t(width * height * 4));

    EXPECT_EQ(at(frame, 14, 48), (std::array<int, 4>{255, 0, 0, 255})) << "inside the red dot";
    // Pixel centre (5.5, 57.5) is within the dot's square, which spans 4..24 by 38..58, but about
    // 12.7 from its centre, past the radius of 10.
    EXPECT_EQ(at(frame, 5, 57)[0], 0) << "the dot is a disc, not its square";
    EXPECT_EQ(at(frame, 70, 28), (std::array<int, 4>{0, 0, 255, 255})) << "inside the hexagon";
    // (23, 18) is the midpoint of the first segment.
    EXPECT_EQ(at(frame, 23, 18), (std::array<int, 4>{0, 255, 0, 255})) << "along the segment";
    const long off = gxtest::goldenPixelsDiffering(frame, int(width), int(height),
                                                   std::string(GX_GL_TESTDATA) + "/drawnode_shapes.png");
    ASSERT_GE(off, 0) << "golden picture missing";
    // Allows 96 × 64 / 200, cut to 30 pixels, to differ from the stored picture.
    EXPECT_LE(off, long(width * height / 200));
}

TEST_F(GXDrawNodeTest, OutlinesAreWhiteUntilAColourIsSet) {
    struct OutlineNode : GXNode {
        void draw() override {
            // Half coordinates run through pixel centres, so the edge at y = 10.5 falls in pixel
            // row 10, which is sampled below.
            const gxVertex2F box[] = {{10.5f, 10.5f}, {40.5f, 10.5f}, {40.5f, 40.5f}, {10.5f, 40.5f}};
            drawPolygonOutline(box, 4, true);
            setDrawColor(1, 0, 0, 1);
            const gxVertex2F line[] = {{50.5f, 20.5f}, {90.5f, 20.5f}};
            drawPolygonOutline(line, 2, false);
            drawPolygonOutline(line, 0, false);  // nothing
            // The colour is process-wide and outlives this node, so it is put back to white for
            // whatever draws an outline next.
            setDrawColor(1, 1, 1, 1);
        }
    };
    const Pixels frame = frameWith(base::make<OutlineNode>().get());
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(at(frame, 25, 10), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(at(frame, 25, 25)[0], 0) << "an outline, not a fill";
    EXPECT_EQ(at(frame, 70, 20), (std::array<int, 4>{255, 0, 0, 255}));
}

TEST(GXVertex, PolylinesWidenAcrossTheirPath) {
    const CGPoint straight[] = {{0, 0}, {10, 0}, {20, 0}};
    gxVertex2F out[6];
    // The strip holds two vertices for each point, at 2 × i and 2 × i + 1, a stroke width apart.
    widenPolylineToStrip(straight, 4, out, 0, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(out[2 * i].x, 10.0f * i);
        EXPECT_FLOAT_EQ(std::fabs(out[2 * i].y - out[2 * i + 1].y), 4) << i;
        // Even vertices must stay on one side of the path; swapping sides between points would
        // cross the strip over itself.
        EXPECT_FLOAT_EQ(out[2 * i].y, out[0].y) << "no twist at " << i;
    }
    // Nearly straight (174 degrees): widened across the chord of the neighbours, so straight up;
    // a right angle: along the bisector.
    const CGPoint shallow[] = {{0, 0}, {10, 0.5f}, {20, 0}};
    widenPolylineToStrip(shallow, 2, out, 0, 3);
    EXPECT_FLOAT_EQ(out[2].x, 10);
    EXPECT_FLOAT_EQ(out[3].x, 10);
    // Half the stroke of 2 is taken from the middle point's y: 0.5 - 1 = -0.5.
    EXPECT_FLOAT_EQ(std::fmin(out[2].y, out[3].y), -0.5f);
    EXPECT_FLOAT_EQ(out[2].y, std::fmin(out[2].y, out[3].y)) << "untwisted to follow vertex 0's side";
    EXPECT_LT(out[0].y, 0);
    const CGPoint corner[] = {{0, 0}, {10, 0}, {10, 10}};
    widenPolylineToStrip(corner, 2, out, 0, 3);
    // The corner is widened by half the stroke, 1, along the bisector and not stretched to a
    // miter: √0.5 on each axis.
    EXPECT_NEAR(std::fabs(out[2].x - 10), std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(out[2].x - 10, -out[2].y, 1e-5);
    // A single point does nothing.
    gxVertex2F untouched[2] = {{7, 7}, {7, 7}};
    // The count of 1 starts at offset 0, so there is no neighbour to take a direction from and the
    // output keeps its old values.
    widenPolylineToStrip(straight, 4, untouched, 0, 1);
    EXPECT_EQ(untouched[0], (gxVertex2F{7, 7}));
}

TEST(GXVertex, APointGivenAgainSharesTheVerticesOfItsTwin) {
    // A streak that records a point where it already stands (its minimum segment 0, its node at
    // rest): the repeated point has no direction of its own.
    const CGPoint paused[] = {{0, 0}, {0, 0}, {10, 0}, {10, 0}, {20, 0}, {20, 0}};
    gxVertex2F whole[12];
    // In a single call the first pair can look ahead to (10, 0), so every point gets the full
    // width.
    widenPolylineToStrip(paused, 4, whole, 0, 6);
    // One point at a time, as a fast streak does: its first two points, one place alone so far, are
    // widened to nothing, and those after take their direction from behind.
    gxVertex2F appended[12];
    widenPolylineToStrip(paused, 4, appended, 0, 2);
    // Each call widens only point n, using the points before it, and leaves the vertices already
    // written as they were.
    for (uint32_t n = 2; n < 6; ++n) widenPolylineToStrip(paused, 4, appended, n, 1);
    for (const gxVertex2F* out : {whole, appended}) {
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(out[2 * i].x, paused[i].x) << i;
            EXPECT_FLOAT_EQ(out[2 * i + 1].x, paused[i].x) << i;
            // The appended strip's first two points were widened when both stood on one place, so
            // they have width 0; the rest have the stroke's 4.
            const float width = out == appended && i < 2 ? 0 : 4;
            EXPECT_FLOAT_EQ(std::fabs(out[2 * i].y - out[2 * i + 1].y), width) << i;
        }
    }
    // A polyline standing on one point is a point.
    const CGPoint still[] = {{5, 5}, {5, 5}, {5, 5}};
    gxVertex2F point[6];
    widenPolylineToStrip(still, 4, point, 0, 3);
    for (const gxVertex2F& v : point) EXPECT_EQ(v, (gxVertex2F{5, 5}));
}

TEST(GXVertex, LinesIntersectAlongTheFirstLine) {
    // l holds the points A, B, C and D as x, y pairs. t is the position along AB, 0 at A and 1 at
    // B, and goes above 1 when the lines meet beyond B.
    const struct {
        float l[8];
        bool meet;
        float t;
    } cases[] = {
        {{0, 0, 10, 0, 5, -5, 5, 5}, true, 0.5f},
        {{0, 0, 10, 0, 20, -5, 20, 5}, true, 2.0f},  // beyond B
        {{0, 0, 0, 10, -1, 2.5f, 1, 2.5f}, true, 0.25f},
        {{0, 0, 10, 0, 0, 1, 10, 1}, false, 0},  // parallel
        {{3, 3, 3, 3, 0, 0, 1, 1}, false, 0},    // A equals B
        {{0, 0, 1, 1, 2, 2, 2, 2}, false, 0},    // C equals D
    };
    for (const auto& c : cases) {
        float t = -99;
        EXPECT_EQ(linesIntersect(c.l[0], c.l[1], c.l[2], c.l[3], c.l[4], c.l[5], c.l[6], c.l[7], &t), c.meet);
        // Without a meeting point t has no meaning, so it is left unchecked.
        if (c.meet) {
            EXPECT_NEAR(t, c.t, 1e-5);
        }
    }
}

}  // namespace
