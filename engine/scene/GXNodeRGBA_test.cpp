#include "engine/scene/GXNodeRGBA.h"

#include <gtest/gtest.h>

#include "engine/scene/GXLayerRGBA.h"

namespace {

constexpr gxColor3B kWhite{255, 255, 255};

base::Ref<GXNodeRGBA> cascading(bool color, bool opacity) {
    auto node = GXNodeRGBA::node();
    node->setCascadeColorEnabled(color);
    node->setCascadeOpacityEnabled(opacity);
    return node;
}

TEST(GXNodeRGBA, StartsOpaqueWhiteWithoutCascading) {
    auto node = GXNodeRGBA::node();
    EXPECT_EQ(node->opacity(), 255);
    EXPECT_EQ(node->displayedOpacity(), 255);
    EXPECT_EQ(node->color(), kWhite);
    EXPECT_EQ(node->displayedColor(), kWhite);
    EXPECT_FALSE(node->isCascadeColorEnabled());
    EXPECT_FALSE(node->isCascadeOpacityEnabled());
    EXPECT_FALSE(node->doesOpacityModifyRGB());
}

TEST(GXNodeRGBA, CascadesThroughATreeTruncatingEachStep) {
    // root (cascading) → child (cascading) → grandchild (not cascading) → leaf
    //                  → plain GXNode → hidden (behind a node without colour)
    auto root = cascading(true, true);
    auto child = cascading(true, true);
    auto grandchild = cascading(false, false);
    auto leaf = cascading(true, true);
    auto plain = GXNode::node();
    auto hidden = cascading(true, true);
    root->addChild(child);
    child->addChild(grandchild);
    grandchild->addChild(leaf);
    root->addChild(plain);
    plain->addChild(hidden);

    child->setColor({200, 200, 200});
    child->setOpacity(200);
    grandchild->setOpacity(128);
    root->setColor({255, 128, 0});
    root->setOpacity(128);

    EXPECT_EQ(child->displayedColor(), (gxColor3B{200, 100, 0}));
    EXPECT_EQ(child->displayedOpacity(), 100);  // 200 × 128 / 255 = 100.39
    EXPECT_EQ(child->color(), (gxColor3B{200, 200, 200}));
    EXPECT_EQ(child->opacity(), 200);
    // A child receives the push whatever its own flags, but passes nothing on without them.
    EXPECT_EQ(grandchild->displayedColor(), (gxColor3B{200, 100, 0}));
    EXPECT_EQ(grandchild->displayedOpacity(), 50);  // 128 × 100 / 255 = 50.2
    EXPECT_EQ(leaf->displayedColor(), kWhite);
    EXPECT_EQ(leaf->displayedOpacity(), 255);
    EXPECT_EQ(hidden->displayedColor(), kWhite);
    EXPECT_EQ(hidden->displayedOpacity(), 255);

    // Setting its own value pulls the parent's displayed value once.
    leaf->setOpacity(255);
    EXPECT_EQ(leaf->displayedOpacity(), 255) << "the grandchild does not cascade, so it is not asked";
    auto late = cascading(true, true);
    child->addChild(late);
    EXPECT_EQ(late->displayedOpacity(), 255) << "adding a child recomputes nothing";
    late->setOpacity(255);
    EXPECT_EQ(late->displayedOpacity(), 100);
    late->setColor(kWhite);
    EXPECT_EQ(late->displayedColor(), (gxColor3B{200, 100, 0}));
}

TEST(GXNodeRGBA, LayersTakeAndPassTheCascadeAsNodesDo) {
    // node (cascading) → layer (cascading, as a menu fading its items) → item
    auto root = cascading(true, true);
    auto layer = GXLayerRGBA::node();
    EXPECT_FALSE(layer->isCascadeColorEnabled());
    EXPECT_FALSE(layer->isCascadeOpacityEnabled());
    layer->setCascadeColorEnabled(true);
    layer->setCascadeOpacityEnabled(true);
    auto item = cascading(false, false);
    root->addChild(layer);
    layer->addChild(item);

    layer->setColor({200, 200, 200});
    layer->setOpacity(200);
    root->setColor({255, 128, 0});
    root->setOpacity(128);
    EXPECT_EQ(layer->displayedColor(), (gxColor3B{200, 100, 0}));
    EXPECT_EQ(layer->displayedOpacity(), 100);
    EXPECT_EQ(item->displayedColor(), (gxColor3B{200, 100, 0}));
    EXPECT_EQ(item->displayedOpacity(), 100);

    // The layer's own fade reaches the item through it; the layer pulls the root's value.
    layer->setOpacity(255);
    EXPECT_EQ(layer->displayedOpacity(), 128);
    EXPECT_EQ(item->displayedOpacity(), 128);
    layer->setCascadeOpacityEnabled(false);
    layer->setOpacity(51);
    EXPECT_EQ(layer->displayedOpacity(), 51);
    EXPECT_EQ(item->displayedOpacity(), 128) << "a layer that stopped cascading passes nothing on";
}

TEST(GXNodeRGBA, WithoutCascadingValuesStayLocal) {
    auto parent = cascading(false, false);
    auto child = cascading(true, true);
    parent->addChild(child);
    parent->setOpacity(100);
    parent->setColor({10, 20, 30});
    EXPECT_EQ(parent->displayedOpacity(), 100);
    EXPECT_EQ(parent->displayedColor(), (gxColor3B{10, 20, 30}));
    EXPECT_EQ(child->displayedOpacity(), 255);
    EXPECT_EQ(child->displayedColor(), kWhite);
    // A cascading child of a parent that does not cascade takes white and 255 from it.
    child->setOpacity(80);
    EXPECT_EQ(child->displayedOpacity(), 80);

    // Switching the flag on changes nothing until the next set.
    parent->setCascadeOpacityEnabled(true);
    EXPECT_EQ(child->displayedOpacity(), 80);
    parent->setOpacity(100);
    EXPECT_EQ(child->displayedOpacity(), 31);  // 80 × 100 / 255 = 31.4
}

}  // namespace
