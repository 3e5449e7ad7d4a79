#include "engine/math/MatrixStack.h"

#include <gtest/gtest.h>

namespace {

class MatrixStackTest : public ::testing::Test {
protected:
    void SetUp() override { matrixFreeAll(); }
    void TearDown() override { matrixFreeAll(); }
};

TEST(MatrixStackPrimitives, GrowsByFiftyWhenAPushFillsTheLastSlot) {
    struct Case {
        int pushes;
        int capacity;
    };
    for (const Case c : {Case{0, 30}, Case{29, 30}, Case{30, 80}, Case{79, 80}, Case{80, 130}}) {
        mxMat4Stack stack;
        matrixStackInit(&stack);
        mxMat4 m;
        for (int i = 0; i < c.pushes; ++i) {
            mat4Translation(&m, static_cast<float>(i), 0, 0);
            matrixStackPush(&stack, &m);
        }
        EXPECT_EQ(stack.capacity, c.capacity) << c.pushes << " pushes";
        EXPECT_EQ(stack.itemCount, c.pushes);
        if (c.pushes > 0) {
            // The top survived the move to the grown array.
            EXPECT_EQ(stack.top, &stack.stack[c.pushes - 1]);
            EXPECT_EQ(stack.top->mat[12], c.pushes - 1);
            EXPECT_EQ(stack.stack[0].mat[12], 0);
        }
        matrixStackRelease(&stack);
        EXPECT_EQ(stack.capacity, 0);
        EXPECT_EQ(stack.top, nullptr);
    }
}

TEST(MatrixStackPrimitives, PopNeverRemovesTheBottomEntry) {
    mxMat4Stack stack;
    matrixStackInit(&stack);
    mxMat4 a, b;
    mat4Translation(&a, 1, 0, 0);
    mat4Translation(&b, 2, 0, 0);
    matrixStackPush(&stack, &a);
    matrixStackPush(&stack, &b);
    matrixStackPop(&stack);
    EXPECT_EQ(stack.itemCount, 1);
    EXPECT_EQ(stack.top->mat[12], 1);
    matrixStackPop(&stack);
    EXPECT_EQ(stack.itemCount, 1);
    EXPECT_EQ(stack.top, &stack.stack[0]);
    matrixStackRelease(&stack);
}

TEST_F(MatrixStackTest, PushCopiesTopAndPopRestoresIt) {
    matrixMode(MX_MODELVIEW);
    matrixTranslate(1, 2, 3);
    matrixPush();
    mxMat4 m;
    matrixGet(MX_MODELVIEW, &m);
    EXPECT_EQ(m.mat[12], 1);
    matrixTranslate(10, 0, 0);
    matrixGet(MX_MODELVIEW, &m);
    EXPECT_EQ(m.mat[12], 11);
    matrixPop();
    matrixGet(MX_MODELVIEW, &m);
    EXPECT_EQ(m.mat[12], 1);
    EXPECT_EQ(m.mat[13], 2);
}

TEST_F(MatrixStackTest, ModeSelectsStackAndIgnoresUnknownModes) {
    matrixMode(MX_PROJECTION);
    matrixTranslate(5, 0, 0);
    matrixMode(0);
    matrixTranslate(5, 0, 0);
    matrixMode(5891);
    matrixTranslate(5, 0, 0);

    mxMat4 projection, modelview, texture;
    matrixGet(MX_PROJECTION, &projection);
    matrixGet(MX_MODELVIEW, &modelview);
    matrixGet(MX_TEXTURE, &texture);
    EXPECT_EQ(projection.mat[12], 15);
    EXPECT_EQ(modelview.mat[12], 0);
    EXPECT_EQ(texture.mat[12], 0);

    mxMat4 untouched;
    untouched.mat[0] = 42;
    matrixGet(1234, &untouched);
    EXPECT_EQ(untouched.mat[0], 42);
}

TEST_F(MatrixStackTest, MultiplyPostMultipliesAndLoadIdentityResets) {
    matrixMode(MX_MODELVIEW);
    mxMat4 scale;
    mat4Identity(&scale);
    scale.mat[0] = 2;
    matrixTranslate(1, 0, 0);
    matrixMultiply(&scale);  // top = T × S: the scale applies first
    mxMat4 m;
    matrixGet(MX_MODELVIEW, &m);
    EXPECT_EQ(m.mat[0], 2);
    EXPECT_EQ(m.mat[12], 1);
    matrixLoadIdentity();
    matrixGet(MX_MODELVIEW, &m);
    mxMat4 identity;
    mat4Identity(&identity);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.mat[i], identity.mat[i]);
}

TEST_F(MatrixStackTest, FreeAllStartsFreshAndPopOrTranslateBeforeUseDoNothing) {
    matrixMode(MX_TEXTURE);
    matrixTranslate(7, 0, 0);
    matrixFreeAll();
    matrixPop();
    matrixTranslate(1, 1, 1);
    mxMat4 m;
    matrixGet(MX_TEXTURE, &m);
    EXPECT_EQ(m.mat[12], 0);
    // A fresh start selects model-view again.
    matrixTranslate(3, 0, 0);
    matrixGet(MX_MODELVIEW, &m);
    EXPECT_EQ(m.mat[12], 3);
}

}  // namespace
