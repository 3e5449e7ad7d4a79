#include "engine/textures/GXSpriteBatchNode.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/text/Log.h"
#include "engine/director/GXDirector.h"
#include "engine/director/GXGlobals.h"
#include "engine/math/MatrixStack.h"
#include "engine/scene/GXNodeGrid.h"
#include "engine/scene/GXScene.h"
#include "engine/textures/GXSprite.h"
#include "engine/textures/GXSpriteFrame.h"
#include "engine/textures/testing/GXTextureTesting.h"
#include "host/Image.h"
#include "host/Screenshot.h"

namespace {

base::Ref<GXTexture2D> whiteTexture(int size = 8) {
    std::vector<uint8_t> pixels(size_t(size) * size * 4, 255);
    auto image = host::Image::imageWithPixels(size, size, std::move(pixels), host::ImageAlphaInfo::Last);
    auto texture = base::make<GXTexture2D>();
    if (!texture->initWithCGImage(image.get(), kGXResolutionUnknown)) return nullptr;
    texture->setAliasTexParameters();
    return texture;
}

class GXSpriteBatchNodeTest : public gxtest::GLViewFixture {
protected:
    void SetUp() override {
        GLViewFixture::SetUp();
        texture = whiteTexture();
        ASSERT_TRUE(texture);
        batch = GXSpriteBatchNode::batchNodeWithTexture(texture.get());
        ASSERT_TRUE(batch);
    }

public:
    // A sprite of the batch's texture whose tag names it and whose colour (red = tag) marks its quad.
    GXSprite* add(GXNode* parent, int32_t tag, int32_t z) {
        auto sprite = GXSprite::spriteWithTexture(texture.get());
        sprite->setColor({uint8_t(tag), 0, 0});
        parent->addChild(sprite.get(), z, tag);
        return sprite.get();
    }

    // The tags in atlas order after the batch sorted itself; checks that every sprite's index is its
    // position and that the quad at that position is its own.
    std::vector<int32_t> atlasOrder() {
        batch->sortAllChildren();
        std::vector<int32_t> tags;
        GXTextureAtlas* atlas = batch->textureAtlas();
        EXPECT_EQ(atlas->totalQuads(), batch->descendants()->count());
        uint32_t i = 0;
        for (base::Object* object : *batch->descendants()) {
            auto* sprite = static_cast<GXSprite*>(object);
            EXPECT_EQ(sprite->atlasIndex(), i) << "tag " << sprite->tag();
            EXPECT_EQ(sprite->batchNode(), batch.get());
            if (i < atlas->totalQuads()) {
                EXPECT_EQ(atlas->quadsForReading()[i].bl.colors.r, uint8_t(sprite->tag())) << "quad " << i;
            }
            tags.push_back(sprite->tag());
            ++i;
        }
        return tags;
    }

    base::Ref<GXTexture2D> texture;
    base::Ref<GXSpriteBatchNode> batch;
};

using Tags = std::vector<int32_t>;

}  // namespace

