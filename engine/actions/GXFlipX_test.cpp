/*
 * Runs both flips and then their reverses on one sprite, checking the flags after each round, and
 * ends with a plain node as target.
 */
#include "engine/actions/GXFlipX.h"

#include <gtest/gtest.h>

#include "engine/textures/GXSprite.h"
#include "engine/textures/testing/GXTextureTesting.h"

namespace {

using GXFlipXTest = gxtest::GLViewFixture;

TEST_F(GXFlipXTest, FlipsASpriteAndReversesToTheOtherFlip) {
    auto sprite = base::make<GXSprite>();
    ASSERT_TRUE(sprite->init());
    auto flipX = GXFlipX::actionWithFlipX(true);
    auto flipY = GXFlipY::actionWithFlipY(true);
    for (GXAction* a : {static_cast<GXAction*>(flipX.get()), static_cast<GXAction*>(flipY.get())}) {
        a->startWithTarget(sprite.get());
        a->step(0);
    }
    EXPECT_TRUE(sprite->flipX());
    EXPECT_TRUE(sprite->flipY());

    // The second entry goes through a copy, so it gives false only if the copy kept true. The
    // list's references keep the new actions alive during the loop.
    for (const auto& a : {flipX->reverse(), flipY->copy()->reverse()}) {
        a->startWithTarget(sprite.get());
        a->step(0);
    }
    EXPECT_FALSE(sprite->flipX());
    EXPECT_FALSE(sprite->flipY());
    ASSERT_TRUE(base::dynamic_ref_cast<GXFlipX>(flipX->reverse()));
    ASSERT_TRUE(base::dynamic_ref_cast<GXFlipY>(flipY->copy()));

    // A node that is no sprite is left alone.
    auto node = GXNode::node();
    // Nothing to compare here: the step only has to get through the failed sprite cast.
    flipX->startWithTarget(node.get());
    flipX->step(0);
}

}  // namespace
