/*
 * Checks a sprite's geometry, texture coordinates, colours and blending by reading its quad, both
 * alone and in a batch. A lone sprite keeps its vertices in its own space; a batched one writes
 * them in the batch's space into the shared atlas, at its atlasIndex, when updateTransform() runs.
 * Until then a dirty flag, passed on to the children, marks the pending move, while a colour
 * change reaches the atlas at once. The fixture supplies a straight and a premultiplied texture,
 * because blend function and vertex colours depend on the kind of alpha.
 */
#include "engine/textures/GXSprite.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/director/GXGlobals.h"
#include "engine/textures/GXSpriteBatchNode.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/textures/GXTextureAtlas.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"

namespace {

class GXSpriteTest : public gxtest::GLViewFixture {
protected:
    // The base set-up has to come first, as initialising a texture makes GL calls.
    void SetUp() override {
        GLViewFixture::SetUp();
        // 64 × 32, straight alpha (raw upload) and premultiplied (from an image with alpha).
        std::vector<uint8_t> pixels(64 * 32 * 4, 255);
        straight = base::make<GXTexture2D>();
        ASSERT_TRUE(straight->initWithData(pixels.data(), kGXPixelFormatRGBA8888, 64, 32, CGSize{64, 32}));
        // All bytes are 255, so both textures hold the same opaque white; the tests tell them
        // apart by the kind of alpha, not by content.
        auto image = host::Image::imageWithPixels(64, 32, pixels, host::ImageAlphaInfo::Last);
        premultiplied = base::make<GXTexture2D>();
        ASSERT_TRUE(premultiplied->initWithCGImage(image.get(), kGXResolutionUnknown));
    }
    base::Ref<GXTexture2D> straight, premultiplied;
};

// Bottom left, bottom right, top left, top right: the expected lists in the tests follow this
// order.
std::vector<gxTex2F> coords(const GXSprite& s) {
    const auto q = s.quad();
    return {q.bl.texCoords, q.br.texCoords, q.tl.texCoords, q.tr.texCoords};
}

// Takes a quad rather than a sprite, so it serves for quads read from an atlas too.
std::vector<gxVertex3F> corners(const gxV3F_C4B_T2F_Quad& q) {
    return {q.bl.vertices, q.br.vertices, q.tl.vertices, q.tr.vertices};
}

}  // namespace