TEST_F(GXSpriteBatchNodeTest, AtlasFollowsDrawingOrder) {
    const struct {
        const char* name;
        std::function<void(GXSpriteBatchNodeTest&, GXSpriteBatchNode*)> build;
        Tags order;
    } cases[] = {
        {"negative z first", [](auto& t, auto* b) { t.add(b, 1, 0); t.add(b, 2, -1); }, {2, 1}},
        {"ties keep arrival", [](auto& t, auto* b) { t.add(b, 1, 1); t.add(b, 2, 0); t.add(b, 3, 1); t.add(b, 4, 0); },
         {2, 4, 1, 3}},
        {"a parent between its negative and other children",
         [](auto& t, auto* b) {
             GXSprite* p = t.add(b, 1, 0);
             t.add(p, 2, 1); t.add(p, 3, -1);
         },
         {3, 1, 2}},
        {"a parent after children that are all negative",
         [](auto& t, auto* b) {
             GXSprite* p = t.add(b, 1, 0);
             t.add(p, 2, -1); t.add(p, 3, -2);
         },
         {3, 2, 1}},
        {"a subtree built before it joins",
         [](auto& t, auto* b) {
             t.add(b, 9, 5);
             auto root = GXSprite::spriteWithTexture(t.texture.get());
             root->setColor({1, 0, 0});
             t.add(root.get(), 2, 0);
             GXSprite* under = t.add(root.get(), 3, -1);
             t.add(under, 4, 1);
             b->addChild(root.get(), 0, 1);
         },
         {3, 4, 1, 2, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        batch->removeAllChildrenWithCleanup(true);
        EXPECT_EQ(batch->textureAtlas()->totalQuads(), 0u);
        c.build(*this, batch.get());
        EXPECT_EQ(atlasOrder(), c.order);
    }
}

TEST_F(GXSpriteBatchNodeTest, ReorderAndRemovalKeepIndices) {
    GXSprite* a = add(batch.get(), 1, 0);
    GXSprite* b = add(batch.get(), 2, 0);
    add(b, 3, -1);
    add(b, 4, 1);
    GXSprite* c = add(batch.get(), 5, 0);
    ASSERT_EQ(atlasOrder(), (Tags{1, 3, 2, 4, 5}));

    batch->reorderChild(c, -1);
    EXPECT_EQ(atlasOrder(), (Tags{5, 1, 3, 2, 4}));
    b->reorderChild(b->getChildByTag(4), -2);
    EXPECT_EQ(atlasOrder(), (Tags{5, 1, 4, 3, 2})) << "a sprite's reorder re-sorts the batch";

    // Removing a sprite with two children takes three quads; later ones move down by three.
    GXSprite* d = add(batch.get(), 6, 1);
    ASSERT_EQ(atlasOrder(), (Tags{5, 1, 4, 3, 2, 6}));
    base::Ref<GXSprite> removed(b);
    batch->removeChild(b, true);
    EXPECT_EQ(atlasOrder(), (Tags{5, 1, 6}));
    EXPECT_EQ(d->atlasIndex(), 2u);
    EXPECT_EQ(removed->batchNode(), nullptr);
    EXPECT_EQ(removed->atlasIndex(), kGXSpriteIndexNotInitialized);
    EXPECT_EQ(static_cast<GXSprite*>(removed->children()->objectAtIndex(0))->batchNode(), nullptr)
        << "children leave the batch with their parent";

    // A child removed from a batched sprite, and a child removed by index.
    GXSprite* e = add(a, 7, 1);
    ASSERT_EQ(atlasOrder(), (Tags{5, 1, 7, 6}));
    e->removeFromParent();
    EXPECT_EQ(atlasOrder(), (Tags{5, 1, 6}));
    batch->removeChildAtIndex(0, true);  // children are sorted: the z −1 sprite
    EXPECT_EQ(atlasOrder(), (Tags{1, 6}));

    // A sprite that is not the batch's child changes nothing.
    auto stranger = GXSprite::spriteWithTexture(texture.get());
    batch->removeChild(stranger.get(), true);
    EXPECT_EQ(atlasOrder(), (Tags{1, 6}));

    // A batched sprite dropping all its children takes their whole subtrees out of the atlas.
    GXSprite* f = add(a, 8, -1);
    add(f, 9, 1);
    add(a, 10, 1);
    ASSERT_EQ(atlasOrder(), (Tags{8, 9, 1, 10, 6}));
    base::Ref<GXSprite> grandchildHolder(f);
    a->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(atlasOrder(), (Tags{1, 6}));
    EXPECT_EQ(f->batchNode(), nullptr);
    EXPECT_EQ(static_cast<GXSprite*>(f->children()->objectAtIndex(0))->batchNode(), nullptr);
    EXPECT_EQ(a->children() ? a->children()->count() : 0u, 0u);
}

TEST_F(GXSpriteBatchNodeTest, InsertAndRebuildPlaceSpritesByTheirSiblings) {
    GXSprite* p = add(batch.get(), 1, 0);
    add(p, 2, -1);
    add(p, 3, 1);
    ASSERT_EQ(atlasOrder(), (Tags{2, 1, 3}));
    EXPECT_EQ(batch->atlasIndexForChild(p, 0), 0u);
    EXPECT_EQ(batch->highestAtlasIndexInChild(p), 2u);
    EXPECT_EQ(batch->lowestAtlasIndexInChild(p), 0u);

    // insertChild: a sprite already among the batch's children goes after its previous sibling's subtree.
    auto q = GXSprite::spriteWithTexture(texture.get());
    q->setColor({4, 0, 0});
    q->setTag(4);
    auto qChild = GXSprite::spriteWithTexture(texture.get());
    qChild->setColor({5, 0, 0});
    q->addChild(qChild.get(), -1, 5);
    batch->GXNode::addChild(q.get(), 2, 4);
    batch->insertChild(q.get(), batch->atlasIndexForChild(q.get(), 2));
    // Its negative first child takes the parent's index and pushes the parent on.
    EXPECT_EQ(qChild->atlasIndex(), 3u);
    EXPECT_EQ(q->atlasIndex(), 4u);
    EXPECT_EQ(atlasOrder(), (Tags{2, 1, 3, 5, 4}));

    // An index past the last quad places the sprite last, and its index says so: removing it takes its
    // own quad, not nothing.
    auto last = GXSprite::spriteWithTexture(texture.get());
    last->setColor({6, 0, 0});
    batch->GXNode::addChild(last.get(), 3, 6);
    batch->insertChild(last.get(), 99);
    EXPECT_EQ(last->atlasIndex(), 5u);
    batch->removeChild(last.get(), true);
    EXPECT_EQ(atlasOrder(), (Tags{2, 1, 3, 5, 4}));

    // Renumbering in drawing order gives the same indices.
    for (base::Object* object : *batch->descendants()) static_cast<GXSprite*>(object)->setAtlasIndex(99);
    EXPECT_EQ(batch->rebuildIndexInOrder(batch.get(), 0), 5u);
    EXPECT_EQ(atlasOrder(), (Tags{2, 1, 3, 5, 4}));
}

TEST_F(GXSpriteBatchNodeTest, SubclassQuadWritersPutTheSpritesWholeQuadInTheAtlas) {
    // As labels and tile layers use them: sprites of their own, placed at indices they choose.
    auto sprite = [this](uint8_t red, CGRect rect) {
        auto made = GXSprite::spriteWithTexture(texture.get(), rect);
        made->setColor({red, 0, 0});
        made->setPosition({10, 20});
        return made;
    };
    auto a = sprite(7, {0, 0, 4, 4});
    auto b = sprite(9, {4, 4, 4, 4});
    auto c = sprite(11, {0, 4, 4, 4});
    batch->insertQuadFromSprite(a.get(), 0);
    batch->updateQuadFromSprite(b.get(), 0);  // takes over a's quad
    batch->updateQuadFromSprite(c.get(), 1);  // a quad no one wrote before
    GXTextureAtlas* atlas = batch->textureAtlas();
    ASSERT_EQ(atlas->totalQuads(), 2u);
    for (const auto& [index, placed] : {std::pair{0u, b.get()}, std::pair{1u, c.get()}}) {
        const gxV3F_C4B_T2F_Quad& quad = atlas->quadsForReading()[index];
        const gxV3F_C4B_T2F_Quad own = placed->quad();
        EXPECT_EQ(quad.bl.colors, own.bl.colors) << index;
        EXPECT_EQ(quad.tr.colors, own.tr.colors) << index;
        EXPECT_TRUE(quad.bl.texCoords == own.bl.texCoords && quad.tr.texCoords == own.tr.texCoords) << index;
        EXPECT_EQ(quad.bl.vertices.x, 8.0f) << index;  // the position less half the 4-point rect
    }
}

TEST_F(GXSpriteBatchNodeTest, GrowsByAThirdAndRefusesWhatItCannotDraw) {
    // A bare batch has an empty texture (straight alpha) and no room; it grows from nothing.
    auto bare = base::make<GXSpriteBatchNode>();
    ASSERT_TRUE(bare->init());
    EXPECT_EQ(bare->textureAtlas()->capacity(), 0u);
    EXPECT_EQ(bare->blendFunc(), (gxBlendFunc{GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(batch->blendFunc(), (gxBlendFunc{GL_ONE, GL_ONE_MINUS_SRC_ALPHA}));
    auto blank = base::make<GXSprite>();
    ASSERT_TRUE(blank->init());
    bare->addChild(blank.get());
    EXPECT_EQ(bare->textureAtlas()->capacity(), 1u);
    EXPECT_EQ(blank->atlasIndex(), 0u);

    for (int i = 0; i < 29; ++i) add(batch.get(), i, 0);
    EXPECT_EQ(batch->textureAtlas()->capacity(), 29u);
    add(batch.get(), 29, 0);
    EXPECT_EQ(batch->textureAtlas()->capacity(), 40u);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 30u);

    base::LogCapture log;
    auto other = GXSprite::spriteWithTexture(whiteTexture().get());
    auto plain = GXNode::node();
    const uint32_t before = batch->textureAtlas()->totalQuads();
    batch->addChild(other.get());
    batch->addChild(plain.get());
    static_cast<GXSprite*>(batch->children()->objectAtIndex(0))->addChild(other.get());
    EXPECT_EQ(other->parent(), nullptr);
    EXPECT_EQ(plain->parent(), nullptr);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), before);
    EXPECT_TRUE(log.contains("only sprites of the batch's texture"));

    // A child that already has a parent is refused by the node, and takes no quad either.
    GXSprite* first = static_cast<GXSprite*>(batch->children()->objectAtIndex(0));
    static_cast<GXSprite*>(batch->children()->objectAtIndex(1))->addChild(first);
    batch->addChild(first);
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), before);
    EXPECT_EQ(batch->descendants()->count(), before);
}

