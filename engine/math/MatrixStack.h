// Emulated fixed-function matrix stacks (model-view, projection, texture) over
// mxMat4, selected by GL mode number. Main thread only (the GL thread); the
// three process-wide stacks are owned here and freed by matrixFreeAll.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/math/MatrixMath.h"

inline constexpr uint32_t MX_MODELVIEW = 5888;
inline constexpr uint32_t MX_PROJECTION = 5889;
inline constexpr uint32_t MX_TEXTURE = 5890;

// top is always &stack[itemCount − 1] (null when empty).
struct mxMat4Stack {
    int32_t capacity = 0;
    int32_t itemCount = 0;
    mxMat4* top = nullptr;
    std::unique_ptr<mxMat4[]> stack;
};

// Room for 30 matrices, none held.
void matrixStackInit(mxMat4Stack* stack);
// Copies m on top; when that fills the last slot the room grows by 50.
void matrixStackPush(mxMat4Stack* stack, const mxMat4* m);
// Drops the top; the bottom entry is never popped (the next push or multiply needs a top).
inline void matrixStackPop(mxMat4Stack* stack) {
    if (stack->itemCount < 2) return;
    --stack->itemCount;
    --stack->top;
}
void matrixStackRelease(mxMat4Stack* stack);

// The GL-style interface on the current stack. Every call but pop, translate
// and free first builds the three stacks (each holding identity) when needed.
void matrixLazyInit();
// 5888, 5889 or 5890; any other value keeps the current stack.
void matrixMode(uint32_t mode);
void matrixPush();
// matrixPush then matrixMultiply by t (with z as the z translation), written once into the new top.
inline void matrixPushAffine(const CGAffineTransform* t, float z);
inline void matrixPop();
void matrixLoadIdentity();
// top := top × m.
void matrixMultiply(const mxMat4* m);
// top := top × t, with z as the z translation.
void matrixMultiplyAffine(const CGAffineTransform* t, float z);
void matrixTranslate(float x, float y, float z);
// Copies the top of that mode's stack; other modes leave out unchanged.
void matrixGet(uint32_t mode, mxMat4* out);
// The top of that mode's stack without a copy, valid until the stack changes; null for other modes.
const mxMat4* matrixTop(uint32_t mode);
// Frees the three stacks; the next use builds fresh ones.
void matrixFreeAll();

namespace gx::detail {

// The stack matrixMode selected: null before the stacks are built and after matrixFreeAll. A plain
// pointer, so that the inline push and pop that every node's visit makes read it without a guard.
inline mxMat4Stack* gCurrentMatrixStack = nullptr;
// Builds the stacks when needed; answers the current one.
mxMat4Stack* builtMatrixStack();
// Gives the stack room for more after a push filled its last slot.
void growMatrixStack(mxMat4Stack* stack);

}  // namespace gx::detail

inline void matrixPushAffine(const CGAffineTransform* t, float z) {
    mxMat4Stack* stack = gx::detail::gCurrentMatrixStack;
    if (!stack) [[unlikely]] stack = gx::detail::builtMatrixStack();
    // The new top is the slot above the top, known before the product is written: its stores could
    // be the stack's own fields for all the compiler knows, which would be read again after them.
    mxMat4* const top = stack->top;
    const int32_t count = stack->itemCount + 1;
    mat4MultiplyAffine(top + 1, top, t, z);
    stack->top = top + 1;
    stack->itemCount = count;
    if (count >= stack->capacity) [[unlikely]] gx::detail::growMatrixStack(stack);
}

inline void matrixPop() {
    if (mxMat4Stack* stack = gx::detail::gCurrentMatrixStack) matrixStackPop(stack);
}