TEST_F(GXSpriteTest, DefaultsAndFactories) {
    auto empty = base::make<GXSprite>();
    ASSERT_TRUE(empty->init());
    EXPECT_EQ(empty->texture(), nullptr);
    EXPECT_EQ(empty->contentSize(), CGSizeZero);
    EXPECT_EQ(empty->anchorPoint(), (CGPoint{0.5f, 0.5f}));
    EXPECT_EQ(empty->atlasIndex(), kGXSpriteIndexNotInitialized);
    // Without a texture the premultiplied blend applies; the straight texture below switches it to
    // GL_SRC_ALPHA.
    EXPECT_EQ(empty->blendFunc(), (gxBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_TRUE(empty->doesOpacityModifyRGB());
    EXPECT_NE(empty->shaderProgram(), nullptr);
    // The marker for a sprite outside any batch prints as the largest 32-bit unsigned number.
    EXPECT_NE(empty->description().find("| Rect = (0.00,0.00,0.00,0.00) | tag = -1 | atlasIndex = 4294967295>"),
              std::string::npos);

    auto whole = GXSprite::spriteWithTexture(straight.get());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->textureRect(), CGRectMake(0, 0, 64, 32));
    EXPECT_EQ(whole->blendFunc(), (gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_FALSE(whole->doesOpacityModifyRGB());
    // The quad starts at the sprite's own bottom left corner; neither anchor nor position enters
    // into it.
    EXPECT_EQ(corners(whole->quad()),
              (std::vector<gxVertex3F>{{0, 0, 0}, {64, 0, 0}, {0, 32, 0}, {64, 32, 0}}));

    // A factory that fails returns an empty reference, not a half-initialised sprite.
    EXPECT_FALSE(GXSprite::spriteWithFile("no-such-file.png"));
    EXPECT_FALSE(GXSprite::spriteWithCGImage(nullptr, "nothing"));
}

TEST_F(GXSpriteTest, DescriptionNamesTheSpritesOwnClass) {
    auto sprite = base::make<GXPhysicsSprite>();
    ASSERT_TRUE(sprite->init());
    // Finding the text at position 0 makes this a check of how the description starts.
    EXPECT_EQ(sprite->description().rfind("<GXPhysicsSprite = ", 0), 0u) << sprite->description();
}

TEST_F(GXSpriteTest, TrimmedFrameOffsetsAndFlips) {
    // A 20 × 10 region trimmed from 30 × 30, its centre 2 right and 3 down of the untrimmed one.
    auto frame = GXSpriteFrame::frameWithTexture(straight.get(), CGRectMake(4, 2, 20, 10), false, CGPoint{2, -3},
                                                 CGSize{30, 30});
    auto sprite = GXSprite::spriteWithSpriteFrame(frame.get());
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->contentSize(), (CGSize{30, 30}));
    // Half the trimmed margin plus the frame's offset: x is (30 - 20) / 2 + 2 = 7, y is (30 - 10)
    // / 2 - 3 = 7.
    EXPECT_EQ(sprite->offsetPosition(), (CGPoint{7, 7}));
    EXPECT_EQ(corners(sprite->quad()),
              (std::vector<gxVertex3F>{{7, 7, 0}, {27, 7, 0}, {7, 17, 0}, {27, 17, 0}}));
    EXPECT_TRUE(sprite->isFrameDisplayed(frame.get()));

    // A flip negates the offset on its axis: x becomes 5 - 2 = 3, and with the vertical flip y
    // becomes 10 + 3 = 13.
    sprite->setFlipX(true);
    EXPECT_EQ(sprite->offsetPosition(), (CGPoint{3, 7}));
    sprite->setFlipY(true);
    EXPECT_EQ(sprite->offsetPosition(), (CGPoint{3, 13}));

    // The frame handed back carries the offset as it was given, (2, -3), although both flips are
    // on.
    const auto shown = sprite->displayFrame();
    EXPECT_EQ(shown->rect(), CGRectMake(4, 2, 20, 10));
    EXPECT_EQ(shown->offset(), (CGPoint{2, -3}));
    EXPECT_EQ(shown->originalSize(), (CGSize{30, 30}));
    EXPECT_TRUE(sprite->isFrameDisplayed(shown.get()));
    auto other = GXSpriteFrame::frameWithTexture(straight.get(), CGRectMake(4, 2, 20, 10));
    EXPECT_FALSE(sprite->isFrameDisplayed(other.get())) << "the offset differs";
}

TEST_F(GXSpriteTest, TextureCoordinatesFollowRotationAndFlips) {
    // Rect (8, 4, 16, 8) of the 64 × 32 texture; a rotated rect spans height × width in the texture.
    const float l = 8 / 64.f, r = 24 / 64.f, t = 4 / 32.f, b = 12 / 32.f;  // not rotated
    // The 16 × 8 rect lies in the texture 8 wide and 16 high, so its right edge is 8 + 8 = 16 and
    // its bottom edge 4 + 16 = 20.
    const float rl = 8 / 64.f, rr = 16 / 64.f, rt = 4 / 32.f, rb = 20 / 32.f;  // rotated
    using C = std::vector<gxTex2F>;
    // In a rotated region the picture's top edge runs down the right side, so the top left corner
    // reads (rr, rt) and the top right one (rr, rb).
    const struct {
        bool rotated, flipX, flipY;
        C expected;  // bl, br, tl, tr
    } cases[] = {
        {false, false, false, C{{l, b}, {r, b}, {l, t}, {r, t}}},
        {false, true, false, C{{r, b}, {l, b}, {r, t}, {l, t}}},
        {false, false, true, C{{l, t}, {r, t}, {l, b}, {r, b}}},
        {true, false, false, C{{rl, rt}, {rl, rb}, {rr, rt}, {rr, rb}}},
        // Turned by 90 degrees, a horizontal flip swaps top and bottom, a vertical one left and right.
        {true, true, false, C{{rl, rb}, {rl, rt}, {rr, rb}, {rr, rt}}},
        {true, false, true, C{{rr, rt}, {rr, rb}, {rl, rt}, {rl, rb}}},
    };
    for (const auto& c : cases) {
        // A new sprite for each row keeps the flips of one case out of the next.
        auto sprite = base::make<GXSprite>();
        ASSERT_TRUE(sprite->initWithTexture(straight.get(), CGRectMake(8, 4, 16, 8), c.rotated));
        sprite->setFlipX(c.flipX);
        sprite->setFlipY(c.flipY);
        EXPECT_EQ(coords(*sprite), c.expected) << c.rotated << c.flipX << c.flipY;
    }
}

TEST_F(GXSpriteTest, VertexColoursFromColourOpacityAndAlphaKind) {
    auto pre = GXSprite::spriteWithTexture(premultiplied.get());
    auto plain = GXSprite::spriteWithTexture(straight.get());
    EXPECT_TRUE(pre->doesOpacityModifyRGB());
    // Premultiplied colours are scaled by opacity: 255 * 128 / 255 = 128 in each channel. With
    // straight alpha only the alpha channel changes.
    pre->setOpacity(128);
    plain->setOpacity(128);
    EXPECT_EQ(pre->quad().tl.colors, (gxColor4B{128, 128, 128, 128}));
    EXPECT_EQ(plain->quad().br.colors, (gxColor4B{255, 255, 255, 128}));

    pre->setColor({255, 128, 0});
    // Green is 128 * 128 / 255, about 64.3, stored as 64.
    EXPECT_EQ(pre->quad().bl.colors, (gxColor4B{128, 64, 0, 128}));
    // Turning the scaling off brings the plain colour back at once, without setting the colour
    // again.
    pre->setOpacityModifyRGB(false);
    EXPECT_EQ(pre->quad().bl.colors, (gxColor4B{255, 128, 0, 128}));

    // Cascading: the child draws with its displayed values.
    auto parent = GXSprite::spriteWithTexture(straight.get());
    auto child = GXSprite::spriteWithTexture(straight.get());
    parent->addChild(child.get());
    parent->setCascadeOpacityEnabled(true);
    parent->setCascadeColorEnabled(true);
    parent->setOpacity(128);
    parent->setColor({255, 128, 0});
    child->setColor({200, 200, 200});
    EXPECT_EQ(child->quad().tr.colors, (gxColor4B{200, 200, 200, 128})) << "its own colour until the parent's changes";
    // Setting the same colour again still pushes it down: the child's 200 in each channel becomes
    // 200 * 255 / 255 = 200, 200 * 128 / 255 = 100 and 0.
    parent->setColor({255, 128, 0});
    EXPECT_EQ(child->quad().tr.colors, (gxColor4B{200, 100, 0, 128}));
}

TEST_F(GXSpriteTest, InitialisedAgainWithItsTextureBlendsAsAFreshSprite) {
    // The initialiser resets the blend to the premultiplied one; the texture must set it again,
    // also when it is the texture the sprite already shows.
    for (GXTexture2D* texture : {straight.get(), premultiplied.get()}) {
        auto fresh = GXSprite::spriteWithTexture(texture);
        auto again = GXSprite::spriteWithTexture(texture);
        ASSERT_TRUE(again->initWithTexture(texture));
        EXPECT_EQ(again->blendFunc(), fresh->blendFunc());
        EXPECT_EQ(again->doesOpacityModifyRGB(), fresh->doesOpacityModifyRGB());
        // At full opacity white has the same vertex colour with either kind of alpha; 128 brings a
        // difference out.
        fresh->setOpacity(128);
        again->setOpacity(128);
        EXPECT_EQ(again->quad().tl.colors, fresh->quad().tl.colors);
    }
    // The sprite as the texture's last holder keeps it through its own initialiser.
    std::vector<uint8_t> pixels(4 * 4 * 4, 255);
    auto only = base::make<GXTexture2D>();
    ASSERT_TRUE(only->initWithData(pixels.data(), kGXPixelFormatRGBA8888, 4, 4, CGSize{4, 4}));
    auto sprite = GXSprite::spriteWithTexture(only.get());
    only = nullptr;
    // The argument is a bare pointer to a texture that only the sprite holds. Were the initialiser
    // to release its old texture before retaining the new one, the pointer would dangle.
    ASSERT_TRUE(sprite->initWithTexture(sprite->texture()));
    EXPECT_EQ(sprite->texture()->pixelsWide(), 4u);
}

TEST_F(GXSpriteTest, DrawsOneQuadThroughTheStateCache) {
    auto sprite = GXSprite::spriteWithTexture(straight.get());
    // The counter is global, so it is cleared right before the one draw to be counted.
    gxResetDrawCount();
    sprite->draw();
    EXPECT_EQ(gxDrawCount(), 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GXSpriteTest, BatchedSpritesWriteTheirQuadInTheBatchSpace) {
    // Room for four quads: sprite, child, lone and late.
    auto batch = GXSpriteBatchNode::batchNodeWithTexture(straight.get(), 4);
    GXTextureAtlas* atlas = batch->textureAtlas();
    auto sprite = GXSprite::spriteWithTexture(straight.get(), CGRectMake(0, 0, 10, 10));
    auto child = GXSprite::spriteWithTexture(straight.get(), CGRectMake(0, 0, 4, 4));
    sprite->addChild(child.get());
    // Adding the parent brings in its existing child as well, so both receive an index here.
    batch->addChild(sprite.get());
    ASSERT_EQ(sprite->atlasIndex(), 0u);
    ASSERT_EQ(child->atlasIndex(), 1u);

    // Moving only marks the sprites; the atlas keeps the old vertices until updateTransform().
    sprite->setPosition(CGPoint{100, 50});
    EXPECT_TRUE(sprite->isDirty());
    EXPECT_TRUE(child->isDirty()) << "children are marked with the parent";
    sprite->setDirty(false);
    sprite->setPosition(CGPoint{100, 50});
    EXPECT_FALSE(sprite->isDirty()) << "marked once until its quad is written";

    // Restores the mark cleared by hand above, so that the update has a move to write. Updating
    // the parent also writes the child's quad.
    sprite->setDirty(true);
    sprite->updateTransform();
    EXPECT_FALSE(sprite->isDirty());
    EXPECT_FALSE(child->isDirty());
    // Anchor (0.5, 0.5) of a 10 × 10 sprite at (100, 50): corners from (95, 45).
    EXPECT_EQ(corners(atlas->quadsForReading()[0]),
              (std::vector<gxVertex3F>{{95, 45, 0}, {105, 45, 0}, {95, 55, 0}, {105, 55, 0}}));
    // The child's (0, 0) is its parent's (0, 0) minus its own anchor offset (2, 2).
    EXPECT_EQ(atlas->quadsForReading()[1].bl.vertices, (gxVertex3F{93, 43, 0}));

    // Inside an invisible batched sprite a child's quad collapses.
    sprite->setVisible(false);
    EXPECT_TRUE(sprite->isDirty());
    EXPECT_TRUE(child->isDirty());
    sprite->updateTransform();
    // The quad keeps its place in the atlas, but with all corners on one point it covers no area.
    EXPECT_EQ(corners(atlas->quadsForReading()[1]), (std::vector<gxVertex3F>(4, gxVertex3F{0, 0, 0})));

    // A colour change of a batched sprite goes straight into the atlas.
    sprite->setOpacity(10);
    // Read without an updateTransform() in between.
    EXPECT_EQ(atlas->quadsForReading()[0].tl.colors.a, 10);

    // Out of the batch, the sprite's quad returns to its own space, from (0, 0) instead of (95,
    // 45).
    sprite->setBatchNode(nullptr);
    EXPECT_EQ(sprite->atlasIndex(), kGXSpriteIndexNotInitialized);
    EXPECT_EQ(corners(sprite->quad()), (std::vector<gxVertex3F>{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {10, 10, 0}}));

    // A sprite placed while it had no children gains one later: the child builds on where its parent
    // stands in the batch, not on where it stood when it had children before.
    auto lone = GXSprite::spriteWithTexture(straight.get(), CGRectMake(0, 0, 10, 10));
    batch->addChild(lone.get());
    lone->setPosition(CGPoint{200, 100});
    // This first update runs while the sprite has no children, so the position needed by a later
    // child must still be available afterwards.
    lone->updateTransform();
    auto late = GXSprite::spriteWithTexture(straight.get(), CGRectMake(0, 0, 4, 4));
    lone->addChild(late.get());
    lone->updateTransform();
    // The parent's corner is (200 - 5, 100 - 5) = (195, 95); less the child's anchor offset (2, 2)
    // that gives (193, 93).
    EXPECT_EQ(atlas->quadsForReading()[late->atlasIndex()].bl.vertices, (gxVertex3F{193, 93, 0}));

    auto physics = base::make<GXPhysicsSprite>();
    ASSERT_TRUE(physics->init());
    // This class reports dirty right after init(), with no batch and no move.
    EXPECT_TRUE(physics->isDirty());
}