TEST_F(GXSpriteBatchNodeTest, DrawsEverySpriteWithOneCall) {
    GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    gxResetDrawCount();
    batch->visit();
    EXPECT_EQ(gxDrawCount(), 0u) << "an empty batch draws nothing";

    for (int i = 0; i < 12; ++i) {
        GXSprite* s = add(batch.get(), i, i % 3 - 1);
        s->setPosition(CGPoint{float(i * 4), float(i * 3)});
        if (i % 4 == 0) add(s, 100 + i, 1);
    }
    gxResetDrawCount();
    batch->visit();
    EXPECT_EQ(gxDrawCount(), 1u);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The visit wrote every dirty quad in the batch's space.
    const GXSprite* s3 = static_cast<GXSprite*>(batch->getChildByTag(3));
    EXPECT_EQ(batch->textureAtlas()->quadsForReading()[s3->atlasIndex()].bl.vertices, (gxVertex3F{8, 5, 0}));
    EXPECT_FALSE(s3->isDirty());
}

TEST_F(GXSpriteBatchNodeTest, SpritesOutlivingTheirBatchDrawOnTheirOwn) {
    GXSprite* s = add(batch.get(), 1, 0);
    base::Ref<GXSprite> kept(s);
    batch->removeAllChildrenWithCleanup(true);
    EXPECT_EQ(kept->batchNode(), nullptr);
    EXPECT_EQ(batch->descendants()->count(), 0u);

    // A sprite held elsewhere while the batch goes away is detached, not left pointing at it.
    auto other = GXSpriteBatchNode::batchNodeWithTexture(texture.get());
    other->addChild(kept.get());
    ASSERT_EQ(kept->batchNode(), other.get());
    other = nullptr;
    EXPECT_EQ(kept->batchNode(), nullptr);
    EXPECT_EQ(kept->textureAtlas(), nullptr);
    EXPECT_EQ(kept->parent(), nullptr);
}

TEST_F(GXSpriteBatchNodeTest, ABatchedSceneLooksLikeTheUnbatchedOne) {
    GXDirector* director = GXDirector::sharedDirector();
    director->setProjection(kGXDirectorProjection2D);

    // The unbatched z-order scene of the sprite pictures, built under a batch of the same texture.
    auto scene = GXScene::node();
    auto zBatch = GXSpriteBatchNode::batchNodeWithTexture(texture.get());
    scene->addChild(zBatch.get());
    auto place = [&](GXNode* parent, CGPoint at, float scale, int32_t z, gxColor3B color) {
        auto sprite = GXSprite::spriteWithTexture(texture.get());
        sprite->setPosition(at);
        sprite->setScale(scale);
        parent->addChild(sprite.get(), z);
        sprite->setColor(color);
        return sprite.get();
    };
    GXSprite* parent = place(zBatch.get(), {32, 32}, 3, 0, {128, 128, 128});
    place(parent, {8, 8}, 0.75f, 1, {0, 255, 0});
    place(parent, {0, 0}, 0.75f, -1, {255, 0, 0});
    place(parent, {6, 6}, 0.75f, 0, {0, 0, 255});

    director->runWithScene(scene.get());
    director->drawScene();
    EXPECT_EQ(zBatch->descendants()->count(), 4u);
    auto image = host::Screenshot::imageOfSurface(*view->surface());
    ASSERT_TRUE(image);
    const std::vector<uint8_t>& pixels = image->pixels();

    const std::string path = std::string(GX_TEXTURES_TESTDATA) + "/sprite_z_order.png";
    std::string error;
    auto golden = host::Image::imageWithContentsOfFile(path, &error);
    ASSERT_TRUE(golden) << path << ": " << error;
    const size_t off = gxtest::pixelsDiffering(pixels, golden->pixels());
    EXPECT_LE(off, pixels.size() / 4 / 200) << off << " pixels differ from the unbatched picture";
}

// The older batch-node names make a sprite of the batch's texture that is already in batch mode.
namespace {

// A grid that, as a real one does, starts its drawing from an identity model-view; it logs its calls.
class StandInGrid : public GXNodeGrid {
public:
    [[nodiscard]] bool active() const override { return _active; }
    void setActive(bool active) override { _active = active; }
    void beforeDraw() override {
        log.push_back("before");
        matrixMode(MX_MODELVIEW);
        matrixLoadIdentity();
    }
    void afterDraw(GXNode* target) override { log.push_back(target ? "after " + std::to_string(target->tag()) : "after"); }
    std::vector<std::string> log;

private:
    bool _active = true;
};

// Logs where its draw happens: the model-view's translation.
class WhereDrawnBatch : public GXSpriteBatchNode {
public:
    void draw() override {
        const mxMat4* top = matrixTop(MX_MODELVIEW);
        drawnAt.push_back(CGPoint{top->mat[12], top->mat[13]});
        GXSpriteBatchNode::draw();
    }
    std::vector<CGPoint> drawnAt;
};

}  // namespace

TEST_F(GXSpriteBatchNodeTest, AGridOnABatchDrawsWithItsAncestorsTransformsAgain) {
    auto parent = GXNode::node();
    parent->setPosition(CGPoint{100, 50});
    auto batch = base::make<WhereDrawnBatch>();
    ASSERT_TRUE(batch->initWithTexture(texture.get(), 4));
    batch->setTag(7);
    batch->setPosition(CGPoint{10, 20});
    parent->addChild(batch.get());
    add(batch.get(), 1, 0);
    auto grid = base::make<StandInGrid>();
    batch->setGrid(grid.get());

    matrixMode(MX_MODELVIEW);
    matrixPush();
    matrixLoadIdentity();
    parent->visit();
    grid->setActive(false);
    parent->visit();
    matrixPop();

    ASSERT_EQ(batch->drawnAt.size(), 2u);
    EXPECT_EQ(batch->drawnAt[0], (CGPoint{110, 70})) << "the parent's move applied again after the grid's reset";
    EXPECT_EQ(batch->drawnAt[1], (CGPoint{110, 70}));
    EXPECT_EQ(grid->log, (std::vector<std::string>{"before", "after 7"})) << "an inactive grid is left alone";
    batch->setGrid(nullptr);
}

TEST_F(GXSpriteBatchNodeTest, OlderBatchNodeNamesMakeABatchedSprite) {
    auto sprite = GXSprite::spriteWithBatchNode(batch.get(), CGRectMake(0, 0, 4, 4));
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->texture(), texture.get());
    EXPECT_EQ(sprite->batchNode(), batch.get());
    EXPECT_EQ(sprite->contentSize(), (CGSize{4, 4}));
    batch->addChild(sprite.get());
    EXPECT_EQ(batch->textureAtlas()->totalQuads(), 1u);
    EXPECT_FALSE(GXSprite::spriteWithBatchNode(nullptr, CGRectMake(0, 0, 4, 4)));
    const auto frame = sprite->displayedFrame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->texture(), texture.get());
    EXPECT_EQ(frame->rect(), CGRectMake(0, 0, 4, 4));
}

namespace {

// Where a batched child's quad should stand: its own corners through its transform to the batch.
void expectPlaced(GXSpriteBatchNode* batch, GXSprite* sprite) {
    const gxV3F_C4B_T2F_Quad& quad = batch->textureAtlas()->quadsForReading()[sprite->atlasIndex()];
    const CGAffineTransform t = sprite->nodeToParentTransform();
    const CGPoint o = sprite->offsetPosition();
    const CGSize size = sprite->textureRect().size;
    const CGPoint own[4] = {o, {o.x + size.width, o.y}, {o.x, o.y + size.height}, {o.x + size.width, o.y + size.height}};
    const gxVertex3F placed[4] = {quad.bl.vertices, quad.br.vertices, quad.tl.vertices, quad.tr.vertices};
    for (int i = 0; i < 4; ++i) {
        const CGPoint expected = CGPointApplyAffineTransform(own[i], t);
        EXPECT_NEAR(placed[i].x, expected.x, 1e-4) << "tag " << sprite->tag() << " corner " << i;
        EXPECT_NEAR(placed[i].y, expected.y, 1e-4) << "tag " << sprite->tag() << " corner " << i;
        EXPECT_EQ(placed[i].z, sprite->vertexZ());
    }
}

// Where the first corner of a child of a batched sprite should stand: built on its parent's transform.
void expectChildPlaced(GXSpriteBatchNode* batch, GXSprite* child) {
    const CGAffineTransform toBatch =
        CGAffineTransformConcat(child->nodeToParentTransform(), child->parent()->nodeToParentTransform());
    const gxVertex3F corner = batch->textureAtlas()->quadsForReading()[child->atlasIndex()].bl.vertices;
    const CGPoint expected = CGPointApplyAffineTransform(CGPointZero, toBatch);
    EXPECT_NEAR(corner.x, expected.x, 1e-4) << "the child";
    EXPECT_NEAR(corner.y, expected.y, 1e-4) << "the child";
}

}  // namespace

// Moving plain children is followed from the batch's own copy of their positions; every other change
// (reorder, removal, more children, scale, anchor rule, z, flip, a child of their own) still lands.
TEST_F(GXSpriteBatchNodeTest, MovedSpritesDrawWhereTheyStandThroughEveryOtherChange) {
    GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    std::vector<GXSprite*> sprites;
    for (int i = 0; i < 3; ++i) sprites.push_back(add(batch.get(), i + 1, 0));
    GXSprite* a = sprites[0];
    GXSprite* b = sprites[1];
    float step = 0;
    auto moveAllAndDraw = [&] {
        step += 1;
        for (size_t i = 0; i < sprites.size(); ++i) sprites[i]->setPosition(CGPoint{10 * step + float(i), 5 * step});
        batch->visit();
        for (GXSprite* sprite : sprites) {
            expectPlaced(batch.get(), sprite);
            EXPECT_FALSE(sprite->isDirty()) << "tag " << sprite->tag();
        }
    };
    moveAllAndDraw();
    EXPECT_TRUE(a->isPositionWatched()) << "a plain child is placed from its position after its first draw";
    a->setPosition(CGPoint{1, 2});
    EXPECT_TRUE(a->isDirty()) << "a move of a watched sprite still shows until drawn";
    moveAllAndDraw();

    batch->reorderChild(a, 2);  // a's quad and slot move behind the others
    moveAllAndDraw();
    EXPECT_EQ(a->atlasIndex(), 2u);

    a->setScale(2);
    b->setRotation(30);
    moveAllAndDraw();
    a->setIgnoreAnchorPointForPosition(true);
    b->setVertexZ(3);
    moveAllAndDraw();
    b->setAnchorPoint(CGPoint{0, 1});
    moveAllAndDraw();

    // Flipping writes the texture coordinates as well as the corners.
    a->setFlipX(true);
    moveAllAndDraw();
    const gxV3F_C4B_T2F_Quad& flipped = batch->textureAtlas()->quadsForReading()[a->atlasIndex()];
    EXPECT_EQ(flipped.bl.texCoords.u, 1.0f);
    EXPECT_EQ(flipped.br.texCoords.u, 0.0f);

    // A child of a watched sprite builds on where its parent stands.
    GXSprite* child = add(b, 9, 0);
    child->setPosition(CGPoint{4, 4});
    moveAllAndDraw();
    EXPECT_FALSE(b->isPositionWatched());
    const CGAffineTransform toBatch = CGAffineTransformConcat(child->nodeToParentTransform(), b->nodeToParentTransform());
    const gxVertex3F childCorner = batch->textureAtlas()->quadsForReading()[child->atlasIndex()].bl.vertices;
    const CGPoint expectedCorner = CGPointApplyAffineTransform(CGPointZero, toBatch);
    EXPECT_NEAR(childCorner.x, expectedCorner.x, 1e-4);
    EXPECT_NEAR(childCorner.y, expectedCorner.y, 1e-4);

    // More children than the batch kept places for, then one taken away while still referenced.
    for (int i = 0; i < 40; ++i) sprites.push_back(add(batch.get(), 20 + i, i % 3 - 1));
    moveAllAndDraw();
    base::Ref<GXSprite> removed(a);
    batch->removeChild(a, true);
    sprites.erase(sprites.begin());
    EXPECT_FALSE(removed->isPositionWatched());
    removed->setPosition(CGPoint{7, 7});
    moveAllAndDraw();

    // Sprites that outlive their batch stop being followed.
    base::Ref<GXSprite> survivor(sprites.back());
    batch = nullptr;
    EXPECT_FALSE(survivor->isPositionWatched());
    survivor->setPosition(CGPoint{3, 3});
    EXPECT_EQ(survivor->position(), (CGPoint{3, 3}));
}

// Changing where the anchor point puts a batched sprite (the point, the size it is a fraction of, or whether the
// position counts from it) rewrites its quad at the next draw, however the sprite is placed: a watched plain child, a sprite
// with a child of its own (and that child, which builds on it), or one that the batch does not watch.
TEST_F(GXSpriteBatchNodeTest, AnchorChangesMoveTheQuad) {
    const std::vector<std::pair<const char*, std::function<void(GXSprite*)>>> changes = {
        {"anchor point", [](GXSprite* s) { s->setAnchorPoint(CGPoint{0, 1}); }},
        {"position from the corner", [](GXSprite* s) { s->setIgnoreAnchorPointForPosition(true); }},
        {"content size", [](GXSprite* s) { s->setContentSize(CGSize{16, 4}); }},
    };
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        batch->removeAllChildrenWithCleanup(true);
        GXSprite* plain = add(batch.get(), 1, 0);
        GXSprite* parent = add(batch.get(), 2, 0);
        GXSprite* child = add(parent, 3, 0);
        GXSprite* raised = add(batch.get(), 4, 0);
        raised->setVertexZ(2);  // not watched
        for (GXSprite* s : {plain, parent, child, raised}) s->setPosition(CGPoint{20, 10});
        batch->visit();
        batch->visit();  // the plain child is watched from here on
        for (GXSprite* s : {plain, parent, raised}) change(s);
        batch->visit();
        for (GXSprite* s : {plain, parent, raised}) expectPlaced(batch.get(), s);
        expectChildPlaced(batch.get(), child);
    }
}

// A batched sprite initialised again with a new rect stays in its batch at its index and its next draw
// writes the new quad (corners, texture coordinates, colour), a child of its own following it; one
// given a texture the batch cannot draw is refused and left as it was.
TEST_F(GXSpriteBatchNodeTest, ASpriteInitialisedAgainInItsBatchRewritesItsQuad) {
    GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    GXSprite* plain = add(batch.get(), 1, 0);
    GXSprite* parent = add(batch.get(), 2, 0);
    GXSprite* child = add(parent, 3, 0);
    for (GXSprite* s : {plain, parent}) s->setPosition(CGPoint{20, 10});
    batch->visit();
    batch->visit();  // the plain child is watched from here on

    for (GXSprite* s : {plain, parent}) {
        ASSERT_TRUE(s->initWithTexture(texture.get(), CGRectMake(4, 0, 4, 2), false));
        s->setColor({uint8_t(s->tag()), 0, 0});
    }
    parent->setPosition(CGPoint{30, 40});
    batch->visit();
    EXPECT_EQ(atlasOrder(), (Tags{1, 2, 3}));
    for (GXSprite* s : {plain, parent}) {
        SCOPED_TRACE(s->tag());
        ASSERT_EQ(s->batchNode(), batch.get());
        expectPlaced(batch.get(), s);
        const gxV3F_C4B_T2F_Quad& quad = batch->textureAtlas()->quadsForReading()[s->atlasIndex()];
        EXPECT_EQ(quad.bl.texCoords, (gxTex2F{0.5f, 0.25f}));
        EXPECT_EQ(quad.tr.texCoords, (gxTex2F{1.0f, 0.0f}));
    }
    expectChildPlaced(batch.get(), child);

    base::LogCapture log;
    EXPECT_FALSE(plain->initWithTexture(whiteTexture().get(), CGRectMake(0, 0, 8, 8), false));
    EXPECT_TRUE(log.contains("engine: batch node refused"));
    EXPECT_EQ(plain->textureRect(), CGRectMake(4, 0, 4, 2));
    EXPECT_EQ(plain->texture(), texture.get());
    EXPECT_EQ(atlasOrder(), (Tags{1, 2, 3}));
}

// A watched sprite's move writes its quad at once, before any draw. Growing the atlas, quads moving
// to make room for another sprite and a new atlas for the batch each keep every quad, and the drawn
// frame, where its sprite stands.
TEST_F(GXSpriteBatchNodeTest, MovesWriteTheirQuadsThroughEveryChangeOfTheAtlas) {
    GXDirector* director = GXDirector::sharedDirector();
    director->setProjection(kGXDirectorProjection2D);
    auto scene = GXScene::node();
    scene->addChild(batch.get());
    director->runWithScene(scene.get());

    std::vector<GXSprite*> sprites;
    for (int i = 0; i < 4; ++i) sprites.push_back(add(batch.get(), 200 + 10 * i, 0));
    ASSERT_EQ(batch->textureAtlas()->capacity(), kGXSpriteBatchNodeDefaultCapacity);
    float step = 0;
    auto moveAll = [&] {
        step += 1;
        for (size_t i = 0; i < sprites.size(); ++i) sprites[i]->setPosition(CGPoint{8 + 12 * float(i), 8 + 4 * step});
    };
    auto expectAllPlaced = [&](const char* when) {
        SCOPED_TRACE(when);
        for (GXSprite* sprite : sprites) expectPlaced(batch.get(), sprite);
    };
    auto expectFrameShowsAll = [&](const char* when) {
        SCOPED_TRACE(when);
        director->drawScene();
        auto image = host::Screenshot::imageOfSurface(*view->surface());
        ASSERT_TRUE(image);
        const std::vector<uint8_t>& frame = image->pixels();
        for (GXSprite* sprite : sprites) {
            const CGPoint at = sprite->position();
            const size_t i = (size_t(int(height) - 1 - int(at.y)) * size_t(width) + size_t(at.x)) * 4;
            EXPECT_EQ(frame[i], uint8_t(sprite->tag())) << "tag " << sprite->tag();
        }
    };

    director->drawScene();
    for (GXSprite* sprite : sprites) ASSERT_TRUE(sprite->isPositionWatched());
    moveAll();
    expectAllPlaced("moved, not drawn yet");
    expectFrameShowsAll("moved");

    ASSERT_TRUE(batch->increaseAtlasCapacity());
    EXPECT_GT(batch->textureAtlas()->capacity(), kGXSpriteBatchNodeDefaultCapacity);
    EXPECT_TRUE(sprites[0]->isPositionWatched()) << "growing keeps every quad at its index";
    moveAll();
    expectAllPlaced("moved after the atlas grew");
    expectFrameShowsAll("after the atlas grew");

    // Drawn first, the new sprite takes index 0 and pushes the others' quads one place on.
    sprites.push_back(add(batch.get(), 250, -1));
    batch->sortAllChildren();
    EXPECT_EQ(sprites.back()->atlasIndex(), 0u);
    moveAll();
    expectFrameShowsAll("after the quads moved");
    expectAllPlaced("drawn after the quads moved");
    moveAll();
    expectAllPlaced("moved again");
    for (GXSprite* sprite : sprites) EXPECT_TRUE(sprite->isPositionWatched()) << "tag " << sprite->tag();

    // A new atlas for the batch: nothing is placed from the old one any more.
    auto replacement = GXTextureAtlas::textureAtlasWithTexture(texture.get(), 64);
    ASSERT_TRUE(replacement);
    for (GXSprite* sprite : sprites) {
        const gxV3F_C4B_T2F_Quad quad = sprite->quad();
        replacement->updateQuad(&quad, sprite->atlasIndex());
    }
    batch->setTextureAtlas(replacement.get());
    for (GXSprite* sprite : sprites) {
        EXPECT_FALSE(sprite->isPositionWatched()) << "tag " << sprite->tag();
        EXPECT_EQ(sprite->textureAtlas(), replacement.get()) << "tag " << sprite->tag();
    }
    moveAll();
    expectFrameShowsAll("in the new atlas");
    expectAllPlaced("in the new atlas");
}

// A z set on the sprite itself re-sorts the batch as a reorder through its parent does.
TEST_F(GXSpriteBatchNodeTest, SettingASpritesZReordersTheAtlas) {
    add(batch.get(), 1, 0);
    GXSprite* b = add(batch.get(), 2, 0);
    GXSprite* childOfB = add(b, 3, -1);
    GXSprite* c = add(batch.get(), 5, 0);
    ASSERT_EQ(atlasOrder(), (Tags{1, 3, 2, 5}));
    c->setZOrder(-1);
    EXPECT_EQ(c->zOrder(), -1);
    EXPECT_EQ(atlasOrder(), (Tags{5, 1, 3, 2}));
    childOfB->setZOrder(2);
    EXPECT_EQ(atlasOrder(), (Tags{5, 1, 2, 3}));
    c->setZOrder(-1);
    EXPECT_EQ(atlasOrder(), (Tags{5, 1, 2, 3})) << "the same z changes nothing";
}

namespace {

// Never placed from its position (not a plain sprite): every change goes through the full rewrite.
class FullyPlacedSprite : public GXSprite {};

// Two batches take the same random changes: one of plain sprites, whose moves write their quads
// themselves, and one of sprites that are always placed in full. After every draw their atlases
// must hold the same quads.
class BatchTwins {
public:
    BatchTwins(GXTexture2D* texture, uint32_t seed) : _texture(texture), _random(seed) {
        _batches[0] = GXSpriteBatchNode::batchNodeWithTexture(texture, 4);
        _batches[1] = GXSpriteBatchNode::batchNodeWithTexture(texture, 4);
    }

    void step() {
        const int what = pick(0, 99);
        if (what < 40 || _tags.empty()) {
            if (_tags.size() < 60 && (what >= 40 || pick(0, 2) == 0)) return addSprite();
            for (int n = pick(1, 8); n > 0 && !_tags.empty(); --n) {
                const CGPoint to{float(pick(0, 300)) / 4, float(pick(0, 300)) / 4};
                const int32_t tag = anyTag();
                for (int twice = pick(0, 1); twice >= 0; --twice) each(tag, [&](GXSprite* s) { s->setPosition(to); });
            }
            return;
        }
        if (what == 99) {  // everything at once, the removed kept aside
            for (int k = 0; k < 2; ++k) {
                _batches[k]->removeAllChildrenWithCleanup(true);
                _sprites[k].clear();
            }
            _tags.clear();
            return;
        }
        const int32_t tag = anyTag();
        const int32_t z = pick(-2, 2);
        const float amount = float(pick(1, 8)) / 4;
        switch (what % 16) {
            case 0: each(tag, [&](GXSprite* s) { s->setPosition(s->position()); }); break;
            case 1: each(tag, [&](GXSprite* s) { s->setScale(amount); }); break;
            case 2: each(tag, [&](GXSprite* s) { s->setRotation(amount * 30); }); break;
            case 3: each(tag, [&](GXSprite* s) { s->setVisible(!s->visible()); }); break;
            case 4: each(tag, [&](GXSprite* s) { s->setColor({uint8_t(tag), uint8_t(z + 2), 7}); }); break;
            case 5: each(tag, [&](GXSprite* s) { s->setFlipX(!s->flipX()); }); break;
            case 6: each(tag, [&](GXSprite* s) { s->setTextureRect(CGRectMake(1, 2, 4 * amount, 3)); }); break;
            case 7: each(tag, [&](GXSprite* s) { s->setZOrder(z); }); break;
            case 8: each(tag, [&](GXSprite* s) { s->parent()->reorderChild(s, z); }); break;
            case 9: each(tag, [&](GXSprite* s) { s->setAnchorPoint(CGPoint{amount / 2, 0.5f}); }); break;
            case 10: removeSprite(tag); break;
            case 11: for (auto& b : _batches) b->increaseAtlasCapacity(); break;
            case 12: each(tag, [&](GXSprite* s) { s->setOpacity(uint8_t(40 * z + 100)); }); break;
            case 13: replaceAtlases(); break;
            case 14: each(tag, [&](GXSprite* s) { s->setSkewX(z * 10.0f); }); break;
            default: draw(); break;
        }
    }

    // Draws both and compares their atlases quad by quad.
    void draw() {
        for (auto& b : _batches) b->visit();
        const GXTextureAtlas& watched = *_batches[0]->textureAtlas();
        const GXTextureAtlas& reference = *_batches[1]->textureAtlas();
        ASSERT_EQ(watched.totalQuads(), reference.totalQuads());
        for (uint32_t i = 0; i < watched.totalQuads(); ++i) {
            const gxV3F_C4B_T2F_Quad& a = watched.quadsForReading()[i];
            const gxV3F_C4B_T2F_Quad& b = reference.quadsForReading()[i];
            const gxV3F_C4B_T2F* as[4] = {&a.bl, &a.br, &a.tl, &a.tr};
            const gxV3F_C4B_T2F* bs[4] = {&b.bl, &b.br, &b.tl, &b.tr};
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(as[c]->vertices.x, bs[c]->vertices.x, 1e-3) << "quad " << i << " corner " << c;
                ASSERT_NEAR(as[c]->vertices.y, bs[c]->vertices.y, 1e-3) << "quad " << i << " corner " << c;
                ASSERT_EQ(as[c]->vertices.z, bs[c]->vertices.z) << "quad " << i;
                ASSERT_EQ(as[c]->colors.r, bs[c]->colors.r) << "quad " << i;
                ASSERT_EQ(as[c]->colors.a, bs[c]->colors.a) << "quad " << i;
                ASSERT_EQ(as[c]->texCoords.u, bs[c]->texCoords.u) << "quad " << i;
                ASSERT_EQ(as[c]->texCoords.v, bs[c]->texCoords.v) << "quad " << i;
            }
        }
    }

    // Sprites taken out of their batch (kept alive here); their moves must not reach any atlas.
    void moveTheRemoved() {
        for (auto& [tag, pair] : _removed) {
            for (auto& s : pair) s->setPosition(CGPoint{-50, float(tag)});
        }
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(_random); }
    int32_t anyTag() { return _tags[size_t(pick(0, int(_tags.size()) - 1))]; }

    template <typename F>
    void each(int32_t tag, F&& change) {
        for (int k = 0; k < 2; ++k) change(_sprites[k].at(tag));
    }

    void addSprite() {
        const int32_t tag = ++_lastTag;
        const int32_t z = pick(-2, 2);
        // Now and then on top of another sprite, or back from the removed.
        const int32_t parentTag = !_tags.empty() && pick(0, 3) == 0 ? anyTag() : 0;
        const bool back = !_removed.empty() && pick(0, 2) == 0;
        for (int k = 0; k < 2; ++k) {
            base::Ref<GXSprite> sprite;
            if (back) {
                sprite = _removed.begin()->second[k];
                if (sprite->parent()) sprite->removeFromParentAndCleanup(true);
            } else {
                sprite = k == 0 ? base::make<GXSprite>() : base::make<FullyPlacedSprite>();
                sprite->initWithTexture(_texture, CGRectMake(0, 0, 8, 8));
                sprite->setColor({uint8_t(tag), 0, 0});
                sprite->setPosition(CGPoint{float(tag % 30), float(tag % 7)});
            }
            GXNode* parent = parentTag ? static_cast<GXNode*>(_sprites[k].at(parentTag)) : _batches[k].get();
            parent->addChild(sprite.get(), z, tag);
        }
        if (back) {
            // Its tag stays what it was; the subtree below it was removed with it and stays so.
            const int32_t old = _removed.begin()->first;
            for (int k = 0; k < 2; ++k) {
                GXSprite* s = _removed.begin()->second[k].get();
                _sprites[k][old] = s;
                s->setTag(old);
            }
            _tags.push_back(old);
            _removed.erase(_removed.begin());
            --_lastTag;
            return;
        }
        for (int k = 0; k < 2; ++k) {
            GXNode* parent = parentTag ? static_cast<GXNode*>(_sprites[k].at(parentTag)) : _batches[k].get();
            _sprites[k][tag] = static_cast<GXSprite*>(parent->getChildByTag(tag));
        }
        _tags.push_back(tag);
    }

    void forget(GXSprite* sprite) {
        std::erase(_tags, sprite->tag());
        for (int k = 0; k < 2; ++k) _sprites[k].erase(sprite->tag());
        if (GXArray* list = sprite->children()) {
            for (base::Object* object : *list) forget(static_cast<GXSprite*>(object));
        }
    }

    void removeSprite(int32_t tag) {
        std::array<base::Ref<GXSprite>, 2> pair{_sprites[0].at(tag), _sprites[1].at(tag)};
        forget(pair[0].get());
        for (int k = 0; k < 2; ++k) pair[k]->parent()->removeChild(pair[k].get(), true);
        // Half of them wait on a plain node, the others on no parent at all.
        if (pick(0, 1) == 0) {
            for (int k = 0; k < 2; ++k) _plain->addChild(pair[k].get());
        }
        if (pair[0]->childrenCount() == 0) _removed[tag] = pair;
    }

    void replaceAtlases() {
        for (auto& b : _batches) {
            GXTextureAtlas* old = b->textureAtlas();
            auto atlas = GXTextureAtlas::textureAtlasWithTexture(_texture, old->capacity());
            atlas->setQuads(old->quadsForReading());
            atlas->increaseTotalQuadsWith(old->totalQuads());
            b->setTextureAtlas(atlas.get());
        }
    }

    GXTexture2D* _texture;
    std::mt19937 _random;
    std::array<base::Ref<GXSpriteBatchNode>, 2> _batches;
    std::array<std::map<int32_t, GXSprite*>, 2> _sprites;
    std::map<int32_t, std::array<base::Ref<GXSprite>, 2>> _removed;
    base::Ref<GXNode> _plain = GXNode::node();
    std::vector<int32_t> _tags;
    int32_t _lastTag = 0;
};

}  // namespace

// Random children, moves, reorders, removals, growth and new atlases on a batch whose plain sprites
// write their own quads leave the same atlas as full placing does, and touch no quad they left.
TEST_F(GXSpriteBatchNodeTest, RandomChangesLeaveTheQuadsFullPlacingWrites) {
    GXDirector::sharedDirector()->setProjection(kGXDirectorProjection2D);
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE(seed);
        BatchTwins twins(texture.get(), seed);
        for (int i = 0; i < 400; ++i) {
            twins.step();
            if (i % 50 == 0) twins.moveTheRemoved();
            if (HasFatalFailure()) return;
        }
        twins.draw();
        if (HasFatalFailure()) return;
    }
}
